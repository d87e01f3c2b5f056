// Study files: what a usable one reads as, and the one line that says why another is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Study.h"

namespace {

const std::string kPlain = "trials = 8\nstarts = -40, -20, 20, 40\nseed = 1\n";

// One usable file and every field it must read as; an empty optional means the key is absent and
// must stay unset rather than take a default.
struct TGood {
    const char* Name;
    std::string Text;
    int Trials, Practice;
    std::vector<TStart> Starts;
    TOrder Order;
    std::optional<uint64_t> Seed;
    TFeedback Feedback;
    std::optional<int> BreakEvery;
};

// The cases cover the defaults for absent keys (no practice, shuffled order, lengths feedback, no
// breaks), comments, blank lines, tabs and spaces around '=' and commas, CR LF endings, a leading
// byte order mark, leading zeros, minus zero, and each range's extremes, including the largest
// 64-bit seed.
TEST(Study, UsableFilesReadAsWritten) {
    const std::vector<TStart> pixels = {{-40, false}, {-20, false}, {20, false}, {40, false}};
    // A start keeps its unit as written: "-30%" reads as {-30, true}, and no conversion to pixels
    // happens while reading.
    const std::vector<TStart> percent = {{-30, true}, {-15, true}, {15, true}, {30, true}};
    const TGood cases[] = {
        {"defaults", kPlain, 8, 0, pixels, TOrder::Shuffled, 1, TFeedback::Lengths, {}},
        {"every key, comments, blanks",
         "# pilot\n\n  trials=12\t\npractice = 3\nstarts = -30%,-15%, 15% ,30%\norder = shuffled\n"
         "   # indented comment\nseed = 18446744073709551615\nfeedback = none\nbreak_every = 4",
         12, 3, percent, TOrder::Shuffled, 18446744073709551615u, TFeedback::None, 4},
        {"CR LF and a byte order mark", "\xEF\xBB\xBFtrials = 4\r\nstarts = 20, -20\r\norder = fixed\r\n",
         4, 0, {{20, false}, {-20, false}}, TOrder::Fixed, {}, TFeedback::Lengths, {}},
        {"fixed with a seed kept, zero and minus zero", "order=fixed\nseed=7\ntrials=3\nstarts=5%,0%,-0%\n", 3, 0,
         {{5, true}, {0, true}, {0, true}}, TOrder::Fixed, 7, TFeedback::Lengths, {}},
        {"one start, extremes", "trials = 100000\nstarts = -100%\nseed = 0\npractice = 100000\nbreak_every = 1\n",
         100000, 100000, {{-100, true}}, TOrder::Shuffled, 0, TFeedback::Lengths, 1},
        {"shuffled without a seed", "trials = 2\nstarts = 20, -20\n", 2, 0, {{20, false}, {-20, false}},
         TOrder::Shuffled, {}, TFeedback::Lengths, {}},
        {"zero start and leading zeros", "trials = 02\nstarts = 0, 007\nseed = 00\norder = fixed\nfeedback = lengths\n",
         2, 0, {{0, false}, {7, false}}, TOrder::Fixed, 0, TFeedback::Lengths, {}},
    };
    for (const TGood& c : cases) {
        SCOPED_TRACE(c.Name);
        // The file name given only names the study and prefixes errors; the text itself is parsed
        // from memory.
        const TStudyRead r = ParseStudy(c.Text, "study.txt");
        ASSERT_TRUE(r.Study) << r.Error;
        // A usable study comes with an empty error, so callers can test either member.
        EXPECT_EQ(r.Error, "");
        const TStudy& s = *r.Study;
        // "study.txt" loses its extension to give the name.
        EXPECT_EQ(s.Name, "study");
        EXPECT_EQ(s.Trials, c.Trials);
        EXPECT_EQ(s.Practice, c.Practice);
        EXPECT_EQ(s.Starts, c.Starts);
        EXPECT_EQ(s.Order, c.Order);
        EXPECT_EQ(s.Seed, c.Seed);
        EXPECT_EQ(s.Feedback, c.Feedback);
        EXPECT_EQ(s.BreakEvery, c.BreakEvery);
    }
}

TEST(Study, RefusedFilesSayTheLineAndWhy) {
    const struct {
        std::string Text, Error;
    } cases[] = {
        {"# study\nstarts = -40, -20, 20, 40\ntrials = 10\nseed = 1\n",
         "study.txt:3: trials (10) is not a multiple of the 4 starts"},
        {"trials = 10\nstarts = -40, -20, 20, 40\nseed = 1\n",
         "study.txt:1: trials (10) is not a multiple of the 4 starts"},
        {kPlain + "colour = red\n", "study.txt:4: unknown key 'colour'"},
        {kPlain + "Trials = 8\n", "study.txt:4: unknown key 'Trials'"},
        {kPlain + "\n seed = 2\n", "study.txt:5: seed is given twice (first on line 3)"},
        {"trials 8\n", "study.txt:1: expected key = value, not 'trials 8'"},
        {"trials = 0\n", "study.txt:1: trials must be a whole number from 1 to 100000, not '0'"},
        {"trials = -4\n", "study.txt:1: trials must be a whole number from 1 to 100000, not '-4'"},
        {"trials = 100001\n", "study.txt:1: trials must be a whole number from 1 to 100000, not '100001'"},
        {"trials = 8.0\n", "study.txt:1: trials must be a whole number from 1 to 100000, not '8.0'"},
        {"trials = +8\n", "study.txt:1: trials must be a whole number from 1 to 100000, not '+8'"},
        {"trials = 99999999999999999999\n",
         "study.txt:1: trials must be a whole number from 1 to 100000, not '99999999999999999999'"},
        {"trials =\n", "study.txt:1: trials must be a whole number from 1 to 100000, not ''"},
        {"practice = -1\n", "study.txt:1: practice must be a whole number from 0 to 100000, not '-1'"},
        {"break_every = 0\n", "study.txt:1: break_every must be a whole number from 1 to 100000, not '0'"},
        {"seed = -1\n", "study.txt:1: seed must be a whole number from 0 to 18446744073709551615, not '-1'"},
        {"seed = 18446744073709551616\n",
         "study.txt:1: seed must be a whole number from 0 to 18446744073709551615, not '18446744073709551616'"},
        {"seed = 0x10\n", "study.txt:1: seed must be a whole number from 0 to 18446744073709551615, not '0x10'"},
        {"order = random\n", "study.txt:1: order must be shuffled or fixed, not 'random'"},
        {"order = Fixed\n", "study.txt:1: order must be shuffled or fixed, not 'Fixed'"},
        {"feedback = yes\r\n", "study.txt:1: feedback must be lengths or none, not 'yes'"},
        {"feedback = none\rx\n", "study.txt:1: feedback must be lengths or none, not 'none\\rx'"},
        {"starts =\n", "study.txt:1: starts is empty"},
        {"starts = 20,\n", "study.txt:1: a start must be whole pixels such as -20 or a percentage such as -15%, not ''"},
        {"starts = 20,,40\n", "study.txt:1: a start must be whole pixels such as -20 or a percentage such as -15%, not ''"},
        {"starts = 20 px\n",
         "study.txt:1: a start must be whole pixels such as -20 or a percentage such as -15%, not '20 px'"},
        {"starts = 12.5%\n",
         "study.txt:1: a start must be whole pixels such as -20 or a percentage such as -15%, not '12.5%'"},
        {"starts = 3000000000\n",
         "study.txt:1: a start must be whole pixels such as -20 or a percentage such as -15%, not '3000000000'"},
        {"starts = -101%\n", "study.txt:1: a start in percent must be from -100% to 100%, not -101%"},
        {"starts = 10%, 101%\n", "study.txt:1: a start in percent must be from -100% to 100%, not 101%"},
        {"\nstarts = -20, 10%\n", "study.txt:2: starts mixes pixels and percentages; give them all in one unit"},
        {"starts = 10%, -20\n", "study.txt:1: starts mixes pixels and percentages; give them all in one unit"},
        {"starts = 20\nseed = 1\n", "study.txt: the study gives no trials"},
        {"trials = 8\nseed = 1\n", "study.txt: the study gives no starts"},
        {"", "study.txt: the study gives no trials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TStudyRead r = ParseStudy(c.Text, "study.txt");
        // A refused file gives no study at all, not a partly filled one.
        EXPECT_FALSE(r.Study.has_value());
        EXPECT_EQ(r.Error, c.Error);
    }
}

// Only the last extension goes ("a.b.txt" gives "a.b"), a dot in a folder name is not an
// extension, and a leading dot alone (".hidden") is kept as the whole name.
TEST(Study, NameIsTheFileNameWithoutFolderOrExtension) {
    const struct {
        const char* FileName;
        const char* Name;
    } cases[] = {
        {"study.txt", "study"},       {"/data/lab/pilot 2.study", "pilot 2"}, {"dir.d/plain", "plain"},
        {"a.b.txt", "a.b"},           {".hidden", ".hidden"},                 {"noext", "noext"},
    };
    for (const auto& c : cases) {
        // The same text each time, so only the name can differ.
        const TStudyRead r = ParseStudy(kPlain, c.FileName);
        ASSERT_TRUE(r.Study) << r.Error;
        EXPECT_EQ(r.Study->Name, c.Name) << c.FileName;
    }
}

// Values from an independent python3 xor-and-multiply 64-bit digest, same offset basis and prime:
//   h = 0xcbf29ce484222325
//   for c in data: h = ((h ^ c) * 0x100000001b3) % 2**64
//   print('%016x' % h)
TEST(Study, DigestIsTheXorMultiplyHashOfTheBytesAsTheyAre) {
    // The digest is 16 lowercase hex digits. The empty input gives the offset basis unchanged, and
    // the CR LF copy of kPlain gives another digest, because the bytes are hashed before any
    // parsing.
    const struct {
        std::string Bytes, Digest;
    } cases[] = {
        {"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"},
        {kPlain, "91e1e69ce808100a"},
        {"trials = 8\r\nstarts = -40, -20, 20, 40\r\nseed = 1\r\n", "794f479f91cc2d41"},  // same study, other bytes
    };
    for (const auto& c : cases) EXPECT_EQ(StudyDigest(c.Bytes), c.Digest) << c.Bytes;
    // The study carries the digest of the text it was parsed from.
    EXPECT_EQ(ParseStudy(kPlain, "s.txt").Study->Digest, "91e1e69ce808100a");
}

TEST(Study, ReadFromAFileOrSayWhyNot) {
    // mkdtemp replaces the XXXXXX in place, hence dir.data(); a null return means no directory was
    // made.
    std::string dir = testing::TempDir() + "study.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/pilot.txt";
    // Binary mode keeps the CRs as written, so the digest below sees them.
    std::ofstream(path, std::ios::binary) << "trials = 8\r\nstarts = -40, -20, 20, 40\r\nseed = 1\r\n";
    TStudyRead r = ReadStudy(path);
    ASSERT_TRUE(r.Study) << r.Error;
    EXPECT_EQ(r.Study->Name, "pilot");
    EXPECT_EQ(r.Study->Digest, "794f479f91cc2d41");  // the CRs count: the bytes as on disk

    // Rewriting the same path truncates it; the error gives the path as passed, then the line.
    std::ofstream(path, std::ios::binary) << "trials = 8\nstarts = -40\nseed = 1\nx\n";
    r = ReadStudy(path);
    EXPECT_EQ(r.Error, path + ":4: expected key = value, not 'x'");

    r = ReadStudy(dir + "/missing.txt");
    EXPECT_FALSE(r.Study);
    // The reason comes from the system's error text after "cannot be read:".
    EXPECT_EQ(r.Error, dir + "/missing.txt: cannot be read: No such file or directory");

    // 1 MiB plus one byte of comment characters: the size alone refuses it, before any parsing.
    std::ofstream(path, std::ios::binary) << std::string((1 << 20) + 1, '#');
    EXPECT_EQ(ReadStudy(path).Error, path + ": is too large for a study file");

    // Named by mistake: refused at once, never waited on (a FIFO without a writer would block a
    // plain open for ever) and never read without end.
    const std::string fifo = dir + "/pipe.study";
    // A pipe with no writer, so a plain open would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadStudy(fifo).Error, fifo + ": is a named pipe (FIFO), not a regular file");
    EXPECT_EQ(ReadStudy(dir).Error, dir + ": is a folder, not a file");
    // A character device such as /dev/zero would read without end; it is refused by its type.
    EXPECT_EQ(ReadStudy("/dev/zero").Error, "/dev/zero: is a device, not a regular file");

    // The file's name is shown with its control characters escaped, as any text from outside.
    const std::string odd = dir + "/a\x1b[31m\nb.study";
    // trials = 0 forces an error, so the escaped name shows in the message.
    std::ofstream(odd, std::ios::binary) << "trials = 0\n";
    // ESC and newline become \x1b and \n, while printable characters such as '[' stay as they are.
    EXPECT_EQ(ReadStudy(odd).Error,
              dir + "/a\\x1b[31m\\nb.study:1: trials must be a whole number from 1 to 100000, not '0'");
    // remove_all also removes the pipe and the oddly named file.
    std::filesystem::remove_all(dir);
}

}  // namespace
