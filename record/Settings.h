// What the start dialog remembers from one run to the next: the last data file, study, language and
// viewing distance, never a participant, so that one subject's ID is never recorded for the next;
// and each screen's card calibration, which belongs to the monitor rather than to a session.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "Language.h"

struct TStartSettings {
    std::string DataFile;  // empty: none remembered
    std::optional<TLanguage> Language;  // none: none remembered
    std::string Study;     // the last study file; empty: none remembered (or none was used)
    std::optional<double> ViewingDistanceMm;  // none: none remembered
    // Pixels per millimetre a card matched on each screen, by the screen's name; written as
    // lines card_px_per_mm.NAME=VALUE.
    std::map<std::string, double> CardPixelsPerMm;
};

// $XDG_CONFIG_HOME/pvelmar/start.conf, or ~/.config/pvelmar/start.conf; empty when neither
// XDG_CONFIG_HOME nor HOME says where.
std::string SettingsPath();
// What Path holds; empty fields for a missing or unreadable file, and an unknown line or a value
// that is not a positive number skipped.
TStartSettings LoadSettings(const std::string& Path);
// Writes Settings to Path as a whole (a new file renamed over the old), making its folder if
// needed; "" when done, else why not. Whoever changes one value loads the file first and saves
// it back with that value changed, so that the calibrations survive a new data file.
std::string SaveSettings(const std::string& Path, const TStartSettings& Settings);
