// The language of the texts the subject sees, and its two-letter code as the command line, the
// start dialog's memory and the data file's rows write it.
#pragma once

#include <optional>
#include <string_view>

enum class TLanguage { Japanese, English };

constexpr std::string_view LanguageCode(TLanguage Language) {
    return Language == TLanguage::English ? "en" : "ja";
}

// The language a code names; nothing for any other text (codes are lower case, as written).
constexpr std::optional<TLanguage> ParseLanguage(std::string_view Code) {
    if (Code == "ja") return TLanguage::Japanese;
    if (Code == "en") return TLanguage::English;
    return std::nullopt;
}
