// Text from outside as it is echoed in a message: nothing a terminal would act on gets through.
#include <gtest/gtest.h>

#include <string>

#include "ShownText.h"

namespace {

TEST(ShownText, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
    const struct {
        std::string Text, Shown;
    } cases[] = {
        {"HDMI-1", "HDMI-1"},
        {"", ""},
        {"/data/trials 1.csv", "/data/trials 1.csv"},
        {"被験者 01", "被験者 01"},  // Japanese stays readable
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b" "31m", "\\u009b31m"},               // C1 CSI as UTF-8
        {"\x9b" "31m", "\\x9b31m"},                     // C1 CSI as a lone byte: not UTF-8
        {"ab\xe2\x80\xae" "cd", "ab\\u202ecd"},        // a right-to-left override
        {"line\xe2\x80\xa8next", "line\\u2028next"},
        {"\xc0\xaf", "\\xc0\\xaf"},                     // an overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},            // a surrogate
        {"cut \xe3\x81", "cut \\xe3\\x81"},             // a sequence cut short
        {"C:\\x1b", "C:\\\\x1b"},                       // a backslash is doubled: never read as an escape
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText(c.Text), c.Shown) << c.Shown;
}

}  // namespace
