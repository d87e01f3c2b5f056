// Reading a small file of settings or a plan (a study file, start.conf) whole, as the program
// starts: it must never wait, so a FIFO or a device standing at the path is refused at once.
#pragma once

#include <cstddef>
#include <string>

struct TSmallFile {
    std::string Text;
    int Errno = 0;      // why it could not be opened or read (ENOENT: there is none), else 0
    std::string Error;  // "" when Text is the whole file, else why not, without the path
    bool TooLarge = false;
};

// The regular file at Path (a symbolic link to one is followed), when it holds at most Largest
// bytes.
TSmallFile ReadSmallFile(const std::string& Path, size_t Largest);
