// The program's command line. Recording is off unless --data is given; with no options at all
// the program runs exactly as it always has.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Columns.h"
#include "Language.h"

struct TOptions {
    std::optional<std::string> DataFile;     // --data: append one row per trial here
    std::optional<std::string> Participant;  // --participant: required with --data
    std::optional<std::string> Session;      // --session: optional, only with --data
    std::optional<TLanguage> Language;       // --lang: ja (the default) or en
    std::optional<std::string> Study;        // --study: the study file that plans the session
    std::optional<std::string> Screen;       // --screen: the screen to show the window on, by name
    bool ListScreens = false;                // --list-screens: print the screens' names and end
    bool Calibrate = false;                  // --calibrate: match a card on the screen first
    std::optional<double> ViewingDistanceMm; // --viewing-distance: the subject's eyes to the screen
    // The page's own: how it knew the distance, the pixels per millimetre its card calibration
    // found, and the recruiting panel's IDs from its address.
    std::optional<std::string> DistanceSource;  // --distance-source: given, blind_spot, virtual_chinrest
    std::optional<double> PixelsPerMm;          // --px-per-mm
    std::array<std::optional<std::string>, kPanelIdCount> PanelIds;  // kPanelIds' options, in their order
    bool Ask = false;                        // --ask: the experimenter's start dialog asks for the rest
    bool Help = false;
    bool Version = false;
};

// What the command line asks for: either go on with Options (ExitStatus empty), or print Out to
// standard output and Err to standard error and end at once with ExitStatus, before any window
// opens: 0 for --help and --version, 2 for a command line that cannot be used.
struct TParseResult {
    TOptions Options;
    std::optional<int> ExitStatus;
    std::string Out;
    std::string Err;
};

// Where the rows go: to the data file (--data, or none without it), or to the page that runs the
// program in a browser, which keeps and sends them itself.
enum class TRowsGoTo { DataFile, Page };

// Accepts --data FILE, --participant ID, --session S, --lang ja|en, --study FILE, --screen NAME
// --viewing-distance MM (each also as --name=value), --ask, --list-screens, --calibrate,
// -h/--help and --version; --ask goes with --lang, --study, --screen and --viewing-distance alone. Participant and session values must be non-empty UTF-8 without control characters
// or line breaks: they go into the data file's rows as they are. For the page, --participant is
// required without --data, and --data, --ask, --screen and --list-screens are refused: its rows go
// to the page, and the browser decides the screen. The page alone takes --distance-source,
// --px-per-mm and the panels' IDs (each kPanelIds entry's option), and its participant is the
// first panel ID given that names the subject, when none is given.
TParseResult ParseOptions(int argc, const char* const* argv, std::string_view ProgramName,
                          std::string_view Version, TRowsGoTo Rows = TRowsGoTo::DataFile);

std::string Usage(std::string_view ProgramName);

// Why Value cannot be recorded as a participant or session ID (Name names the field in the
// message), or "" when it can: it must be UTF-8 without control characters or line breaks.
std::string IdProblem(std::string_view Name, std::string_view Value);

// Who runs the program in a browser: the page, whose address says everything, or the jsPsych
// plugin, whose parameters come first and whose address only fills in what they leave out.
enum class THost { Page, Plugin };

// What a browser's address (location.search as it is, with or without its "?") and the plugin's
// parameters (the same key=value pairs) stand for, before the program starts.
struct TAddressRead {
    // The command line they stand for, checked by ParseOptions(..., TRowsGoTo::Page) as the
    // desktop checks its own: participant, session, panel IDs, language, the given distance.
    std::vector<std::string> Args;
    // No participant and no panel ID to stand for one: the page asks who the subject is; the
    // plugin draws one, which Args then hold (DrawnParticipant).
    bool AskWho = false;
    // Why the host cannot start at all, in the page's language (lang=en, else Japanese): the
    // study given twice, a served page's address giving what is the server's, or a calibration
    // the page does not know.
    std::string Stop;
    std::optional<std::string> StudyFile;  // study=: the file beside the page, which the page fetches
    // The study made from the address's (or parameters') keys: its file name and its text,
    // written out as a study file would hold them.
    std::optional<std::string> StudyName, StudyText;
    bool StudyGivenAsText = false;  // the plugin's study_text: the host hands its text in
    // The page's distance=: the viewing distance as given, unless the page measured one.
    std::optional<std::string> GivenDistanceMm;
    // The page's calibrate=: card, or card,blind_spot (the blind spot needs the card's measure).
    bool CalibrateCard = false, CalibrateBlindSpot = false;
};

// Reads Query (the address) and Parameters (the plugin's; empty for the page). Served: the page
// runs a study of pvelmar-server's, which decides the study and the rows' address itself.
// DrawnParticipant: the plugin's participant when nothing names one.
TAddressRead ReadAddress(std::string_view Query, std::string_view Parameters, THost Host, bool Served = false,
                         std::string_view DrawnParticipant = {});

// A query's key=value pairs in order, decoded as a browser's URLSearchParams decodes them: '+'
// is a space, %XX a byte, and bytes that are not UTF-8 become U+FFFD.
std::vector<std::pair<std::string, std::string>> QueryPairs(std::string_view Query);

// The study file name a host's name for a study becomes: every character but letters, digits,
// '_', '.' and '-' made '_', then ".study" (a study's name in the rows is its file's name).
std::string StudyFileName(std::string_view Name);
