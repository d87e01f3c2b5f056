// Code page 932 in the browser, held to the same table as the desktop's (glibc's iconv): the
// double-byte codes come from the page's own Shift_JIS decoder, which is Windows' code page 932,
// read once on first use into a table of each direction.
#include "Cp932.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

// clang-format off
EM_JS(void, Cp932Tables, (), {
    if (Module.cp932) return;
    const decoded = new Map();  // lead * 256 + trail -> character
    const encoded = new Map();  // character -> bytes
    // Every lead byte with every trail byte, each pair on a line of its own, through the decoder
    // at once: a pair that is no character comes out as U+FFFD, with its trail byte when that is
    // ASCII.
    const codes = [];
    for (let lead = 0x81; lead <= 0xFC; lead = lead === 0x9F ? 0xE0 : lead + 1)
        for (let trail = 0x40; trail <= 0xFC; ++trail)
            if (trail !== 0x7F) codes.push(lead * 256 + trail);
    const pairs = new Uint8Array(codes.length * 3);
    codes.forEach(function(code, i) { pairs.set([code >> 8, code & 0xFF, 0x0A], i * 3); });
    const lines = new TextDecoder('shift_jis').decode(pairs).split('\n');
    codes.forEach(function(code, i) {
        if (lines[i].length === 1 && lines[i] !== '\uFFFD') decoded.set(code, lines[i]);
    });
    // Where two codes give one character, the first wins, except that the NEC-selected IBM rows
    // (lead bytes 0xED, 0xEE) yield to the IBM rows, as Windows does.
    for (const preferOthers of [true, false]) {
        decoded.forEach(function(ch, code) {
            const lead = code >> 8;
            if (preferOthers !== (lead === 0xED || lead === 0xEE) && !encoded.has(ch)) encoded.set(ch, [lead, code & 0xFF]);
        });
    }
    for (let b = 0xA1; b <= 0xDF; ++b) encoded.set(String.fromCharCode(0xFF61 + b - 0xA1), [b]);
    // Characters without a code of their own go out under their look-alike's, as the desktop's
    // converter writes them: the yen sign as the backslash's byte, the overline as the tilde's,
    // and the JIS forms of the dash, the double bar, the minus, the wave dash and the cent, pound
    // and not signs as the code page's own forms of them.
    const lookAlikes = [[0xA2, 0x81, 0x91], [0xA3, 0x81, 0x92], [0xA5, 0x5C], [0xAC, 0x81, 0xCA],
                        [0x2014, 0x81, 0x5C], [0x2016, 0x81, 0x61], [0x203E, 0x7E], [0x2212, 0x81, 0x7C],
                        [0x301C, 0x81, 0x60]];
    for (const alike of lookAlikes) encoded.set(String.fromCodePoint(alike[0]), alike.slice(1));
    Module.cp932 = { decoded: decoded, encoded: encoded };
});

// A byte that forms no character with the next one is U+FFFD alone, and the next byte is read
// afresh, as on the desktop.
EM_JS(char*, Cp932ToUtf8, (const char* bytes, int size, int* outSize), {
    const decoded = Module.cp932.decoded;
    const parts = [];
    for (let i = bytes; i < bytes + size; ++i) {
        const b = HEAPU8[i];
        if (b < 0x80) {
            parts.push(String.fromCharCode(b));
        } else if (b >= 0xA1 && b <= 0xDF) {
            parts.push(String.fromCharCode(0xFF61 + b - 0xA1));
        } else {
            const ch = i + 1 < bytes + size ? decoded.get(b * 256 + HEAPU8[i + 1]) : undefined;
            if (ch !== undefined) ++i;
            parts.push(ch === undefined ? '\uFFFD' : ch);
        }
    }
    const text = parts.join("");
    const length = lengthBytesUTF8(text);
    const out = _malloc(length + 1);
    stringToUTF8(text, out, length + 1);
    HEAP32[outSize >> 2] = length;
    return out;
});

// The tag characters (U+E0000 to U+E007F) are invisible and go out as nothing, as on the desktop.
EM_JS(char*, Utf8ToCp932, (const char* utf8, int size, int* outSize), {
    const encoded = Module.cp932.encoded;
    const text = new TextDecoder('utf-8').decode(HEAPU8.subarray(utf8, utf8 + size));
    const bytes = [];
    for (const ch of text) {
        const c = ch.codePointAt(0);
        if (c < 0x80) bytes.push(c);
        else if (c < 0xE0000 || c > 0xE007F) Array.prototype.push.apply(bytes, encoded.get(ch) || [0x3F]);
    }
    const out = _malloc(bytes.length + 1);
    HEAPU8.set(bytes, out);
    HEAP32[outSize >> 2] = bytes.length;
    return out;
});
// clang-format on

}  // namespace

namespace Cp932 {

std::string ToUtf8(std::string_view Bytes) {
    Cp932Tables();
    int size = 0;
    char* text = Cp932ToUtf8(Bytes.data(), static_cast<int>(Bytes.size()), &size);
    std::string out(text, static_cast<size_t>(size));
    std::free(text);
    return out;
}

std::string FromUtf8(std::string_view Utf8) {
    Cp932Tables();
    int size = 0;
    char* bytes = Utf8ToCp932(Utf8.data(), static_cast<int>(Utf8.size()), &size);
    std::string out(bytes, static_cast<size_t>(size));
    std::free(bytes);
    return out;
}

}  // namespace Cp932
