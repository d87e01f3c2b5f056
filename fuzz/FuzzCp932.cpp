// Any bytes through the code page 932 conversions: never a crash, always valid UTF-8 out, and
// a second round trip changes nothing more than the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Cp932.h"

namespace {

bool ValidUtf8(const std::string& S) {
    for (size_t i = 0; i < S.size();) {
        const auto c = static_cast<unsigned char>(S[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > S.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(S[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string bytes(reinterpret_cast<const char*>(Data), Size);
    const std::string utf8 = Cp932::ToUtf8(bytes);
    if (!ValidUtf8(utf8)) std::abort();
    const std::string back = Cp932::FromUtf8(utf8);
    if (Cp932::FromUtf8(Cp932::ToUtf8(back)) != back) std::abort();
    // The same bytes read as UTF-8 (mostly broken) must come out as code page 932 all the same.
    const std::string sjis = Cp932::FromUtf8(bytes);
    if (!ValidUtf8(Cp932::ToUtf8(sjis))) std::abort();
    return 0;
}
