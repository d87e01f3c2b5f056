// Where the desktop keeps the user's documents: the data files' default folder lies under it.
#pragma once

#include <string>

// The user's documents folder, as the desktop names it; empty when it cannot say.
std::string DocumentsFolder();
