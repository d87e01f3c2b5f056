// The browser's address and the plugin's parameters, read by the program itself: what each key
// becomes, what is refused, and the study made of the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Columns.h"
#include "Options.h"

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;

// QueryPairs drops a leading '?', splits on '&' and skips empty pieces. It splits each piece at
// its first '=', turns '+' into a space and %XX into a byte, in keys as well as values.
TEST(Address, DecodesAsTheBrowserDoes) {
    const struct {
        const char* Query;
        TPairs Pairs;
    } cases[] = {
        {"", {}},
        {"?", {}},
        {"?a=1&b=x+y&&c=%E6%97%A5%2B", {{"a", "1"}, {"b", "x y"}, {"c", "日+"}}},
        {"d&=e&f=a=b", {{"d", ""}, {"", "e"}, {"f", "a=b"}}},
        // A stray % stays as it is; bytes that are not UTF-8 read as U+FFFD.
        {"?f=%zz%4&g=%ff&h=%E6%97&i=%ED%A0%80x&j=%F0%9F%98%80",
         {{"f", "%zz%4"}, {"g", "\xEF\xBF\xBD"}, {"h", "\xEF\xBF\xBD"}, {"i", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"}, {"j", "\xF0\x9F\x98\x80"}}},
        {"?p%61rticipant=P", {{"participant", "P"}}},
    };
    // Pairs are compared as ordered lists, so the address's order must be kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query);
        EXPECT_EQ(QueryPairs(c.Query), c.Pairs);
    }
}

// Every character outside the plain set becomes '_', counted in the browser's UTF-16 units. "日本"
// is two units, so "__", and '/', '\\' and a space also become '_'.
TEST(Address, CleansAStudysName) {
    const std::pair<const char*, const char*> cases[] = {
        {"example.study", "example.study"},
        {"my study", "my_study"},
        {"a/b\\c", "a_b_c"},
        {"日本", "__"},
        {"\xF0\x9F\x98\x80x", "__x"},  // beyond U+FFFF: two units in the browser, two '_'
        {"", ""},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StudyFileName(name), file);
    }
}

// One ReadAddress case. The defaults describe an unserved page with no study, distance or
// calibration, so each case lists only what differs from them.
struct TCase {
    const char* Name;
    const char* Query;
    const char* Parameters = "";
    THost Host = THost::Page;
    bool Served = false;
    std::vector<std::string> Args = {};
    bool AskWho = false;
    std::string Stop = {};
    // A study comes either as a file named by study= or as a name and text built from its keys.
    std::optional<std::string> StudyFile = {}, StudyName = {}, StudyText = {};
    bool AsText = false;
    std::optional<std::string> Distance = {};
    bool Card = false, BlindSpot = false;
};

// ReadAddress turns the address, and for the plugin its parameters, into program options in the
// options' own order, plus a study, a distance and a calibration. Refusals give a Stop sentence,
// in Japanese unless lang=en.
TEST(Address, StandsForTheProgramsOptionsAndItsStudy) {
    // Panel IDs come out in table order, not address order, and the first of a repeated key
    // counts. Giving both study= and study keys stops the start. A served page may not give
    // study=, post=, trials= or seed=. For the plugin, parameters beat the address, and trials
    // alone make no study.
    const TCase cases[] = {
        {.Name = "the page's own keys, in the options' order",
         .Query = "?lang=en&session=2&participant=P01",
         .Args = {"--participant=P01", "--session=2", "--lang=en"}},
        {.Name = "panels' IDs stand for the participant",
         .Query = "?hitId=h&PROLIFIC_PID=pp&STUDY_ID=s",
         .Args = {"--prolific-pid=pp", "--prolific-study-id=s", "--mturk-hit-id=h"}},
        {.Name = "an MTurk worker too", .Query = "?workerId=w", .Args = {"--mturk-worker-id=w"}},
        {.Name = "a panel's study alone names nobody", .Query = "?STUDY_ID=s&session=1&trials=x", .AskWho = true},
        {.Name = "an empty participant is the program's to refuse", .Query = "?participant=", .Args = {"--participant="}},
        {.Name = "the study's keys in the file's order",
         .Query = "?participant=P&starts=-20,20&trials=4",
         .Args = {"--participant=P"},
         .StudyName = "address.study",
         .StudyText = "trials = 4\nstarts = -20,20\n"},
        {.Name = "a study file beside the page", .Query = "?participant=P&study=x%20y.study", .Args = {"--participant=P"},
         .StudyFile = "x y.study"},
        {.Name = "a study twice, in English",
         .Query = "?participant=P&study=a.study&seed=3&practice=1&lang=en",
         .Args = {"--participant=P", "--lang=en"},
         .Stop = "Give the study either as a file (study=) or as its keys (practice, seed), not both; the trials cannot start."},
        {.Name = "a study twice, in Japanese",
         .Query = "?participant=P&study=a.study&trials=3",
         .Args = {"--participant=P"},
         .Stop = "実験計画はファイル（study=）かその項目（trials）のどちらか一方で指定してください。試行を始められません。"},
        {.Name = "a served page's address may not say where the rows go",
         .Query = "?participant=P&seed=3&post=u&trials=8&lang=en",
         .Served = true,
         .Args = {"--participant=P", "--lang=en"},
         .Stop = "This study and where its rows go are the server's: the address may not give post=, trials=, seed=; "
                 "the trials cannot start."},
        {.Name = "nor which study runs, in Japanese",
         .Query = "?participant=P&study=other",
         .Served = true,
         .Args = {"--participant=P"},
         .Stop = "この実験の計画と結果の送信先はサーバーが決めます。アドレスで study= を指定することはできません。試行を始められません。"},
        {.Name = "a served page asks who first", .Query = "?post=u", .Served = true, .AskWho = true},
        {.Name = "a given distance", .Query = "?participant=P&distance=600", .Args = {"--participant=P"}, .Distance = "600"},
        {.Name = "an empty distance says nothing", .Query = "?participant=P&distance=", .Args = {"--participant=P"}},
        {.Name = "the card", .Query = "?participant=P&calibrate=card", .Args = {"--participant=P"}, .Card = true},
        {.Name = "the blind spot after the card", .Query = "?participant=P&calibrate=blind_spot", .Served = true,
         .Args = {"--participant=P"}, .Card = true, .BlindSpot = true},
        {.Name = "an empty calibration asks for none", .Query = "?participant=P&calibrate=", .Args = {"--participant=P"}},
        {.Name = "a calibration the page does not know",
         .Query = "?participant=P&calibrate=card,&lang=en",
         .Args = {"--participant=P", "--lang=en"},
         .Stop = "The address asks for a calibration (calibrate=) other than card or card,blind_spot; the trials cannot start."},
        {.Name = "the study's refusal first",
         .Query = "?participant=P&calibrate=ruler&study=a&trials=1&lang=en",
         .Args = {"--participant=P", "--lang=en"},
         .Stop = "Give the study either as a file (study=) or as its keys (trials), not both; the trials cannot start."},
        {.Name = "the first of a key given twice", .Query = "?participant=A&participant=B", .Args = {"--participant=A"}},

        {.Name = "the plugin's parameters before the address's keys",
         .Query = "?PROLIFIC_PID=aa&workerId=w&participant=&session=&lang=en",
         .Parameters = "prolific_pid=pp&session=s",
         .Host = THost::Plugin,
         .Args = {"--session=s", "--prolific-pid=pp", "--mturk-worker-id=w", "--lang=en"}},
        {.Name = "nobody named: the drawn participant", .Query = "?participant=", .Host = THost::Plugin,
         .Args = {"--participant=D"}, .AskWho = true},
        {.Name = "the plugin's study from its starts",
         .Query = "?trials=9&study=x",
         .Parameters = "trials=4&starts=-15%25%2C+15%25&study_name=my+study&seed=7",
         .Host = THost::Plugin,
         .Args = {"--participant=D"},
         .AskWho = true,
         .StudyName = "my_study.study",
         .StudyText = "trials = 4\nstarts = -15%, 15%\nseed = 7\n"},
        {.Name = "the plugin's trials alone are no study", .Query = "", .Parameters = "trials=3", .Host = THost::Plugin,
         .Args = {"--participant=D"}, .AskWho = true},
        {.Name = "a study file's text", .Query = "", .Parameters = "study_text=trials+%3D+1&study_name=s", .Host = THost::Plugin,
         .Args = {"--participant=D"},
         .AskWho = true, .StudyName = "s.study", .AsText = true},
        {.Name = "the plugin's study twice",
         .Query = "",
         .Parameters = "study_text=x&starts=1",
         .Host = THost::Plugin,
         .Args = {"--participant=D"},
         .AskWho = true,
         .Stop = "PVelmar cannot start: give a study either as study_text or as its keys (starts, trials…), not both."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // "D" is the participant used when the plugin names nobody.
        const TAddressRead r = ReadAddress(c.Query, c.Parameters, c.Host, c.Served, "D");
        EXPECT_EQ(r.AskWho, c.AskWho);
        // For a page that must ask who the participant is, only AskWho is checked.
        if (c.AskWho && c.Host == THost::Page) continue;
        EXPECT_EQ(r.Args, c.Args);
        EXPECT_EQ(r.Stop, c.Stop);
        EXPECT_EQ(r.StudyFile, c.StudyFile);
        EXPECT_EQ(r.StudyName, c.StudyName);
        EXPECT_EQ(r.StudyText, c.StudyText);
        EXPECT_EQ(r.StudyGivenAsText, c.AsText);
        EXPECT_EQ(r.GivenDistanceMm, c.Distance);
        EXPECT_EQ(r.CalibrateCard, c.Card);
        EXPECT_EQ(r.CalibrateBlindSpot, c.BlindSpot);
    }
}

// What the address stands for goes through the page's own checks: the panel's ID becomes the
// participant, Prolific's before MTurk's, and what the desktop refuses is refused.
TEST(Address, GoesThroughThePagesChecks) {
    // Each case's options go through ParseOptions, so the program's own checks judge what the
    // address stood for.
    const struct {
        const char* Query;
        std::optional<std::string> Participant;
        std::string Refused;
    } cases[] = {
        {"?workerId=w&PROLIFIC_PID=p", "p", ""},
        {"?workerId=w", "w", ""},
        {"?participant=x&PROLIFIC_PID=p", "x", ""},
        {"?participant=P%07", {}, "the value of --participant contains a line break or control character"},
        {"?PROLIFIC_PID=", {}, "option --prolific-pid needs a non-empty value"},
        {"?participant=P&lang=fr", {}, "--lang takes ja or en, not 'fr'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query);
        const TAddressRead read = ReadAddress(c.Query, "", THost::Page);
        // argv[0] is the program's name. The pointers stay valid because read outlives the call.
        std::vector<const char*> argv{"PVelmar"};
        for (const std::string& a : read.Args) argv.push_back(a.c_str());
        // A refusal sets exit status 2, and the first line of Err reads "PVelmar: " followed by
        // the reason.
        const TParseResult r = ParseOptions(static_cast<int>(argv.size()), argv.data(), "PVelmar", "1", TRowsGoTo::Page);
        if (c.Refused.empty()) {
            EXPECT_FALSE(r.ExitStatus.has_value()) << r.Err;
            EXPECT_EQ(r.Options.Participant, c.Participant);
        } else {
            EXPECT_EQ(r.ExitStatus, 2);
            // Only Err's first line is compared.
            EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')), "PVelmar: " + c.Refused);
        }
    }
}

}  // namespace

// Every panel ID of the column table: the page reads it from the panel's key in the address, the
// plugin from its parameter (and from the address when the parameter is not given), and either
// way it becomes the program's option.
TEST(Address, EveryPanelIdOfTheTableIsReadFromItsKeyAndItsParameter) {
    // The page reads each panel ID from its address key, and the plugin from its Column parameter,
    // which beats the address. Without the parameter, the plugin falls back to the address. "v 1"
    // checks decoding: '+' in the address and %20 in the parameter both become a space.
    for (const TPanelId& p : kPanelIds) {
        const std::string option = std::string(p.Option) + "=v 1";
        const TAddressRead page = ReadAddress("?participant=P&" + std::string(p.AddressKey) + "=v+1", "", THost::Page);
        EXPECT_NE(std::find(page.Args.begin(), page.Args.end(), option), page.Args.end()) << p.AddressKey;
        const TAddressRead plugin =
            ReadAddress("?" + std::string(p.AddressKey) + "=address", std::string(p.Column) + "=v%201", THost::Plugin, false, "D");
        EXPECT_NE(std::find(plugin.Args.begin(), plugin.Args.end(), option), plugin.Args.end()) << p.Column;
        const TAddressRead fallback = ReadAddress("?" + std::string(p.AddressKey) + "=v+1", "", THost::Plugin, false, "D");
        EXPECT_NE(std::find(fallback.Args.begin(), fallback.Args.end(), option), fallback.Args.end()) << p.Column;
        // The page case always gives participant=P, so it never asks who.
        EXPECT_EQ(page.AskWho, false);
        // With only the address key, the plugin skips asking who only for panel IDs marked
        // NamesSubject.
        EXPECT_EQ(fallback.AskWho, !p.NamesSubject) << p.Column;
    }
}
