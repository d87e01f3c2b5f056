// Another data file, chosen by the experimenter when the one in use cannot be written.
#pragma once

#include <string>

// The desktop's file chooser over the program's window, starting at Current's folder; the path
// chosen, or "" when the experimenter cancelled.
std::string ChooseAnotherDataFile(const std::string& Current);
