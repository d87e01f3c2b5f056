// What the start dialog remembers from one run to the next: the last data file, study, language and
// viewing distance, never a participant, so that one subject's ID is never recorded for the next;
// and each screen's card calibration, which belongs to the monitor rather than to a session.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Language.h"

struct TStartSettings {
    std::string DataFile;  // empty: none remembered
    std::optional<TLanguage> Language;  // none: none remembered
    std::string Study;     // the last study file; empty: none remembered (or none was used)
    std::optional<double> ViewingDistanceMm;  // none: none remembered
    // Pixels per millimetre a card matched on each screen, by the screen's name; written as
    // lines card_px_per_mm.NAME=VALUE.
    std::map<std::string, double> CardPixelsPerMm;
    // Why lines of the file were passed over, or the file as a whole: one line each, for
    // standard error, so that a setting that was not taken never goes unnoticed.
    std::vector<std::string> Ignored;
};

// The pixels per millimetre a screen can have. The coarsest picture a subject sits at is a
// projection or a large television: a 1920-pixel picture 3.8 m wide is 0.5 px/mm. The finest
// panels made, phones at about 800 pixels per inch, are 31.5 px/mm; 100 leaves room for finer
// ones to come and is the bound the page's --px-per-mm has. Outside these bounds a value is a
// slip of the keyboard, and taken as it is it would put nonsense degrees into every row.
constexpr double kFewestPixelsPerMm = 0.5;
constexpr double kMostPixelsPerMm = 100;
// The viewing distance the command line takes (--viewing-distance): above 0 and up to 10 m.
constexpr double kFarthestViewingMm = 10000;

// $XDG_CONFIG_HOME/pvelmar/start.conf, or ~/.config/pvelmar/start.conf; empty when neither
// XDG_CONFIG_HOME nor HOME says where.
std::string SettingsPath();
// What Path holds; empty fields for a missing or unreadable file, and an unknown line skipped.
// A value that is not a plain positive number, or a measure outside its bounds, is skipped with
// the reason in Ignored; so is the whole file when it is not a regular one (a FIFO there is
// never waited on) or is larger than any start.conf the program writes.
TStartSettings LoadSettings(const std::string& Path);
// Writes Settings to Path as a whole (a new file renamed over the old), making its folder if
// needed; "" when done, else why not. Whoever changes one value loads the file first and saves
// it back with that value changed, so that the calibrations survive a new data file.
std::string SaveSettings(const std::string& Path, const TStartSettings& Settings);
