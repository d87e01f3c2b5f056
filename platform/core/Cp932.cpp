#include "Cp932.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace Cp932 {
namespace {

// One converter per direction for the life of the program; iconv_open is not cheap and the
// program converts on every caption and text it draws.
class Converter {
public:
    Converter(const char* to, const char* from) : FCd(iconv_open(to, from)) {
        if (FCd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("The system cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(FCd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts In; at a sequence the converter refuses, appends Replacement and skips Skip(In).
    template <class SkipFn>
    std::string Run(std::string_view In, std::string_view Replacement, SkipFn Skip) {
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(In.size() * 2 + 4);
        char buffer[256];
        char* in = const_cast<char*>(In.data());
        size_t inLeft = In.size();
        while (inLeft > 0) {
            char* o = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(FCd, &in, &inLeft, &o, &outLeft);
            out.append(buffer, static_cast<size_t>(o - buffer));
            if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
            // EILSEQ or EINVAL (a sequence cut short at the end): replace and step over it.
            const size_t skip = std::min(Skip(std::string_view(in, inLeft)), inLeft);
            out.append(Replacement);
            in += skip;
            inLeft -= skip;
            iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t FCd;
};

size_t Utf8SequenceLength(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // A broken sequence is skipped only as far as it is well formed.
    for (size_t i = 1; i < n; ++i)
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
    return n;
}

}  // namespace

std::string ToUtf8(std::string_view Bytes) {
    thread_local Converter c("UTF-8", "CP932");
    return c.Run(Bytes, "\xEF\xBF\xBD", [](std::string_view) { return size_t{1}; });
}

std::string FromUtf8(std::string_view Utf8) {
    thread_local Converter c("CP932", "UTF-8");
    return c.Run(Utf8, "?", Utf8SequenceLength);
}

}  // namespace Cp932
