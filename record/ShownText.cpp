#include "ShownText.h"

#include <cstdint>
#include <cstdio>

namespace {

// Code points a terminal acts on rather than shows, or that make the line read otherwise than
// it is stored: C1 controls (a UTF-8 terminal takes U+009B as the start of a command), the line
// and paragraph separators and the bidirectional embeddings, overrides and isolates.
bool Hidden(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::string& Out, const char* Format, unsigned Value) {
    char text[16];
    std::snprintf(text, sizeof text, Format, Value);
    Out += text;
}

}  // namespace

size_t Utf8At(std::string_view s, char32_t& CodePoint) {
    if (s.empty()) return 0;
    const auto lead = static_cast<unsigned char>(s[0]);
    size_t more;
    char32_t least;
    if (lead < 0x80) {
        CodePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        more = 1, CodePoint = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, CodePoint = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, CodePoint = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (s.size() <= more) return 0;
    for (size_t k = 1; k <= more; ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        if ((c & 0xC0) != 0x80) return 0;
        CodePoint = (CodePoint << 6) | (c & 0x3F);
    }
    if (CodePoint < least || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) return 0;
    return more + 1;
}

std::string ShownText(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    while (!Text.empty()) {
        char32_t c = 0;
        const size_t length = Utf8At(Text, c);
        if (length == 0) {
            AppendHex(out, "\\x%02x", static_cast<unsigned char>(Text[0]));
            Text.remove_prefix(1);
            continue;
        }
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) AppendHex(out, "\\x%02x", static_cast<unsigned>(c));
        else if (Hidden(c)) AppendHex(out, "\\u%04x", static_cast<unsigned>(c));
        else out.append(Text.substr(0, length));
        Text.remove_prefix(length);
    }
    return out;
}

std::string QuotedText(std::string_view Text) {
    // Appended rather than "'" + ShownText(Text) + "'": GCC 12's optimiser warns (-Wrestrict) about
    // an overlap that cannot happen in the insert at the front that the operator does.
    std::string quoted(1, '\'');
    quoted += ShownText(Text);
    quoted += '\'';
    return quoted;
}
