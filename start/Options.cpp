#include "Options.h"

#include <optional>
#include <string>
#include <vector>

#include "ShownText.h"

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        const size_t length = Utf8At(s.substr(i), cp);
        if (length == 0) return std::nullopt;
        out.push_back(cp);
        i += length;
    }
    return out;
}

// C0 and C1 controls, DEL, and the Unicode line and paragraph separators: any of them would
// break a row apart in some reader, or hide in a value that looks right on screen.
bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

struct TValueOption {
    std::string_view Name;
    std::optional<std::string> TOptions::*Field;  // none for --lang and the numbers
    bool IsData;  // participant, session and panel values go into every row
    bool PageOnly = false;
};

constexpr TValueOption kValueOptions[] = {
    {"--data", &TOptions::DataFile, false},
    {"--participant", &TOptions::Participant, true},
    {"--session", &TOptions::Session, true},
    {"--lang", nullptr, false},
    {"--study", &TOptions::Study, false},
    {"--screen", &TOptions::Screen, false},
    {"--viewing-distance", nullptr, false},
    {"--px-per-mm", nullptr, false, true},
    {"--distance-source", &TOptions::DistanceSource, false, true},
};

// The page's own too, recorded in every row as the participant is: each panel ID's option.
constexpr TValueOption kPanelOption{"", nullptr, true, true};

// A positive decimal number no larger than Most, written plainly (digits with at most one
// point); none for anything else.
std::optional<double> Measure(std::string_view Text, double Most) {
    if (Text.empty() || Text.size() > 32 || Text.find_first_not_of("0123456789.") != std::string_view::npos ||
        Text.find('.') != Text.rfind('.') || Text == ".")
        return std::nullopt;
    const double v = std::stod(std::string(Text));
    if (!(v > 0) || v > Most) return std::nullopt;
    return v;
}

}  // namespace

std::string IdProblem(std::string_view Name, std::string_view Value) {
    const std::optional<std::vector<char32_t>> cps = DecodeUtf8(Value);
    if (!cps) return "the value of " + std::string(Name) + " is not valid UTF-8";
    for (const char32_t cp : *cps) {
        if (IsControl(cp)) {
            return "the value of " + std::string(Name) + " contains a line break or control character";
        }
    }
    return {};
}

std::string Usage(std::string_view ProgramName) {
    const std::string p(ProgramName);
    // One line per way of running, none wrapped: help2man makes the manual page's synopsis of
    // these lines, and a wrapped line would fall into its description.
    return "Usage: " + p + " [--data FILE --participant ID [--session S]] [OPTION]...\n"
           "  or:  " + p + " --ask [OPTION]...\n"
           "  or:  " + p + " --list-screens\n"
           "  or:  " + p + " report FILE.csv... [--out DIR]\n"
           "  or:  " + p + " --help | --version\n"
           "Runs the size-illusion trials. Without options nothing is recorded.\n"
           "OPTION is any of --study, --screen, --calibrate, --viewing-distance and --lang.\n"
           "\n"
           "Options:\n"
           "  --data FILE         append one row per trial to FILE, a UTF-8 CSV file; it is\n"
           "                      created with a header row if missing, and never overwritten\n"
           "  --participant ID    the participant written in each row (required with --data)\n"
           "  --session S         the session written in each row (optional; NA if not given)\n"
           "  --lang LANG         the texts the subject sees: ja (Japanese, the default) or en\n"
           "  --study FILE        run the session a study file plans: the number of trials,\n"
           "                      where each trial's lower bar starts, what Show writes, the\n"
           "                      breaks and the end (see the README for the file's keys)\n"
           "  --screen NAME       show the window on the screen of that name\n"
           "  --list-screens      print the screens' names with their sizes and exit\n"
           "  --calibrate         first match a card drawn on the screen to a real bank or ID\n"
           "                      card, which gives the screen's pixels per millimetre; kept\n"
           "                      for the screen's name\n"
           "  --viewing-distance MM  the subject's eyes to the screen, in millimetres: with\n"
           "                      the pixels per millimetre, the rows give the bars in degrees\n"
           "  --ask               ask for the participant, session, data file and language in\n"
           "                      a dialog first; it remembers the last data file and language\n"
           "  -h, --help          show this help and exit\n"
           "  --version           show the version and exit\n";
}

TParseResult ParseOptions(int argc, const char* const* argv, std::string_view ProgramName,
                          std::string_view Version, TRowsGoTo Rows) {
    TParseResult r;
    const auto refuse = [&](const std::string& Line) {
        r.ExitStatus = 2;
        r.Err = std::string(ProgramName) + ": " + Line + "\n" + Usage(ProgramName);
        return r;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("-")) return refuse("unexpected argument " + QuotedText(arg));
        const size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, eq);

        if (name == "-h" || name == "--help" || name == "--version" || name == "--ask" || name == "--list-screens" ||
            name == "--calibrate") {
            if (eq != std::string_view::npos) return refuse("option " + std::string(name) + " takes no value");
            (name == "--version"        ? r.Options.Version
             : name == "--ask"          ? r.Options.Ask
             : name == "--list-screens" ? r.Options.ListScreens
             : name == "--calibrate"    ? r.Options.Calibrate
                                        : r.Options.Help) = true;
            continue;
        }

        const TValueOption* option = nullptr;
        for (const TValueOption& o : kValueOptions) {
            if (o.Name == name) option = &o;
        }
        std::optional<std::string>* panel = nullptr;
        for (std::size_t p = 0; p < kPanelIdCount; ++p) {
            if (kPanelIds[p].Option != name) continue;
            option = &kPanelOption;
            panel = &r.Options.PanelIds[p];
        }
        if (!option) return refuse("unknown option " + QuotedText(name));

        std::string_view value;
        if (eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) {
            value = argv[++i];
        } else {
            // The next word is another option: its value was most likely forgotten.
            return refuse("option " + std::string(name) + " needs a value");
        }
        if (value.empty()) return refuse("option " + std::string(name) + " needs a non-empty value");
        if (option->PageOnly && Rows != TRowsGoTo::Page)
            return refuse("option " + std::string(name) + " is the page's own");
        if (name == "--viewing-distance" || name == "--px-per-mm") {
            std::optional<double>& field = name == "--px-per-mm" ? r.Options.PixelsPerMm : r.Options.ViewingDistanceMm;
            if (field) return refuse("option " + std::string(name) + " is given twice");
            field = Measure(value, name == "--px-per-mm" ? 100 : 10000);
            if (!field) {
                return refuse(name == "--px-per-mm"
                                  ? "--px-per-mm takes pixels per millimetre above 0 and up to 100, not " + QuotedText(value)
                                  : "--viewing-distance takes millimetres above 0 and up to 10000, not " + QuotedText(value));
            }
            continue;
        }
        if (!option->Field && !panel) {
            if (r.Options.Language) return refuse("option " + std::string(name) + " is given twice");
            r.Options.Language = ParseLanguage(value);
            if (!r.Options.Language) return refuse("--lang takes ja or en, not " + QuotedText(value));
            continue;
        }
        std::optional<std::string>& field = panel ? *panel : r.Options.*(option->Field);
        if (field) return refuse("option " + std::string(name) + " is given twice");
        if (option->IsData) {
            if (const std::string problem = IdProblem(name, value); !problem.empty()) return refuse(problem);
        }
        field = std::string(value);
    }

    if (r.Options.Help) {
        r.ExitStatus = 0;
        r.Out = Usage(ProgramName);
        return r;
    }
    if (r.Options.Version) {
        r.ExitStatus = 0;
        r.Out = std::string(ProgramName) + " " + std::string(Version) + "\n";
        return r;
    }
    const TOptions& o = r.Options;
    if (Rows == TRowsGoTo::Page) {
        if (o.DataFile || o.Ask) return refuse("the page keeps its rows itself: no --data or --ask");
        if (o.Screen || o.ListScreens || o.Calibrate)
            return refuse("the browser decides the screen: no --screen, --list-screens or --calibrate");
        if (o.DistanceSource && !o.ViewingDistanceMm) return refuse("--distance-source goes with --viewing-distance");
        // The rows name how the distance was known in a word a script can test for.
        if (o.DistanceSource && *o.DistanceSource != "given" && *o.DistanceSource != "blind_spot" &&
            *o.DistanceSource != "virtual_chinrest")
            return refuse("--distance-source takes given, blind_spot or virtual_chinrest, not " + QuotedText(*o.DistanceSource));
        // A panel's participant is the panel's own ID, unless the page was given one.
        for (std::size_t p = 0; p < kPanelIdCount && !r.Options.Participant; ++p) {
            if (kPanelIds[p].NamesSubject) r.Options.Participant = o.PanelIds[p];
        }
        if (!r.Options.Participant) return refuse("--participant is required");
        return r;
    }
    if (o.ListScreens && (o.DataFile || o.Participant || o.Session || o.Ask || o.Study || o.Screen || o.Language ||
                          o.Calibrate || o.ViewingDistanceMm))
        return refuse("--list-screens takes no other option");
    if (o.Ask && (o.DataFile || o.Participant || o.Session))
        return refuse("--ask asks for the data file, participant and session itself");
    if (o.DataFile && !o.Participant) return refuse("--data needs --participant too");
    if (!o.DataFile && o.Participant) return refuse("--participant is only used with --data");
    if (!o.DataFile && o.Session) return refuse("--session is only used with --data");
    return r;
}
