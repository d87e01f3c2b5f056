/*
 * Turns the program's command-line words into TOptions and checks which options may go together,
 * both for a run on this machine and for the page (TRowsGoTo::Page). It also reads a page's
 * address query and a plugin's parameters the way the browser would. From them ReadAddress builds
 * the same "--name=value" words that ParseOptions takes, plus the study, calibration and stop
 * messages the page needs. Every refusal ends the parse at once with exit status 2.
 */
#include "Options.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ShownText.h"
#include "Study.h"

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        // Utf8At gives 0 for any byte run that is not strict UTF-8, and one such run rejects the
        // whole value.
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
    // 0x7F to 0x9F covers DEL and all the C1 controls in one range.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Field is a pointer to a TOptions member, so one path fills any plain string option. A PageOnly
// option is refused unless the rows go to the page.
struct TValueOption {
    std::string_view Name;
    std::optional<std::string> TOptions::*Field;  // none for --lang and the numbers
    bool IsData;  // participant, session and panel values go into every row
    bool PageOnly = false;
};

// Entries with no Field are handled by name: --lang below, and the two numbers by their own
// branch.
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
    // Accepts "2.5", ".5" and "3.". Refuses "", "1e3", "-1", "1.2.3" and a lone "." before stod
    // sees them, so stod only gets plain digits of at most 32 characters.
    if (Text.empty() || Text.size() > 32 || Text.find_first_not_of("0123456789.") != std::string_view::npos ||
        Text.find('.') != Text.rfind('.') || Text == ".")
        return std::nullopt;
    const double v = std::stod(std::string(Text));
    // Zero in any form, such as "0" or "0.00", is refused here.
    if (!(v > 0) || v > Most) return std::nullopt;
    return v;
}

}  // namespace

// Returns an empty string when the value may go into rows, and otherwise one line naming the
// option. For example, a participant holding a tab or U+2028 is refused.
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
           "                      breaks and the end (docs/sessions-and-studies.md gives the\n"
           "                      file's keys)\n"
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
    // Sets exit status 2, puts the program name, the line and the usage on Err, and returns a copy
    // of r, so every caller can return it at once.
    TParseResult r;
    const auto refuse = [&](const std::string& Line) {
        r.ExitStatus = 2;
        r.Err = std::string(ProgramName) + ": " + Line + "\n" + Usage(ProgramName);
        return r;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A value given as the next word is consumed at the value step, so only a stray word
        // reaches this check.
        if (!arg.starts_with("-")) return refuse("unexpected argument " + QuotedText(arg));
        // Only long options split at '='. "-h=1" stays whole and is refused as an unknown option.
        const size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, eq);

        // A flag given twice just sets its bool again. Giving it a value is refused.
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

        // A later match replaces an earlier one, so a panel ID's option wins over the table, and
        // it also marks which PanelIds slot to fill.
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
        // "--data=" and an empty next word are both refused.
        if (value.empty()) return refuse("option " + std::string(name) + " needs a non-empty value");
        if (option->PageOnly && Rows != TRowsGoTo::Page)
            return refuse("option " + std::string(name) + " is the page's own");
        // Both numbers may be given once. --px-per-mm is capped at 100 and --viewing-distance at
        // 10000, so "--viewing-distance 600" gives 600.0 and "600mm" is refused.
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
        // With the numbers handled above, only --lang has neither a Field nor a panel.
        if (!option->Field && !panel) {
            if (r.Options.Language) return refuse("option " + std::string(name) + " is given twice");
            r.Options.Language = ParseLanguage(value);
            if (!r.Options.Language) return refuse("--lang takes ja or en, not " + QuotedText(value));
            continue;
        }
        // A panel option writes its PanelIds slot; every other option writes the member its Field
        // points to.
        std::optional<std::string>& field = panel ? *panel : r.Options.*(option->Field);
        if (field) return refuse("option " + std::string(name) + " is given twice");
        // Only values that go into every row are checked for encoding and control characters. A
        // file name or a screen name is not checked.
        if (option->IsData) {
            if (const std::string problem = IdProblem(name, value); !problem.empty()) return refuse(problem);
        }
        field = std::string(value);
    }

    // Help comes before version and before every check of which options go together, so "--help
    // --data x" prints the usage even without --participant.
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
    // The page has its own rules and returns here, so the desktop checks below never apply to it.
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
            // The first panel ID that names the subject and was given becomes the participant.
            // Slots that were not given assign nothing and the loop goes on.
            if (kPanelIds[p].NamesSubject) r.Options.Participant = o.PanelIds[p];
        }
        if (!r.Options.Participant) return refuse("--participant is required");
        return r;
    }
    // Page-only options never reach here, because the value step already refused them.
    if (o.ListScreens && (o.DataFile || o.Participant || o.Session || o.Ask || o.Study || o.Screen || o.Language ||
                          o.Calibrate || o.ViewingDistanceMm))
        return refuse("--list-screens takes no other option");
    if (o.Ask && (o.DataFile || o.Participant || o.Session))
        return refuse("--ask asks for the data file, participant and session itself");
    // --data and --participant come as a pair, and --session only with them.
    if (o.DataFile && !o.Participant) return refuse("--data needs --participant too");
    if (!o.DataFile && o.Participant) return refuse("--participant is only used with --data");
    if (!o.DataFile && o.Session) return refuse("--session is only used with --data");
    return r;
}

namespace {

// Gives -1 for any character that is not a hex digit, which the caller treats as "not an escape".
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A query's key or value as the browser reads it; what is not UTF-8 reads as U+FFFD, as the
// browser's decoder puts it, so that the program sees the text the page's script would.
std::string Unescaped(std::string_view s) {
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        // '+' is a space, as in form encoding. A literal plus arrives as "%2B".
        if (s[i] == '+') {
            bytes += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            bytes += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            bytes += s[i];
        }
    }
    // The browser's decoder: each longest start of a sequence that cannot go on is one U+FFFD.
    std::string out;
    // needed is the number of continuation bytes the current sequence still wants, seen is how
    // many have come, and from is where its lead byte sits. lower and upper bound the next byte.
    size_t needed = 0, seen = 0, from = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            from = i;
            if (b <= 0x7F) out += static_cast<char>(b);
            else if (b >= 0xC2 && b <= 0xDF) needed = 1;
            else if (b >= 0xE0 && b <= 0xEF) {
                needed = 2;
                // E0 narrows the second byte to A0 through BF (no overlong forms), and ED narrows
                // it to 80 through 9F (no surrogates).
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                needed = 3;
                // F0 narrows the second byte to 90 through BF (no overlong forms), and F4 narrows
                // it to 80 through 8F (nothing above U+10FFFF).
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
            } else {
                // C0, C1, F5 through FF and a stray continuation byte are each one U+FFFD on their
                // own.
                out += "\xEF\xBF\xBD";
            }
            continue;
        }
        // The bytes E2 82 41 give U+FFFD followed by "A". The 41 ends the broken sequence, then is
        // read again as a lead byte, because of the step back below.
        if (b < lower || b > upper) {
            out += "\xEF\xBF\xBD";
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            --i;  // this byte begins anew
            continue;
        }
        // Only the byte right after the lead has a narrowed range, so the bounds go back to 80
        // through BF after it.
        lower = 0x80;
        upper = 0xBF;
        if (++seen == needed) {
            // A complete sequence is copied as its original bytes, lead byte included.
            out.append(bytes, from, needed + 1);
            needed = seen = 0;
        }
    }
    // A sequence cut short by the end of the text is one U+FFFD, however many of its bytes came.
    if (needed) out += "\xEF\xBF\xBD";
    return out;
}

// The first value of Key, as URLSearchParams.get answers.
std::optional<std::string> First(const std::vector<std::pair<std::string, std::string>>& Pairs, std::string_view Key) {
    for (const auto& [key, value] : Pairs) {
        // A repeated key keeps its first value. The later ones are ignored.
        if (key == Key) return value;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> QueryPairs(std::string_view Query) {
    // A leading '?' is dropped, so both location.search and the bare query can be given.
    if (Query.starts_with('?')) Query.remove_prefix(1);
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!Query.empty()) {
        const size_t amp = Query.find('&');
        const std::string_view part = Query.substr(0, amp);
        Query = amp == std::string_view::npos ? std::string_view() : Query.substr(amp + 1);
        // Empty parts, as in "a=1&&b=2" or a trailing '&', add no pair.
        if (part.empty()) continue;
        const size_t eq = part.find('=');
        // The split is at the first '=', so "k=a=b" gives the value "a=b". A key without '=' gets
        // an empty value, so "?x" still counts as given.
        pairs.emplace_back(Unescaped(part.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : Unescaped(part.substr(eq + 1)));
    }
    return pairs;
}

std::string StudyFileName(std::string_view Name) {
    // One '_' for each UTF-16 unit, as the page always cleaned its names: a character beyond
    // U+FFFF becomes two, so that a study keeps the name its earlier rows give it.
    std::string out;
    for (size_t i = 0; i < Name.size();) {
        const unsigned char c = static_cast<unsigned char>(Name[i]);
        // ASCII letters, digits, '_', '.' and '-' are kept as they are.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t cp = 0;
        const size_t length = Utf8At(Name.substr(i), cp);
        // "é1" gives "_1", and a four-byte emoji gives "__". A byte that is not UTF-8 is one '_',
        // and the loop moves on by a single byte.
        out += length == 4 ? "__" : "_";
        i += length == 0 ? 1 : length;
    }
    return out;
}

TAddressRead ReadAddress(std::string_view Query, std::string_view Parameters, THost Host, bool Served,
                         std::string_view DrawnParticipant) {
    // On the page every value comes from the address. For the plugin the parameters come first,
    // and the address fills gaps for the person's values only.
    TAddressRead r;
    const auto address = QueryPairs(Query);
    const auto parameters = QueryPairs(Parameters);
    const auto given = [&](std::string_view Key) { return First(address, Key); };
    // The plugin's parameter, else the address's key when it holds anything.
    const auto either = [&](std::string_view Parameter, std::string_view Key) -> std::optional<std::string> {
        // For the plugin, a parameter counts even when empty. An address key counts only when it
        // is non-empty.
        if (Host == THost::Page) return given(Key);
        if (std::optional<std::string> v = First(parameters, Parameter)) return v;
        std::optional<std::string> v = given(Key);
        return v && !v->empty() ? v : std::nullopt;
    };
    // Only the address's lang chooses the language of these messages, even when the plugin has its
    // own lang parameter.
    const bool english = given("lang") == "en";
    const auto words = [&](const std::string& Japanese, const std::string& English) { return english ? English : Japanese; };

    std::optional<std::string> participant = either("participant", "participant");
    std::vector<std::string> panels;
    bool panelSubject = false;
    for (const TPanelId& p : kPanelIds) {
        if (const std::optional<std::string> v = either(p.Column, p.AddressKey)) {
            panels.push_back(std::string(p.Option) + "=" + *v);
            panelSubject = panelSubject || p.NamesSubject;
        }
    }
    // Nobody is named when there is no participant and no panel ID that names the subject. The
    // page stops here with no Args and asks who it is. Elsewhere the drawn participant is used.
    if (!participant && !panelSubject) {
        r.AskWho = true;
        if (Host == THost::Page) return r;
        participant = std::string(DrawnParticipant);
    }
    // The words come in the order participant, session, panel IDs, lang, each as "--name=value",
    // so ParseOptions takes the value as given, even one that begins with "--".
    if (participant) r.Args.push_back("--participant=" + *participant);
    if (const std::optional<std::string> session = either("session", "session")) r.Args.push_back("--session=" + *session);
    r.Args.insert(r.Args.end(), panels.begin(), panels.end());
    if (const std::optional<std::string> lang = either("lang", "lang")) r.Args.push_back("--lang=" + *lang);

    if (Host == THost::Page) {
        // Empty, it says nothing: the page measured nothing and was given nothing.
        if (const std::optional<std::string> d = given("distance"); d && !d->empty()) r.GivenDistanceMm = d;
    }

    std::string keys;  // the study's keys given, as a file would hold them
    std::string keyNames;
    // Builds the study file's text from the keys found. For example, trials=20 adds the line
    // "trials = 20". keyNames lists them for the messages below.
    for (const std::string_view key : StudyKeys()) {
        const std::optional<std::string> v = Host == THost::Page ? given(key) : First(parameters, key);
        if (!v) continue;
        keys += std::string(key) + " = " + *v + "\n";
        keyNames += (keyNames.empty() ? "" : ", ") + std::string(key);
    }

    // The plugin returns here, so it never gets a study file name from the address and never a
    // calibration.
    if (Host == THost::Plugin) {
        // The plugin's study is its starts; its trials alone only count trials without one.
        const bool byKeys = First(parameters, "starts").has_value();
        const std::string name = StudyFileName(First(parameters, "study_name").value_or("study")) + ".study";
        // With study_text the text itself is not copied here. Only the name and the flag say it
        // was given.
        if (First(parameters, "study_text")) {
            if (byKeys) {
                r.Stop = "PVelmar cannot start: give a study either as study_text or as its keys (starts, trials…), not both.";
                return r;
            }
            r.StudyName = name;
            r.StudyGivenAsText = true;
        } else if (byKeys) {
            r.StudyName = name;
            r.StudyText = keys;
        }
        return r;
    }

    // On the server's pages, even an empty "study=" or "post=" in the address stops the trials.
    if (Served) {
        // The study and where its rows go are the server's: an address saying otherwise would
        // leave someone believing the rows go elsewhere, or that another study runs.
        std::vector<std::string> theirs;
        // Each offending key is listed as "key=" in the message, in this order and then the study
        // keys in theirs.
        for (const std::string_view key : {std::string_view("post"), std::string_view("study")}) {
            if (given(key)) theirs.push_back(std::string(key) + "=");
        }
        for (const std::string_view key : StudyKeys()) {
            if (given(key)) theirs.push_back(std::string(key) + "=");
        }
        if (!theirs.empty()) {
            std::string ja, en;
            for (size_t i = 0; i < theirs.size(); ++i) {
                ja += (i ? "、" : "") + theirs[i];
                en += (i ? ", " : "") + theirs[i];
            }
            r.Stop = words("この実験の計画と結果の送信先はサーバーが決めます。アドレスで " +
                               ja + " を指定することはできません。試行を始められません。",
                           "This study and where its rows go are the server's: the address may not give " + en +
                               "; the trials cannot start.");
        }
    } else if (const std::optional<std::string> file = given("study"); file && !keys.empty()) {
        // Without a server, a study= file and study keys in the same address are refused, because
        // neither could win without hiding the other.
        r.Stop = words("実験計画はファイル（study=）かその項目（" +
                           keyNames + "）のどちらか一方で指定してください。試行を始められません。",
                       "Give the study either as a file (study=) or as its keys (" + keyNames + "), not both; the trials cannot start.");
    } else if (file) {
        r.StudyFile = file;
    } else if (!keys.empty()) {
        // Keys alone make a study with the fixed name address.study.
        r.StudyName = "address.study";
        r.StudyText = keys;
    }
    if (!r.Stop.empty()) return r;

    // What the page measures before the first trial: the card, and then the blind spot, whose
    // millimetres on the screen need the card's pixels per millimetre.
    const std::string calibrate = given("calibrate").value_or("");
    bool blindSpot = false;
    // Splits calibrate= at commas. Each part must be card or blind_spot, so a trailing comma gives
    // an empty part and is refused, while "card,card" is accepted.
    for (size_t from = 0; !calibrate.empty() && from <= calibrate.size();) {
        const size_t comma = std::min(calibrate.find(',', from), calibrate.size());
        const std::string_view asked = std::string_view(calibrate).substr(from, comma - from);
        if (asked != "card" && asked != "blind_spot") {
            r.Stop = words("アドレスが求める較正（calibrate=）は card か card,blind_spot でなければなりません。試行を始められません。",
                           "The address asks for a calibration (calibrate=) other than card or card,blind_spot; the trials cannot "
                           "start.");
            return r;
        }
        blindSpot = blindSpot || asked == "blind_spot";
        from = comma + 1;
    }
    // Any non-empty calibrate= asks for the card, even "blind_spot" alone, since the blind spot's
    // millimetres need it. An empty "calibrate=" asks for nothing.
    r.CalibrateCard = !calibrate.empty();
    r.CalibrateBlindSpot = blindSpot;
    return r;
}
