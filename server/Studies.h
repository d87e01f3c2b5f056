// The studies a server hosts: each NAME.study in its folder, read once when it starts (a study
// added or changed later is hosted after a restart).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Study.h"

// Rows a run may have beyond its study's trials and practice: a page reloaded at its last trial
// may send that trial once more under a new number.
constexpr int64_t kRowMargin = 5;

struct THostedStudy {
    std::string Name;
    std::string Text;  // the file as it is, which the page receives
    TStudy Study;
    int64_t MaxRows = 0;  // trials, practice and the margin
};

struct THostedStudies {
    std::map<std::string, THostedStudy, std::less<>> ByName;
    std::vector<std::string> Refused;  // one line for each file that is not hosted, and why
    std::string Error;                 // the folder cannot be read: nothing is hosted
};

// Whether Name may name a hosted study: 1 to 64 letters, digits, _ and -, and not one of the
// server's own paths.
bool IsStudyName(std::string_view Name);

THostedStudies LoadStudies(const std::string& Folder);
