// A report never overwrites: a set of names already there is numbered as a whole.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "OutputNames.h"
#include "ReportArguments.h"

namespace {

// The number belongs to the whole set, not to each file. If any one name of a set is taken, even
// just one page, the summary and every page move together to the next number at which all of them
// are free. A taken "pvelmar-2-P1.html" pushes the set on to 3.
TEST(OutputNames, ATakenNameNumbersTheWholeSet) {
    const struct {
        const char* Name;
        std::set<std::string> Taken;
        std::string Summary;
        std::vector<std::string> Pages;
    } cases[] = {
        {"empty folder", {}, "pvelmar-summary.csv", {"pvelmar-P1.html", "pvelmar-P2-session-3.html"}},
        {"a summary there", {"pvelmar-summary.csv"}, "pvelmar-2-summary.csv",
         {"pvelmar-2-P1.html", "pvelmar-2-P2-session-3.html"}},
        {"only one page there", {"pvelmar-P2-session-3.html"}, "pvelmar-2-summary.csv",
         {"pvelmar-2-P1.html", "pvelmar-2-P2-session-3.html"}},
        {"the second set there too", {"pvelmar-summary.csv", "pvelmar-2-P1.html"}, "pvelmar-3-summary.csv",
         {"pvelmar-3-P1.html", "pvelmar-3-P2-session-3.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Which names are taken is learned from the callback, here a lookup in the case's set.
        const TOutputNames names = ChooseOutputNames({"P1", "P2-session-3"},
                                                     [&](const std::string& n) { return c.Taken.contains(n); });
        EXPECT_EQ(names.Summary, c.Summary);
        EXPECT_EQ(names.Pages, c.Pages);
    }
}

TEST(OutputNames, IdsBecomeSafeFileNamesAndStayApart) {
    // A session of "NA" is left out of the stem. Spaces, slashes and dots become underscores, so
    // "P 0/7" gives "P_0_7" and ".." gives "__", while letters outside ASCII are kept as they are.
    EXPECT_EQ(PageStem("P07", "NA"), "P07");
    EXPECT_EQ(PageStem("P 0/7", "a.b"), "P_0_7-session-a_b");
    EXPECT_EQ(PageStem("被験者1", "2"), "被験者1-session-2");
    EXPECT_EQ(PageStem("..", "NA"), "__");
    // Two pages with the same stem do not share a name: the second gets "-2" before ".html".
    const TOutputNames names = ChooseOutputNames({"P_1", "P_1"}, [](const std::string&) { return false; });
    EXPECT_EQ(names.Pages, (std::vector<std::string>{"pvelmar-P_1.html", "pvelmar-P_1-2.html"}));
}

// "--out" takes its folder either as the next argument or after "=". Anything after "--" is a
// file, even "--out".
TEST(ReportArguments, FilesAndTheOutputFolder) {
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Files;
        std::string Out, Error;
    } cases[] = {
        {{"a.csv", "b.csv"}, {"a.csv", "b.csv"}, "", ""},
        {{"a.csv", "--out", "d"}, {"a.csv"}, "d", ""},
        {{"--out=d", "a.csv"}, {"a.csv"}, "d", ""},
        {{"--", "--out"}, {"--out"}, "", ""},
        {{}, {}, "", "no data file given"},
        {{"a.csv", "--out"}, {"a.csv"}, "", "--out needs a folder"},
        {{"a.csv", "--out", "d", "--out", "e"}, {"a.csv"}, "d", "--out is given twice"},
        {{"a.csv", "--bars"}, {"a.csv"}, "", "unknown option --bars"},
    };
    for (const auto& c : cases) {
        const TReportArguments a = ParseReportArguments(c.Args);
        EXPECT_EQ(a.Error, c.Error);
        // Files and folder are compared only for the cases that parse without an error.
        if (c.Error.empty()) {
            EXPECT_EQ(a.Files, c.Files);
            EXPECT_EQ(a.Out.value_or(""), c.Out);
        }
    }
}

}  // namespace
