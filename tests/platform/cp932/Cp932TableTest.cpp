// The desktop's code page 932 converter against the table from glibc's iconv; the browser's runs
// over the same table in tests/web/cp932.test.mjs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Cp932.h"
#include "Cp932Table.h"

namespace {

using cp932_table::Converters;
using cp932_table::Differences;

std::vector<std::string> OfTheTable(const Converters& Convert) {
    std::ifstream table(PVELMAR_CP932_TABLE);
    if (!table) throw std::runtime_error("cannot read " PVELMAR_CP932_TABLE);
    return Differences(table, Convert);
}

std::string Listed(const std::vector<std::string>& Lines) {
    std::string s = std::to_string(Lines.size()) + " differences";
    for (size_t i = 0; i < std::min<size_t>(Lines.size(), 40); ++i) s += "\n  " + Lines[i];
    return s;
}

const Converters kDesktop{Cp932::ToUtf8, Cp932::FromUtf8};

TEST(Cp932Table, TheDesktopConverterHoldsToTheTable) {
    const std::vector<std::string> found = OfTheTable(kDesktop);
    EXPECT_TRUE(found.empty()) << Listed(found);
}

// The comparison finds the faults a converter of its own could have: the desktop's with the faults
// below put in (each on inputs of its own, so that they do not hide each other) is reported for
// each of them, and for nothing else.
TEST(Cp932Table, EachFaultOfAConverterIsReported) {
    const struct {
        const char* Fault;
        bool Decoding;
        std::string From, To, Reported;
    } faults[] = {
        {"0x80 taken for U+0080", true, "\x80", "\xC2\x80", "decoding 80: U+0080 where the table has U+FFFD"},
        {"a lead byte swallowing a trail byte that forms no pair with it", true, "\x85\xA1", "\xEF\xBF\xBD",
         "decoding 85A1: U+FFFD where the table has U+FFFD U+FF61"},
        {"a character cut off at a NUL byte", true, std::string(1, '\0'), "",
         "decoding 00: nothing where the table has U+0000"},
        {"the fullwidth reverse solidus taken for the ASCII one", true, "\x81\x5F", "\\",
         "decoding 815F: U+005C where the table has U+FF3C"},
        {"a character the code page holds under its look-alike's code", false, "\xC2\xA5", "?",
         "encoding U+00A5: 3F where the table has 5C"},
        {"the later of two codes for one character", false, "\xE2\x89\x92", "\x87\x90",
         "encoding U+2252: 8790 where the table has 81E0"},
        {"a tag character kept", false, "\xF3\xA0\x80\x81", "?", "encoding U+E0001: 3F where the table has nothing"},
        {"a character outside the code page given a code", false, "\xF0\x9F\x98\x80", "\x81\x48",
         "encoding U+1F600: 8148 where the table has 3F (not in the code page)"},
    };
    // A decoding fault on exactly its bytes; an encoding fault wherever its character stands,
    // alone or among others.
    const Converters faulty{
        [&](std::string_view Bytes) {
            for (const auto& f : faults)
                if (f.Decoding && Bytes == f.From) return f.To;
            return Cp932::ToUtf8(Bytes);
        },
        [&](std::string_view Utf8) {
            std::string out;
            size_t plain = 0;
            for (size_t i = 0; i < Utf8.size(); ++i)
                for (const auto& f : faults)
                    if (!f.Decoding && Utf8.substr(i, f.From.size()) == f.From) {
                        out += Cp932::FromUtf8(Utf8.substr(plain, i - plain)) + f.To;
                        i += f.From.size() - 1;
                        plain = i + 1;
                        break;
                    }
            return out + Cp932::FromUtf8(Utf8.substr(plain));
        }};
    const std::vector<std::string> found = OfTheTable(faulty);
    for (const auto& f : faults)
        EXPECT_NE(std::find(found.begin(), found.end(), f.Reported), found.end()) << f.Fault << ": " << Listed(found);
    EXPECT_EQ(found.size(), std::size(faults)) << "more than the faults put in: " << Listed(found);
}

TEST(Cp932Table, ATableItCannotReadIsRefused) {
    for (const char* table : {"", "# only a comment\n", "8140 U+3000 ?\n", "814 U+3000 =\n",
                              "8140 3000 =\n", "8140 U+D800 =\n", "- U+3000 =\n", "8140 U+3000\n"}) {
        SCOPED_TRACE(table);
        std::istringstream in(table);
        EXPECT_THROW(Differences(in, kDesktop), std::runtime_error);
    }
}

}  // namespace
