// The language codes the command line, the settings file and the data file's rows share.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "Language.h"

namespace {

TEST(Language, EachLanguageReadsBackFromItsCodeAndNothingElseIsALanguage) {
    const struct {
        TLanguage Language;
        std::string_view Code;
    } known[] = {{TLanguage::Japanese, "ja"}, {TLanguage::English, "en"}};
    for (const auto& k : known) {
        EXPECT_EQ(LanguageCode(k.Language), k.Code);
        EXPECT_EQ(ParseLanguage(k.Code), k.Language) << k.Code;
    }
    for (const std::string_view other : {"", "EN", "Ja", "en ", " ja", "jp", "english", "e", "en\n", "de"})
        EXPECT_EQ(ParseLanguage(other), std::nullopt) << "'" << other << "'";
}

}  // namespace
