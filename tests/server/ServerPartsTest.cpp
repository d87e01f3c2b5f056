// The server's smaller parts: its command line, which studies it hosts, its tokens and its log line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "RequestHandler.h"
#include "RunToken.h"
#include "ServerOptions.h"
#include "Studies.h"

namespace fs = std::filesystem;

namespace {

using TKind = TServerCommand::TKind;

// Each command line must yield the expected kind. For Bad, Error must contain the listed part and
// fit on one line. Options accept their value after a space or after '='.
TEST(ServerOptions, CommandLinesAreTakenOrRefusedWithOneLine) {
    struct TCase {
        std::vector<std::string> Args;
        TKind Kind;
        std::string Error;  // for Bad: a part of it
    };
    // --db takes sqlite: with a non-empty path, or a postgres or postgresql address. --listen
    // needs host:port with a port from 0 to 65535 in plain digits, and an IPv6 host in brackets.
    // An option given twice, or one the command does not take, is refused.
    const std::vector<TCase> cases = {
        {{"run", "--db", "sqlite:rows.db", "--studies", "s", "--listen", "127.0.0.1:8080"}, TKind::Run, ""},
        {{"run", "--db=postgresql:///x?host=/tmp", "--studies=s", "--listen=[::1]:0"}, TKind::Run, ""},
        {{"export", "--db", "postgres://u@h/d"}, TKind::Export, ""},
        {{"export", "--db", "sqlite:r", "--study", "demo", "--out", "o.csv"}, TKind::Export, ""},
        {{"--help"}, TKind::Help, ""},
        {{"run", "-h"}, TKind::Help, ""},
        {{"--version"}, TKind::Version, ""},
        {{}, TKind::Bad, "no command"},
        {{"serve"}, TKind::Bad, "unknown command \"serve\""},
        {{"run", "--studies", "s", "--listen", "h:1"}, TKind::Bad, "run needs --db"},
        {{"run", "--db", "sqlite:r", "--listen", "h:1"}, TKind::Bad, "run needs --studies"},
        {{"run", "--db", "sqlite:r", "--studies", "s"}, TKind::Bad, "run needs --listen"},
        {{"run", "--db", "mysql://x", "--studies", "s", "--listen", "h:1"}, TKind::Bad, "--db must be"},
        {{"run", "--db", "sqlite:", "--studies", "s", "--listen", "h:1"}, TKind::Bad, "--db must be"},
        {{"run", "--db", "sqlite:r", "--studies", "s", "--listen", "8080"}, TKind::Bad, "--listen must be"},
        {{"run", "--db", "sqlite:r", "--studies", "s", "--listen", "h:65536"}, TKind::Bad, "--listen must be"},
        {{"run", "--db", "sqlite:r", "--studies", "s", "--listen", "h:+80"}, TKind::Bad, "--listen must be"},
        {{"run", "--db", "sqlite:r", "--studies", "s", "--listen", "::1:80"}, TKind::Bad, "--listen must be"},
        {{"run", "--db", "sqlite:r", "--studies", "s", "--listen", "h:1", "--db", "sqlite:q"}, TKind::Bad, "twice"},
        {{"run", "--db", "sqlite:r", "--studies", "s", "--listen", "h:1", "--study", "x"}, TKind::Bad, "no option --study"},
        {{"export", "--db", "sqlite:r", "--listen", "h:1"}, TKind::Bad, "no option --listen"},
        {{"export", "--db", "sqlite:r", "--study", "../x"}, TKind::Bad, "--study must be"},
        {{"export", "--db"}, TKind::Bad, "--db needs a value"},
        {{"export", "--db", "sqlite:r", "extra"}, TKind::Bad, "unexpected argument"},
    };
    for (const TCase& c : cases) {
        std::string line;
        for (const std::string& a : c.Args) line += a + " ";
        SCOPED_TRACE(line);
        const TServerCommand command = ParseServerCommand(c.Args);
        EXPECT_EQ(command.Kind, c.Kind) << command.Error;
        if (c.Kind == TKind::Bad) {
            // Only a part is matched, so the message may say more than the part.
            EXPECT_NE(command.Error.find(c.Error), std::string::npos) << command.Error;
            EXPECT_EQ(command.Error.find('\n'), std::string::npos);
        }
    }
    // The brackets are stripped from the IPv6 host, and port 0 is kept as given.
    const TServerCommand run =
        ParseServerCommand({"run", "--db=sqlite:r", "--studies=s", "--listen=[::1]:0", "--export-token-file", "t"});
    EXPECT_EQ(run.Host, "::1");
    EXPECT_EQ(run.Port, 0);
    EXPECT_EQ(run.ExportTokenFile, "t");
    // The database address may hold a password: a refusal never repeats it.
    EXPECT_EQ(ParseServerCommand({"run", "--db", "mysql://u:pw@h/d", "--studies", "s", "--listen", "h:1"})
                  .Error.find("pw"),
              std::string::npos);
}

// A .study file is hosted under its name without the extension, if that name is plain, at most 64
// characters and not taken by the server's own paths, such as jspsych-pvelmar or export. Files
// that do not end in .study are left out.
TEST(HostedStudies, OnlyReadableStudiesWithPlainNamesAreHostedAndEveryOtherIsSaid) {
    char name[] = "/tmp/pvelmar-studies-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    const std::string good = "trials = 2\nstarts = -20\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"demo.study", good},
        {"A_b-9.study", good},
        {std::string(64, 'x') + ".study", good},
        {std::string(65, 'y') + ".study", good},
        {"two words.study", good},
        {"jspsych-pvelmar.study", good},
        {"export.study", good},
        {"broken.study", "trials = many\n"},
        {"notes.txt", good},
        {".study", good},
    };
    // Writes each fixture. folder.study is a folder with the extension, and it must be refused
    // rather than read.
    for (const auto& [file, text] : files) std::ofstream(dir / file) << text;
    fs::create_directory(dir / "folder.study");
    const THostedStudies hosted = LoadStudies(dir.string());
    EXPECT_EQ(hosted.Error, "");
    std::set<std::string> names;
    for (const auto& [n, study] : hosted.ByName) names.insert(n);
    EXPECT_EQ(names, (std::set<std::string>{"demo", "A_b-9", std::string(64, 'x')}));
    EXPECT_EQ(hosted.ByName.at("demo").Text, good);
    // MaxRows is the study's trials plus kRowMargin, here 2 + kRowMargin.
    EXPECT_EQ(hosted.ByName.at("demo").MaxRows, 2 + kRowMargin);
    // Six refusal lines in all. The loop checks that each of the five named entries appears in one
    // of them.
    ASSERT_EQ(hosted.Refused.size(), 6u);
    for (const char* file : {"two words.study", "jspsych-pvelmar.study", "export.study", "broken.study",
                             "folder.study"}) {
        bool said = false;
        for (const std::string& line : hosted.Refused) said = said || line.find(file) != std::string::npos;
        EXPECT_TRUE(said) << file;
    }
    // A missing studies folder sets Error rather than giving an empty list of studies.
    EXPECT_NE(LoadStudies((dir / "nosuch").string()).Error, "");
    fs::remove_all(dir);
}

TEST(RunTokens, TokensAre128RandomBitsInHexAndOnlySuchReachTheDatabase) {
    std::set<std::string> seen;
    // 1000 new tokens must each pass the check and all differ from one another.
    for (int i = 0; i < 1000; ++i) {
        const std::string token = NewRunToken();
        EXPECT_TRUE(LooksLikeRunToken(token)) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 1000u);
    // Only exactly 32 lowercase hex digits pass. 31 or 33 digits, capitals, a 'g' or SQL text
    // fail. The SQL text is padded to 32 characters, so its characters alone make it fail.
    for (const char* text : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                             "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcdeg",
                             "' OR 1=1; --                    "}) {
        EXPECT_FALSE(LooksLikeRunToken(text)) << text;
    }
    // Pins TokenHash to one fixed lowercase hex output for a known input, so stored hashes keep
    // matching the tokens they came from.
    EXPECT_EQ(TokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(RunTokens, SecretsAreEqualOnlyWhenEveryByteIs) {
    // Equal only in full: empty, a prefix, an extension, a changed case or a different last byte
    // are all unequal.
    EXPECT_TRUE(SameSecret("export-token-1234", "export-token-1234"));
    for (const char* other : {"", "export-token-123", "export-token-12345", "Export-token-1234", "export-token-1235"}) {
        EXPECT_FALSE(SameSecret(other, "export-token-1234")) << other;
    }
}

TEST(RefusalLine, SaysMethodPathPeerStatusAndReasonOnOneLineWithControlCharactersShown) {
    // The fixed form is "pvelmar-server: refused <method> <path> from <peer>: <status> <reason>".
    EXPECT_EQ(RefusalLine("POST", "/demo/rows", "127.0.0.1", 403, "no run token"),
              "pvelmar-server: refused POST /demo/rows from 127.0.0.1: 403 no run token");
    // Line breaks, CR and ESC in the path or the reason must not reach the line. A 500-character
    // reason is cut short, so the whole line stays under 500 bytes.
    const std::string line = RefusalLine("GET", "/a\nb\r\x1b[31m", "::1", 404, std::string(500, 'r') + "\n");
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos);
    EXPECT_LT(line.size(), 500u);
}

}  // namespace
