// The form's pixel buffer: laid out and filled row after row, and its huge-page advice never
// reaching memory the buffer does not own.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "FormImpl.h"

namespace {

using TRange = std::pair<uintptr_t, uintptr_t>;

// The address ranges of this process that carry the huge-page advice.
std::set<TRange> AdvisedRanges() {
    std::set<TRange> ranges;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    TRange current{0, 0};
    while (std::getline(smaps, line)) {
        if (line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            for (std::string flag; flags >> flag;)
                if (flag == "hg") ranges.insert(current);
            continue;
        }
        // A mapping's first line: "start-end perms offset ...", addresses in hex.
        const size_t dash = line.find('-'), space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash)
            current = {std::stoull(line.substr(0, dash), nullptr, 16),
                       std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16)};
    }
    return ranges;
}

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

struct TPixelsCase {
    const char* Name;
    int Width, Height;
};

class NewPixelsTest : public testing::TestWithParam<TPixelsCase> {};

TEST_P(NewPixelsTest, IsFilledAndAdvisedWithinItself) {
    const TPixelsCase c = GetParam();
    const uint32_t fill = 0xFFF0F0F0;
    const std::set<TRange> before = AdvisedRanges();
    Platform::TPixels image = Platform::TPixels::Make(c.Width, c.Height, fill);

    if (c.Width == 0 || c.Height == 0) {
        EXPECT_EQ(image.Bits(), nullptr);
        EXPECT_FALSE(image.Null());  // nothing to have, nothing missing
        return;
    }
    ASSERT_FALSE(image.Null());
    ASSERT_EQ(image.Width(), c.Width);
    ASSERT_EQ(image.Height(), c.Height);
    const size_t count = size_t(c.Width) * size_t(c.Height);
    EXPECT_EQ(size_t(std::count(image.Bits(), image.Bits() + count, fill)), count) << "pixels not filled";

    // Whatever advice appeared lies within the pixels' own whole huge pages.
    const auto first = reinterpret_cast<uintptr_t>(image.Bits());
    const uintptr_t bytes = uintptr_t(count * 4);
    const uintptr_t end = first + ((bytes + kHugePage - 1) & ~(kHugePage - 1));
    for (const TRange& r : AdvisedRanges()) {
        if (before.count(r)) continue;
        EXPECT_TRUE(r.first >= first && r.second <= end)
            << std::hex << "advice on " << r.first << "-" << r.second << " beyond the pixels at " << first << "-"
            << end;
    }

    // Moved, the buffer goes with its new owner and is freed once.
    Platform::TPixels moved = std::move(image);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved.Bits()), first);
    EXPECT_EQ(image.Bits(), nullptr);
}

TEST(NewPixels, MoreThanTheLimitIsNull) {
    Platform::PixelsLimit = 100 * 100 * 4;
    const Platform::TPixels refused = Platform::TPixels::Make(101, 100, 0);
    const Platform::TPixels given = Platform::TPixels::Make(100, 100, 0);
    Platform::PixelsLimit = std::numeric_limits<size_t>::max();
    EXPECT_TRUE(refused.Null());
    EXPECT_FALSE(given.Null());
}

// New memory is mostly placed right below the last mapping made: with a neighbour of each of
// many sizes above it, the buffer starts at many offsets from a huge page, and its advice must
// stay off the neighbour at every one of them.
TEST(NewPixels, AdviceNeverReachesTheNeighbouringMapping) {
    for (size_t k = 0; k < 64; ++k) {
        const size_t size = size_t{4096} * (1 + 17 * k);
        void* neighbour = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(neighbour, MAP_FAILED);
        const auto n = reinterpret_cast<uintptr_t>(neighbour);
        {
            const Platform::TPixels image = Platform::TPixels::Make(3840, 4320, 0xFFFFFFFF);
            for (const TRange& r : AdvisedRanges())
                EXPECT_FALSE(r.first < n + size && r.second > n) << "neighbour of " << size << " bytes advised";
        }
        munmap(neighbour, size);
    }
}

// Around the size where the buffer gets a mapping of its own (2 MiB), and the screens.
INSTANTIATE_TEST_SUITE_P(Sizes, NewPixelsTest,
                         testing::Values(TPixelsCase{"Empty", 0, 0}, TPixelsCase{"NoRows", 640, 0},
                                         TPixelsCase{"OnePixel", 1, 1}, TPixelsCase{"JustUnder2MiB", 724, 724},
                                         TPixelsCase{"JustOver2MiB", 725, 725}, TPixelsCase{"Exactly2MiB", 1024, 512},
                                         TPixelsCase{"FullHdClient", 1920, 1001},
                                         TPixelsCase{"UhdOddRows", 3840, 2159},
                                         TPixelsCase{"UhdTall", 3840, 4320}, TPixelsCase{"EightK", 7680, 4320}),
                         [](const testing::TestParamInfo<TPixelsCase>& i) { return std::string(i.param.Name); });

}  // namespace
