/*
 * Writes one value as a CSV field, quoting only when a comma, quote, CR, LF or an edge space or
 * tab needs it.
 */
#include "Csv.h"

std::string CsvField(std::string_view Value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const bool quote = Value.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!Value.empty() && (blank(Value.front()) || blank(Value.back())));
    if (!quote) return std::string(Value);
    std::string out;
    out.reserve(Value.size() + 2);
    out += '"';
    for (const char c : Value) {
        // Each quote is doubled before it is copied, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}
