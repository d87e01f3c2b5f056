/*
 * Checks CsvField on single values. A value is expected to be quoted only when it holds a comma,
 * quote, CR or LF, or begins or ends with a blank, with inner quotes doubled. Empty, Japanese and
 * formula-like values are expected unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "Csv.h"

namespace {

TEST(Csv, QuotesOnlyWhatAReaderWouldMisreadAndKeepsTheValue) {
    const struct {
        std::string Value;
        std::string Field;
    } cases[] = {
        {"P01", "P01"},
        {"", ""},
        {"山田太郎", "山田太郎"},
        {"=1+2", "=1+2"},
        {"a b", "a b"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"a\nb", "\"a\nb\""},
        {"a\rb", "\"a\rb\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"\ttab", "\"\ttab\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(CsvField(c.Value), c.Field);
    }
}

}  // namespace
