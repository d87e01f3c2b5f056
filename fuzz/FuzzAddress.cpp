// Any bytes as a browser's address and the plugin's parameters: never a crash, every value the
// program is handed is UTF-8 (what is not reads as U+FFFD), a study's file name holds only the
// characters a file name may, and the options' checks take whatever the address stands for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Options.h"
#include "ShownText.h"

namespace {

bool Utf8(std::string_view S) {
    for (size_t i = 0; i < S.size();) {
        char32_t cp;
        const size_t n = Utf8At(S.substr(i), cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
    // The first NUL, if any, divides the address from the parameters.
    const size_t nul = bytes.find('\0');
    const std::string_view address = bytes.substr(0, nul);
    const std::string_view parameters = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
    for (const auto& [key, value] : QueryPairs(address)) {
        if (!Utf8(key) || !Utf8(value)) std::abort();
    }
    for (const THost host : {THost::Page, THost::Plugin}) {
        for (const bool served : {false, true}) {
            const TAddressRead read = ReadAddress(address, parameters, host, served, "drawn");
            std::vector<const char*> argv{"PVelmar"};
            for (const std::string& a : read.Args) {
                if (!Utf8(a)) std::abort();
                argv.push_back(a.c_str());
            }
            if (read.StudyName && read.StudyName->find_first_not_of(
                                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") != std::string::npos)
                std::abort();
            (void)ParseOptions(static_cast<int>(argv.size()), argv.data(), "PVelmar", "0", TRowsGoTo::Page);
        }
    }
    return 0;
}
