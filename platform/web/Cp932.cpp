// Code page 932 in the browser: the page's own Shift_JIS decoder, which is Windows' code page 932
// to the byte, and an encoder built from it once, on first use.
#include "Cp932.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

// clang-format off
EM_JS(char*, Cp932ToUtf8, (const char* bytes, int size), {
    const text = new TextDecoder('shift_jis').decode(HEAPU8.slice(bytes, bytes + size));
    const length = lengthBytesUTF8(text) + 1;
    const out = _malloc(length);
    stringToUTF8(text, out, length);
    return out;
});

EM_JS(char*, Utf8ToCp932, (const char* utf8, int size, int* outSize), {
    if (!Module.cp932Codes) {
        // Every double-byte code decoded once; where two codes give one character, the first
        // wins, except that the NEC-selected IBM rows (lead bytes 0xED, 0xEE) yield to the IBM
        // rows, as Windows does.
        const codes = new Map();
        const decoder = new TextDecoder('shift_jis');
        const leads = [];
        for (let l = 0x81; l <= 0x9F; ++l) leads.push(l);
        for (let l = 0xE0; l <= 0xFC; ++l) leads.push(l);
        for (const preferOthers of [true, false]) {
            for (const lead of leads) {
                if (preferOthers === (lead === 0xED || lead === 0xEE)) continue;
                for (let trail = 0x40; trail <= 0xFC; ++trail) {
                    if (trail === 0x7F) continue;
                    const ch = decoder.decode(new Uint8Array([lead, trail]));
                    if (ch.length !== 1 || ch === '\uFFFD' || codes.has(ch)) continue;
                    codes.set(ch, [lead, trail]);
                }
            }
        }
        for (let b = 0xA1; b <= 0xDF; ++b) codes.set(String.fromCharCode(0xFF61 + b - 0xA1), [b]);
        Module.cp932Codes = codes;
    }
    const text = UTF8ToString(utf8, size);
    const bytes = [];
    for (const ch of text) {
        const c = ch.codePointAt(0);
        if (c < 0x80) bytes.push(c);
        else Array.prototype.push.apply(bytes, Module.cp932Codes.get(ch) || [0x3F]);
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
    char* text = Cp932ToUtf8(Bytes.data(), static_cast<int>(Bytes.size()));
    std::string out(text);
    std::free(text);
    return out;
}

std::string FromUtf8(std::string_view Utf8) {
    int size = 0;
    char* bytes = Utf8ToCp932(Utf8.data(), static_cast<int>(Utf8.size()), &size);
    std::string out(bytes, static_cast<size_t>(size));
    std::free(bytes);
    return out;
}

}  // namespace Cp932
