// What the start dialog remembers from one run to the next: the last data file, study and language,
// never a participant, so that one subject's ID is never recorded for the next.
#pragma once

#include <optional>
#include <string>

#include "Language.h"

struct TStartSettings {
    std::string DataFile;  // empty: none remembered
    std::optional<TLanguage> Language;  // none: none remembered
    std::string Study;     // the last study file; empty: none remembered (or none was used)
};

// $XDG_CONFIG_HOME/pvelmar/start.conf, or ~/.config/pvelmar/start.conf; empty when neither
// XDG_CONFIG_HOME nor HOME says where.
std::string SettingsPath();
// What Path holds; empty fields for a missing or unreadable file or an unknown line.
TStartSettings LoadSettings(const std::string& Path);
// Writes Settings to Path as a whole (a new file renamed over the old), making its folder if
// needed; "" when done, else why not.
std::string SaveSettings(const std::string& Path, const TStartSettings& Settings);
