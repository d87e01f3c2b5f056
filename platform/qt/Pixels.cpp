#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "QtPlatform.h"

namespace Platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

struct TMapping {
    void* Base;
    size_t Length;
};

void Unmap(void* Info) {
    auto* mapping = static_cast<TMapping*>(Info);
    munmap(mapping->Base, mapping->Length);
    delete mapping;
}

}  // namespace

size_t PixelsLimit = std::numeric_limits<size_t>::max();

QImage NewPixels(const QSize& Size, const QColor& Fill) {
    const qsizetype stride = qsizetype{std::max(0, Size.width())} * 4;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(std::max(0, Size.height()));
    if (bytes > PixelsLimit) return QImage();
    // Whole huge pages, and one more to align the start: the advice then covers exactly the
    // pixels' own pages and never reaches memory beyond the mapping.
    const size_t advised = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const size_t length = advised + kHugePage;
    void* base = bytes >= kHugePage
                     ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                     : MAP_FAILED;
    if (base == MAP_FAILED) {
        QImage image(Size, QImage::Format_RGB32);
        image.fill(Fill);
        return image;
    }
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
    // Only advice: where huge pages are off, the memory is the same, only slower to touch.
    madvise(reinterpret_cast<void*>(aligned), advised, MADV_HUGEPAGE);
    auto* mapping = new TMapping{base, length};
    QImage image(reinterpret_cast<uchar*>(aligned), Size.width(), Size.height(), stride, QImage::Format_RGB32, Unmap,
                 mapping);
    if (image.isNull()) {
        Unmap(mapping);
        return QImage();
    }
    image.fill(Fill);
    return image;
}

}  // namespace Platform
