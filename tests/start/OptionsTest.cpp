/*
 * Checks ParseOptions against tables of command lines, each run with SCOPED_TRACE so a failure
 * names its row. A usable line must leave ExitStatus empty, print nothing and fill Options with
 * the values exactly as typed. A refused line must end with status 2, a first stderr line that
 * names the problem, and then the usage. Help and version must end with status 0 and print to
 * standard output. The same checks are run for both row destinations: the default, which records
 * to a data file, and TRowsGoTo::Page, which local lambdas pass explicitly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Options.h"

namespace {

// The expected outputs are built from these two values: the version line "PVelmar 9.8.7\n" and the
// "PVelmar: " prefix on the first line of every refusal.
constexpr const char* kProgram = "PVelmar";
constexpr const char* kVersion = "9.8.7";

// Args is taken by value, so inserting argv[0] leaves the case's own vector untouched, and the
// case tables list only real options; Args stays alive until ParseOptions returns, so Args.data()
// stays a valid argv throughout.
TParseResult Parse(std::vector<const char*> Args) {
    Args.insert(Args.begin(), "./build/PVelmar");
    return ParseOptions(static_cast<int>(Args.size()), Args.data(), kProgram, kVersion);
}

// One usable command line and the Options fields it should give; an empty optional means the
// option was not given, and Language and Ask have defaults so that most rows can leave them out.
struct TGoOn {
    const char* Name;
    std::vector<const char*> Args;
    std::optional<std::string> DataFile, Participant, Session;
    std::optional<TLanguage> Language = {};
    bool Ask = false;
};

// Says is searched for as a substring of Err's first line only, so a prefix of the message is
// enough, for example "--ask asks for".
struct TRefused {
    std::vector<const char*> Args;
    std::string Says;  // part of the one line before the usage
};

TEST(Options, UsableCommandLinesGoOnWithTheValuesAsTyped) {
    const TGoOn cases[] = {
        {"none", {}, {}, {}, {}},
        {"separate values", {"--data", "out.csv", "--participant", "P01", "--session", "2"}, "out.csv", "P01", "2"},
        {"joined values", {"--data=out.csv", "--participant=P01", "--session=2"}, "out.csv", "P01", "2"},
        {"any order, no session", {"--participant", "P01", "--data", "out.csv"}, "out.csv", "P01", {}},
        {"values starting with one dash", {"--data", "-.csv", "--participant", "-1"}, "-.csv", "-1", {}},
        {"only the first = splits", {"--data=a=b.csv", "--participant=x=y"}, "a=b.csv", "x=y", {}},
        {"quotes, commas, blanks and UTF-8 kept",
         {"--data", "d.csv", "--participant", " 山田, \"太郎\" ", "--session", "A\xf0\x9f\x98\x80"},
         "d.csv", " 山田, \"太郎\" ", "A\xf0\x9f\x98\x80"},
        {"English", {"--lang", "en"}, {}, {}, {}, TLanguage::English},
        {"Japanese, recorded", {"--data=d.csv", "--participant=P", "--lang=ja"}, "d.csv", "P", {}, TLanguage::Japanese},
        {"the start dialog", {"--ask"}, {}, {}, {}, {}, true},
        {"the start dialog in English", {"--lang=en", "--ask"}, {}, {}, {}, TLanguage::English, true},
    };
    // Every usable case must leave ExitStatus empty and both Out and Err empty, so that nothing is
    // printed when the program goes on.
    for (const TGoOn& c : cases) {
        SCOPED_TRACE(c.Name);
        const TParseResult r = Parse(c.Args);
        EXPECT_FALSE(r.ExitStatus.has_value());
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, "");
        EXPECT_EQ(r.Options.DataFile, c.DataFile);
        EXPECT_EQ(r.Options.Participant, c.Participant);
        EXPECT_EQ(r.Options.Session, c.Session);
        EXPECT_EQ(r.Options.Language, c.Language);
        EXPECT_EQ(r.Options.Ask, c.Ask);
    }
}

// The study and the screen go with recording, with the start dialog or alone; the screens' list
// stands alone, since it ends the program at once.
TEST(Options, StudyAndScreenAreTakenAsTyped) {
    // ListScreens defaults to false, so the three recording rows set only Study and Screen.
    const struct {
        std::vector<const char*> Args;
        std::optional<std::string> Study, Screen;
        bool ListScreens = false;
    } cases[] = {
        {{"--study", "example.study"}, "example.study", {}},
        {{"--study=s.txt", "--screen=HDMI-1", "--data=d.csv", "--participant=P"}, "s.txt", "HDMI-1"},
        {{"--ask", "--study", "s", "--screen", "DP-2"}, "s", "DP-2"},
        {{"--list-screens"}, {}, {}, true},
    };
    for (const auto& c : cases) {
        // Every row has at least one argument, and the first argument tells the rows apart well
        // enough for the trace.
        SCOPED_TRACE(c.Args[0]);
        const TParseResult r = Parse(c.Args);
        EXPECT_FALSE(r.ExitStatus.has_value()) << r.Err;
        EXPECT_EQ(r.Options.Study, c.Study);
        EXPECT_EQ(r.Options.Screen, c.Screen);
        EXPECT_EQ(r.Options.ListScreens, c.ListScreens);
    }
    // --list-screens is refused next to --screen or --study, and refused with a value attached,
    // because it ends the program straight away.
    const TRefused refused[] = {
        {{"--study"}, "option --study needs a value"},
        {{"--study=a", "--study=b"}, "option --study is given twice"},
        {{"--screen="}, "option --screen needs a non-empty value"},
        {{"--list-screens=1"}, "option --list-screens takes no value"},
        {{"--list-screens", "--screen=HDMI-1"}, "--list-screens takes no other option"},
        {{"--list-screens", "--study=s"}, "--list-screens takes no other option"},
    };
    for (const TRefused& c : refused) {
        SCOPED_TRACE(c.Says);
        const TParseResult r = Parse(c.Args);
        EXPECT_EQ(r.ExitStatus, 2);
        // If Err held no newline, find would return npos and substr would take the whole string,
        // so the search would still run rather than throw.
        EXPECT_NE(r.Err.substr(0, r.Err.find('\n')).find(c.Says), std::string::npos) << r.Err;
    }
}

// The screen in millimetres: a distance for every run, the card's measure and the panels' IDs
// for the page alone, whose participant is the panel's when none is given.
TEST(Options, DistanceCalibrationAndPanels) {
    // The default destination accepts --calibrate together with a decimal viewing distance; 572.5
    // must come back as exactly 572.5.
    const TParseResult desk = Parse({"--calibrate", "--viewing-distance", "572.5"});
    EXPECT_FALSE(desk.ExitStatus.has_value()) << desk.Err;
    EXPECT_TRUE(desk.Options.Calibrate);
    EXPECT_EQ(desk.Options.ViewingDistanceMm, 572.5);
    // This lambda differs from Parse in two ways: it passes TRowsGoTo::Page, and its argv[0] is
    // "PVelmar" without the ./build path.
    const auto page = [](std::vector<const char*> Args) {
        Args.insert(Args.begin(), "PVelmar");
        return ParseOptions(static_cast<int>(Args.size()), Args.data(), kProgram, kVersion, TRowsGoTo::Page);
    };
    // The participant falls back to the panel's ID when --participant is missing. An explicit
    // --participant wins (P07 over 5f0c). With both panels given, the Prolific ID is taken.
    const struct {
        std::vector<const char*> Args;
        std::string Participant;
    } panels[] = {
        {{"--prolific-pid=5f0c", "--prolific-study-id=s1", "--prolific-session-id=x9"}, "5f0c"},
        {{"--mturk-worker-id=A1B2", "--mturk-assignment-id=3", "--mturk-hit-id=H"}, "A1B2"},
        {{"--participant=P07", "--prolific-pid=5f0c"}, "P07"},
        {{"--prolific-pid=5f0c", "--mturk-worker-id=A1B2"}, "5f0c"},
    };
    for (const auto& c : panels) {
        SCOPED_TRACE(c.Args[0]);
        const TParseResult r = page(c.Args);
        EXPECT_FALSE(r.ExitStatus.has_value()) << r.Err;
        EXPECT_EQ(r.Options.Participant, c.Participant);
    }
    // --px-per-mm and --distance-source are accepted only on the page, and only together with
    // --viewing-distance.
    const TParseResult measured = page({"--participant=P", "--px-per-mm=3.7795", "--viewing-distance=600",
                                        "--distance-source=blind_spot"});
    EXPECT_FALSE(measured.ExitStatus.has_value()) << measured.Err;
    EXPECT_EQ(measured.Options.PixelsPerMm, 3.7795);
    EXPECT_EQ(measured.Options.DistanceSource, "blind_spot");
    // The viewing distance must be a plain decimal above 0 and at most 10000. So 0, -5, the
    // exponent form 6e2, 1.2.3 and 20000 are all refused. The page-only options are refused in the
    // default mode.
    const TRefused refused[] = {
        {{"--viewing-distance=0"}, "--viewing-distance takes millimetres above 0 and up to 10000, not '0'"},
        {{"--viewing-distance=-5"}, "--viewing-distance takes millimetres"},
        {{"--viewing-distance=6e2"}, "--viewing-distance takes millimetres"},
        {{"--viewing-distance=1.2.3"}, "--viewing-distance takes millimetres"},
        {{"--viewing-distance=20000"}, "--viewing-distance takes millimetres"},
        {{"--px-per-mm=4"}, "option --px-per-mm is the page's own"},
        {{"--prolific-pid=5f0c"}, "option --prolific-pid is the page's own"},
        {{"--calibrate=1"}, "option --calibrate takes no value"},
    };
    for (const TRefused& c : refused) {
        SCOPED_TRACE(c.Says);
        const TParseResult r = Parse(c.Args);
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_NE(r.Err.substr(0, r.Err.find('\n')).find(c.Says), std::string::npos) << r.Err;
    }
    // An empty page command line fails on the missing participant. Other rows check that the page
    // applies the empty-value and line-break checks to panel IDs, and that --px-per-mm is capped
    // at 100, so 101 is refused.
    const TRefused pageRefused[] = {
        {{}, "--participant is required"},
        {{"--prolific-pid="}, "option --prolific-pid needs a non-empty value"},
        {{"--mturk-worker-id=A\nB"}, "the value of --mturk-worker-id contains a line break"},
        {{"--participant=P", "--distance-source=blind_spot"}, "--distance-source goes with --viewing-distance"},
        {{"--participant=P", "--viewing-distance=600", "--distance-source=guessed"},
         "--distance-source takes given, blind_spot or virtual_chinrest"},
        {{"--participant=P", "--px-per-mm=101"}, "--px-per-mm takes pixels per millimetre above 0 and up to 100"},
        {{"--participant=P", "--calibrate"}, "no --screen, --list-screens or --calibrate"},
    };
    for (const TRefused& c : pageRefused) {
        SCOPED_TRACE(c.Says);
        const TParseResult r = page(c.Args);
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_NE(r.Err.substr(0, r.Err.find('\n')).find(c.Says), std::string::npos) << r.Err;
    }
}

// Help wins even when it comes after recording options; -h is its short form, and --version prints
// the name and version followed by a newline.
TEST(Options, HelpAndVersionPrintToStandardOutputAndEndWithZero) {
    const struct {
        const char* Name;
        std::vector<const char*> Args;
        std::string Out;
    } cases[] = {
        {"--help", {"--help"}, Usage(kProgram)},
        {"-h", {"-h"}, Usage(kProgram)},
        {"help wins over recording", {"--data", "d.csv", "--help"}, Usage(kProgram)},
        {"--version", {"--version"}, "PVelmar 9.8.7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TParseResult r = Parse(c.Args);
        EXPECT_EQ(r.ExitStatus, 0);
        EXPECT_EQ(r.Out, c.Out);
        EXPECT_EQ(r.Err, "");
    }
    // The usage must name these options with their placeholders, so a change to the help text
    // cannot silently drop them.
    for (const char* option : {"--data FILE", "--lang LANG", "--ask"}) EXPECT_NE(Usage(kProgram).find(option), std::string::npos);
}

// Unlike the other refusal loops, this one checks Err exactly: the prefixed first line, then
// nothing but the usage.
TEST(Options, RefusedCommandLinesGiveOneLineAndTheUsageAndStatusTwo) {
    // These two message endings are shared by every case generated below from the controls and
    // malformed tables.
    const std::string control = "contains a line break or control character";
    const std::string utf8 = "is not valid UTF-8";
    // A bad value is echoed in escaped form, so the message stays on one line. For example, a
    // newline is shown as the two characters \n and ESC is shown as \x1b.
    std::vector<TRefused> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--a\nb"}, "unknown option '--a\\nb'"},
        {{"--lang=\x1b[2Jja"}, "--lang takes ja or en, not '\\x1b[2Jja'"},
        {{"--data=d.csv", "--participant=P", "extra"}, "unexpected argument 'extra'"},
        {{"--data"}, "option --data needs a value"},
        {{"--data", "--participant", "P"}, "option --data needs a value"},
        {{"--data=d.csv", "--participant"}, "option --participant needs a value"},
        {{"--data=", "--participant=P"}, "option --data needs a non-empty value"},
        {{"--data=d.csv", "--participant", ""}, "option --participant needs a non-empty value"},
        {{"--data=d.csv", "--participant=P", "--session="}, "option --session needs a non-empty value"},
        {{"--data=a.csv", "--data=b.csv", "--participant=P"}, "option --data is given twice"},
        {{"--help=yes"}, "option --help takes no value"},
        {{"--data=d.csv"}, "--data needs --participant too"},
        {{"--data=d.csv", "--session=1"}, "--data needs --participant too"},
        {{"--participant=P"}, "--participant is only used with --data"},
        {{"--session=1"}, "--session is only used with --data"},
        {{"--lang=de"}, "--lang takes ja or en, not 'de'"},
        {{"--lang", "EN"}, "--lang takes ja or en, not 'EN'"},
        {{"--lang"}, "option --lang needs a value"},
        {{"--ask=1"}, "option --ask takes no value"},
        {{"--ask", "--data=d.csv", "--participant=P"}, "--ask asks for the data file, participant and session itself"},
        {{"--ask", "--participant=P"}, "--ask asks for"},
    };
    // LF, CR, TAB, US, DEL, NEL, CSI, LINE SEPARATOR; then a stray continuation byte, 0xFF, an
    // overlong '/', a surrogate, a cut-off sequence, beyond U+10FFFF.
    const char* const controls[] = {"a\nb", "a\rb", "a\tb", "\x1f", "a\x7f", "a\xc2\x85", "\xc2\x9b", "a\xe2\x80\xa8z"};
    const char* const malformed[] = {"\x80", "a\xff", "\xc0\xaf", "\xed\xa0\x80", "\xe3\x81", "\xf4\x90\x80\x80"};
    // Each value produces two cases, one for --participant and one for --session. The other
    // required options are valid, so only the value check can be the reason for the refusal.
    for (const char* v : controls) {
        cases.push_back({{"--data=d.csv", "--participant", v}, "the value of --participant " + control});
        cases.push_back({{"--data=d.csv", "--participant=P", "--session", v}, "the value of --session " + control});
    }
    for (const char* v : malformed) {
        cases.push_back({{"--data=d.csv", "--participant", v}, "the value of --participant " + utf8});
        cases.push_back({{"--data=d.csv", "--participant=P", "--session", v}, "the value of --session " + utf8});
    }

    for (const TRefused& c : cases) {
        std::string trace;
        // The arguments are joined with spaces for the trace; a control character in them shows up
        // raw in the failure output.
        for (const char* a : c.Args) trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        const TParseResult r = Parse(c.Args);
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_EQ(r.Out, "");
        const size_t end = r.Err.find('\n');
        // ASSERT ends the whole test, not just this row, because Err without a newline would make
        // substr(end + 1) meaningless.
        ASSERT_NE(end, std::string::npos);
        const std::string line = r.Err.substr(0, end);
        // Every refusal line starts with the program name from kProgram followed by a colon and a
        // blank.
        EXPECT_TRUE(line.starts_with("PVelmar: ")) << line;
        EXPECT_NE(line.find(c.Says), std::string::npos) << line;
        EXPECT_EQ(r.Err.substr(end + 1), Usage(kProgram));  // nothing of a bad value spills over
    }
}

// The page passes its address's values as the program's arguments: the same checks, its rows
// going to the page instead of a data file.
TEST(Options, ThePageNeedsAParticipantAndTakesNoDataFile) {
    // Same as page in the test above: argv[0] "PVelmar" and rows going to the page.
    const auto parse = [](std::vector<const char*> Args) {
        Args.insert(Args.begin(), "PVelmar");
        return ParseOptions(static_cast<int>(Args.size()), Args.data(), kProgram, kVersion, TRowsGoTo::Page);
    };
    // On the page, DataFile always stays empty, and the blanks around " P 1 " are kept rather than
    // trimmed.
    const TGoOn usable[] = {
        {"participant alone", {"--participant=P01"}, {}, "P01", {}},
        {"blanks kept", {"--participant= P 1 ", "--session=2", "--lang=en"}, {}, " P 1 ", "2", TLanguage::English},
        {"separate values", {"--participant", "P01", "--lang", "ja"}, {}, "P01", {}, TLanguage::Japanese},
    };
    for (const TGoOn& c : usable) {
        SCOPED_TRACE(c.Name);
        const TParseResult r = parse(c.Args);
        EXPECT_FALSE(r.ExitStatus.has_value()) << r.Err;
        EXPECT_EQ(r.Options.DataFile, c.DataFile);
        EXPECT_EQ(r.Options.Participant, c.Participant);
        EXPECT_EQ(r.Options.Session, c.Session);
        EXPECT_EQ(r.Options.Language, c.Language);
    }
    // A session alone still needs a participant. Values get the same control-character checks as
    // in the default mode. --data, --ask, --screen and --list-screens are each refused on the
    // page.
    const TRefused refused[] = {
        {{}, "--participant is required"},
        {{"--session=1"}, "--participant is required"},
        {{"--participant="}, "option --participant needs a non-empty value"},
        {{"--participant=P\xc2\x85"}, "the value of --participant contains a line break or control character"},
        {{"--participant=P", "--session=a\xe2\x80\xa9"}, "the value of --session contains a line break"},
        {{"--participant=P", "--lang=fr"}, "--lang takes ja or en, not 'fr'"},
        {{"--participant=P", "--data=d.csv"}, "no --data or --ask"},
        {{"--ask"}, "no --data or --ask"},
        {{"--participant=P", "--screen=HDMI-1"}, "no --screen, --list-screens or --calibrate"},
        {{"--participant=P", "--list-screens"}, "no --screen, --list-screens or --calibrate"},
    };
    // Only the first stderr line is matched here, whereas the default-mode test above checks the
    // rest of Err exactly.
    for (const TRefused& c : refused) {
        SCOPED_TRACE(c.Says);
        const TParseResult r = parse(c.Args);
        EXPECT_EQ(r.ExitStatus, 2);
        EXPECT_NE(r.Err.substr(0, r.Err.find('\n')).find(c.Says), std::string::npos) << r.Err;
    }
}

}  // namespace
