#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#if !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

#include "FormImpl.h"

namespace Platform {

#if !defined(__EMSCRIPTEN__)
namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace
#endif

size_t PixelsLimit = std::numeric_limits<size_t>::max();

TPixels::~TPixels() {
#if !defined(__EMSCRIPTEN__)
    if (FMapping) {
        munmap(FMapping, FMappingLength);
        return;
    }
#endif
    std::free(FBits);
}

TPixels::TPixels(TPixels&& Other) noexcept { *this = std::move(Other); }

TPixels& TPixels::operator=(TPixels&& Other) noexcept {
    if (this == &Other) return *this;
    this->~TPixels();
    FBits = std::exchange(Other.FBits, nullptr);
    FWidth = std::exchange(Other.FWidth, 0);
    FHeight = std::exchange(Other.FHeight, 0);
    FMapping = std::exchange(Other.FMapping, nullptr);
    FMappingLength = std::exchange(Other.FMappingLength, 0);
    return *this;
}

TPixels TPixels::Make(int Width, int Height, uint32_t Fill) {
    TPixels p;
    p.FWidth = std::max(0, Width);
    p.FHeight = std::max(0, Height);
    const size_t count = static_cast<size_t>(p.FWidth) * static_cast<size_t>(p.FHeight);
    if (count == 0) return p;
    if (count > PixelsLimit / 4) return p;  // null
    const size_t bytes = count * 4;
#if !defined(__EMSCRIPTEN__)
    if (bytes >= kHugePage) {
        // Whole huge pages, and one more to align the start: the advice then covers exactly the
        // pixels' own pages and never reaches memory beyond the mapping.
        const size_t advised = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        const size_t length = advised + kHugePage;
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
            // Only advice: where huge pages are off, the memory is the same, only slower to touch.
            madvise(reinterpret_cast<void*>(aligned), advised, MADV_HUGEPAGE);
            p.FMapping = base;
            p.FMappingLength = length;
            p.FBits = reinterpret_cast<uint32_t*>(aligned);
        }
    }
#endif
    if (!p.FBits) p.FBits = static_cast<uint32_t*>(std::malloc(bytes));
    if (!p.FBits) return p;
    std::fill_n(p.FBits, count, Fill);
    return p;
}

}  // namespace Platform
