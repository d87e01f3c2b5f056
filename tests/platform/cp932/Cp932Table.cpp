/*
 * Reads a text table of code page 932 mappings into two maps and holds a pair of converters
 * against it, returning one message for each mismatch. Read parses each line, refuses any line it
 * cannot read, and fills Decoded and Encoded according to the line's direction. Differences then
 * decodes every single byte and every two-byte pair, encodes every code point the table lists, and
 * sweeps all other code points, which must each become "?". Hex and CodePoints format both sides
 * of each message.
 */
#include "Cp932Table.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace cp932_table {
namespace {

// Picks one to four bytes by range. For example, U+3000 takes the third branch and gives E3 80 80.
// Callers pass only values below 0x110000, either checked by Read or bounded by the sweep.
std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// Writes two uppercase digits per byte with no separator, so bytes 81 40 give "8140". Empty input
// gives "nothing", which reads naturally in "where the table has nothing".
std::string Hex(std::string_view Bytes) {
    if (Bytes.empty()) return "nothing";
    std::string s;
    char b[3];
    for (const char c : Bytes) {
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
        s += b;
    }
    return s;
}

// UTF-8 as its code points, for the messages; what is not UTF-8 shows as bytes.
std::string CodePoints(std::string_view Text) {
    // Uses the same "nothing" as Hex, so an empty result on either side of a message reads the
    // same way.
    if (Text.empty()) return "nothing";
    std::string s;
    // Sixteen characters fit the longest output, "U+1FFFFF" or "byte XX", plus the terminator.
    char b[16];
    for (size_t i = 0; i < Text.size();) {
        const auto lead = static_cast<unsigned char>(Text[i]);
        // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
        // is 4. Any other lead byte, such as a stray trail byte, gives 0 and is shown as a byte.
        const size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
        // A sequence that runs past the end, or has a trail byte not of the form 10xxxxxx, shows
        // only its lead byte, and scanning resumes at the next byte. For example, a trailing E3 81
        // has n = 3 with only 2 bytes left, so it prints "byte E3", then "byte 81".
        bool whole = n != 0 && i + n <= Text.size();
        for (size_t k = 1; whole && k < n; ++k) {
            const auto t = static_cast<unsigned char>(Text[i + k]);
            whole = (t & 0xC0) == 0x80;
            c = c << 6 | (t & 0x3F);
        }
        if (!s.empty()) s += ' ';
        if (whole) {
            std::snprintf(b, sizeof b, "U+%04X", static_cast<unsigned>(c));
            i += n;
        } else {
            std::snprintf(b, sizeof b, "byte %02X", lead);
            i += 1;
        }
        s += b;
    }
    return s;
}

// A line marked "=" goes into both maps, "<" into Decoded only, and ">" into Encoded only. A later
// line with the same key overwrites an earlier one.
struct Table {
    std::map<std::string, std::string> Decoded;  // bytes -> UTF-8
    std::map<char32_t, std::string> Encoded;     // code point -> bytes
};

Table Read(std::istream& In) {
    Table t;
    std::string line;
    // Blank and comment lines still count, so the number in an error message matches the line's
    // place in the stream.
    for (int number = 1; std::getline(In, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string code, point, way;
        // Expects three fields: hex bytes or "-", a code point written "U+hex", and a direction.
        // If any of the three is missing, extracting the direction fails and fields tests false.
        fields >> code >> point >> way;
        std::string bytes;
        bool good = fields && point.size() > 2 && point.compare(0, 2, "U+") == 0 &&
                    (way == "=" || way == "<" || way == ">") && (code == "-" || code.size() % 2 == 0);
        // Takes two hex digits per byte, so "8140" becomes bytes 0x81 and 0x40. For "-", bytes
        // stays empty.
        for (size_t i = 0; good && code != "-" && i < code.size(); i += 2) {
            unsigned byte = 0;
            good = std::sscanf(code.c_str() + i, "%2X", &byte) == 1;
            bytes += static_cast<char>(byte);
        }
        unsigned long value = 0;
        if (good) {
            try {
                size_t used = 0;
                // stoul throws when there are no digits. The check on used refuses trailing
                // non-hex characters, so "U+30G0" stops at G and is rejected.
                value = std::stoul(point.substr(2), &used, 16);
                good = used == point.size() - 2 && value < 0x110000 && (value < 0xD800 || value > 0xDFFF);
            } catch (const std::exception&) {
                good = false;
            }
        }
        // A "-" has no bytes to decode from, so it is only allowed on an encode-only line. Such a
        // line means the code point encodes to nothing.
        if (!good || (code == "-" && way != ">"))
            throw std::runtime_error("code page 932 table, line " + std::to_string(number) + ": " + line);
        const auto c = static_cast<char32_t>(value);
        if (way != ">") t.Decoded[bytes] = Utf8(c);
        if (way != "<") t.Encoded[c] = bytes;
    }
    // A table with no entries in either direction is refused, so a blank or comment-only input
    // cannot pass as a table.
    if (t.Decoded.empty() || t.Encoded.empty()) throw std::runtime_error("code page 932 table: empty");
    return t;
}

}  // namespace

std::vector<std::string> Differences(std::istream& In, const Converters& Convert) {
    const Table t = Read(In);
    std::vector<std::string> found;
    const auto differ = [&](const char* way, const std::string& from, const std::string& got,
                            const std::string& want) {
        found.push_back(std::string(way) + " " + from + ": " + got + " where the table has " + want);
    };

    // Every byte alone, then every pair of bytes: a pair the table lists is one character, any
    // other pair is its two bytes, each as it decodes alone.
    std::string alone[256];
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const auto it = t.Decoded.find(byte);
        // A byte the table does not list alone is expected to decode to U+FFFD.
        alone[b] = it != t.Decoded.end() ? it->second : Utf8(0xFFFD);
        const std::string got = Convert.ToUtf8(byte);
        if (got != alone[b]) differ("decoding", Hex(byte), CodePoints(got), CodePoints(alone[b]));
    }
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second) {
            const std::string pair{static_cast<char>(first), static_cast<char>(second)};
            const auto it = t.Decoded.find(pair);
            // An unlisted pair, such as 85 A1, is wanted as U+FFFD (for 85 alone) followed by
            // whatever A1 decodes to alone.
            const std::string want = it != t.Decoded.end() ? it->second : alone[first] + alone[second];
            const std::string got = Convert.ToUtf8(pair);
            if (got != want) differ("decoding", Hex(pair), CodePoints(got), CodePoints(want));
        }

    // Every code point the table lists alone; the others, which all become "?", a few at a time
    // and alone only where a block is not all "?". glibc's iconv takes longer over each character
    // it refuses the longer the text after it, so the blocks are short.
    for (const auto& [c, bytes] : t.Encoded) {
        // Each listed code point must encode to exactly its bytes, and to an empty string for a
        // "-" line.
        const std::string got = Convert.FromUtf8(Utf8(c));
        if (got != bytes) differ("encoding", CodePoints(Utf8(c)), Hex(got), Hex(bytes));
    }
    constexpr char32_t kBlock = 16;
    // Sweeps 0x110000 / 16 = 69632 blocks. The unlisted, non-surrogate code points of a block are
    // encoded together. If the result is exactly one "?" each, the block passes. Otherwise each
    // one is encoded alone to name the culprit. A block with nothing unlisted reports nothing.
    for (char32_t start = 0; start < 0x110000; start += kBlock) {
        std::string block;
        size_t count = 0;
        for (char32_t c = start; c < start + kBlock; ++c)
            if ((c < 0xD800 || c > 0xDFFF) && !t.Encoded.count(c)) {
                block += Utf8(c);
                ++count;
            }
        if (Convert.FromUtf8(block) == std::string(count, '?')) continue;
        for (char32_t c = start; c < start + kBlock; ++c) {
            if ((c >= 0xD800 && c <= 0xDFFF) || t.Encoded.count(c)) continue;
            const std::string got = Convert.FromUtf8(Utf8(c));
            // The expected side is shown as 3F with a note, because Encoded has no bytes to print
            // for these code points.
            if (got != "?") differ("encoding", CodePoints(Utf8(c)), Hex(got), "3F (not in the code page)");
        }
    }
    return found;
}

}  // namespace cp932_table
