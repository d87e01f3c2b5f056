// The study's trial order and starting adjustments: the same from a seed on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "StudyPlan.h"

using namespace StudyPlan;

namespace {

// The expected draws below come from this independent python3 version of the generator, the
// rejection and the shuffle:
//
//   M = 2**64
//   def gen(seed):
//       s = seed
//       while True:
//           s = (s + 0x9E3779B97F4A7C15) % M
//           z = s
//           z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) % M
//           z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) % M
//           yield z ^ (z >> 31)
//   def below(g, b):
//       while True:
//           x = next(g)
//           if x >= M % b: return x % b
//   def block(g, n):
//       a = list(range(n))
//       for i in range(n - 1, 0, -1):
//           j = below(g, i + 1); a[i], a[j] = a[j], a[i]
//       return a
//   g = gen(0); print([hex(next(g)) for _ in range(8)])
//   g = gen(0); print([below(g, 2**63 + 1) for _ in range(6)])
//   g = gen(20261215); print([block(g, 4) for _ in range(3)])
//   g = gen(7); print([block(g, 5) for _ in range(3)])

TEST(StudyPlan, GeneratorDrawsTheKnownSequence) {
    TGenerator g(0);
    const uint64_t expected[] = {0xe220a8397b1dcdafu, 0x6e789e6aa1b965f4u, 0x06c45d188009454fu,
                                 0xf88bb8a8724c81ecu, 0x1b39896a51a8749bu, 0x53cb9f0c747ea2eau,
                                 0x2c829abe1f4532e1u, 0xc584133ac916ab3cu};
    for (const uint64_t e : expected) EXPECT_EQ(g.Next(), e);
}

// With a bound just above 2^63 almost half of all draws must be thrown away; a plain modulo
// would hand the second and third draws back as they are.
TEST(StudyPlan, BoundedDrawRejectsTheDrawsAModuloWouldFavour) {
    TGenerator g(0);
    const uint64_t expected[] = {7070836379803831726u, 8686239339925766635u, 5009149828745571131u,
                                 8338494477124284581u, 4815235170193628917u, 441810434672810874u};
    for (const uint64_t e : expected) EXPECT_EQ(g.Below((uint64_t{1} << 63) + 1), e);
    TGenerator one(5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(one.Below(1), 0u);
}

TEST(StudyPlan, ShuffledBlocksFollowTheKnownSequence) {
    const struct {
        uint64_t Seed;
        size_t Count;
        std::vector<std::vector<size_t>> Blocks;
    } cases[] = {
        {20261215, 4, {{1, 0, 2, 3}, {3, 2, 0, 1}, {0, 2, 1, 3}}},
        {7, 5, {{4, 1, 3, 0, 2}, {2, 0, 3, 1, 4}, {2, 4, 3, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Seed);
        TGenerator g(c.Seed);
        for (const auto& block : c.Blocks) EXPECT_EQ(ShuffledBlock(c.Count, g), block);
    }
}

const std::vector<TStart> kPixels = {{-40, false}, {-20, false}, {20, false}, {40, false}};

std::vector<int32_t> Adjustments(const std::vector<TPlannedTrial>& Plan) {
    std::vector<int32_t> out;
    for (const TPlannedTrial& t : Plan) out.push_back(t.Adjustment);
    return out;
}

// Seed 20261215 over four starts: the recorded blocks are the first two shuffled blocks, the
// three practice trials the first three of the third.
TEST(StudyPlan, OneSeedGivesTheKnownPlan) {
    const std::vector<TPlannedTrial> plan = Plan(kPixels, 8, 3, true, 20261215, 100);
    ASSERT_EQ(plan.size(), 11u);
    EXPECT_EQ(Adjustments(plan), (std::vector<int32_t>{-40, 20, -20, /**/ -20, -40, 20, 40, /**/ 40, 20, -40, -20}));
    const struct {
        bool Practice;
        int32_t Block;
        TSeries Series;
    } expected[] = {
        {true, 0, TSeries::Ascending},   {true, 0, TSeries::Descending},  {true, 0, TSeries::Ascending},
        {false, 1, TSeries::Ascending},  {false, 1, TSeries::Ascending},  {false, 1, TSeries::Descending},
        {false, 1, TSeries::Descending}, {false, 2, TSeries::Descending}, {false, 2, TSeries::Descending},
        {false, 2, TSeries::Ascending},  {false, 2, TSeries::Ascending},
    };
    for (size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan[i].Index, static_cast<int32_t>(i + 1));
        EXPECT_EQ(plan[i].Practice, expected[i].Practice);
        EXPECT_EQ(plan[i].Block, expected[i].Block);
        EXPECT_EQ(plan[i].Series, expected[i].Series);
    }
}

TEST(StudyPlan, EveryRecordedBlockHoldsEveryStartOnce) {
    const std::vector<TStart> starts = {{-30, false}, {-10, false}, {0, false}, {10, false}, {30, false}};
    for (const uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{42}, std::numeric_limits<uint64_t>::max()}) {
        for (const int32_t practice : {0, 3, 12}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " practice " << practice);
            const std::vector<TPlannedTrial> plan = Plan(starts, 50, practice, true, seed, 100);
            ASSERT_EQ(plan.size(), static_cast<size_t>(50 + practice));
            for (int32_t block = 1; block <= 10; ++block) {
                std::vector<int32_t> held;
                for (const TPlannedTrial& t : plan) {
                    if (t.Block == block) held.push_back(t.Adjustment);
                }
                std::sort(held.begin(), held.end());
                EXPECT_EQ(held, (std::vector<int32_t>{-30, -10, 0, 10, 30})) << "block " << block;
            }
            for (int32_t i = 0; i < practice; ++i) {
                EXPECT_TRUE(plan[i].Practice);
                EXPECT_EQ(plan[i].Block, 0);
            }
            EXPECT_FALSE(plan[practice].Practice);
        }
    }
}

TEST(StudyPlan, SameSeedSamePlanAndPracticeLeavesTheRecordedOrderAlone) {
    const std::vector<int32_t> once = Adjustments(Plan(kPixels, 40, 0, true, 99, 100));
    EXPECT_EQ(Adjustments(Plan(kPixels, 40, 0, true, 99, 100)), once);
    const std::vector<int32_t> withPractice = Adjustments(Plan(kPixels, 40, 6, true, 99, 100));
    EXPECT_EQ(std::vector<int32_t>(withPractice.begin() + 6, withPractice.end()), once);
}

TEST(StudyPlan, DifferentSeedsGiveDifferentOrders) {
    const std::vector<int32_t> first = Adjustments(Plan(kPixels, 40, 0, true, 1, 100));
    for (const uint64_t seed : {uint64_t{2}, uint64_t{3}, uint64_t{1} << 32, std::numeric_limits<uint64_t>::max()}) {
        EXPECT_NE(Adjustments(Plan(kPixels, 40, 0, true, seed, 100)), first) << seed;
    }
}

TEST(StudyPlan, FixedOrderRepeatsTheStartsAsGiven) {
    const std::vector<TStart> starts = {{20, false}, {-20, false}, {0, false}};
    for (const uint64_t seed : {uint64_t{0}, uint64_t{5}}) {
        const std::vector<TPlannedTrial> plan = Plan(starts, 6, 4, false, seed, 100);
        EXPECT_EQ(Adjustments(plan), (std::vector<int32_t>{20, -20, 0, 20, /**/ 20, -20, 0, 20, -20, 0}));
        EXPECT_EQ(plan[4].Block, 1);
        EXPECT_EQ(plan[7].Block, 2);
        EXPECT_EQ(plan[9].Block, 2);
        EXPECT_EQ(plan[6].Series, TSeries::Equal);
    }
}

TEST(StudyPlan, UnusableCountsGiveNoPlan) {
    EXPECT_TRUE(Plan({}, 4, 0, true, 1, 100).empty());
    EXPECT_TRUE(Plan(kPixels, 10, 0, true, 1, 100).empty());
    EXPECT_TRUE(Plan(kPixels, -4, 0, false, 1, 100).empty());
    EXPECT_TRUE(Plan(kPixels, 4, -1, false, 1, 100).empty());
}

// Percentages of HalfLength, rounded half to even; ties on both sides of zero.
TEST(StudyPlan, PercentStartsRoundHalfToEven) {
    const struct {
        int32_t HalfLength, Percent, Pixels;
    } cases[] = {
        {128, 30, 38},    // 38.4
        {128, -30, -38},  // -38.4
        {50, 15, 8},      // 7.5 → 8
        {50, 5, 2},       // 2.5 → 2
        {50, -5, -2},     // -2.5 → -2
        {50, -15, -8},    // -7.5 → -8
        {10, 5, 0},       // 0.5 → 0
        {10, -5, 0},      // -0.5 → 0
        {30, 5, 2},       // 1.5 → 2
        {30, -5, -2},     // -1.5 → -2
        {99, 50, 50},     // 49.5 → 50
        {101, 50, 50},    // 50.5 → 50
        {7, 100, 7},
        {7, -100, -7},
        {0, 30, 0},
        {std::numeric_limits<int32_t>::max(), 100, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::max(), 1000, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::max(), -1000, std::numeric_limits<int32_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartInPixels({c.Percent, true}, c.HalfLength), c.Pixels) << c.HalfLength << " " << c.Percent;
    }
    EXPECT_EQ(StartInPixels({-37, false}, 1000), -37);  // pixels as given, whatever the screen
}

TEST(StudyPlan, SeriesFollowsTheStartAsGivenNotItsPixels) {
    const std::vector<TStart> starts = {{-1, true}, {1, true}, {0, true}};
    const std::vector<TPlannedTrial> plan = Plan(starts, 3, 0, false, 0, 10);
    EXPECT_EQ(Adjustments(plan), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(plan[0].Series, TSeries::Ascending);
    EXPECT_EQ(plan[1].Series, TSeries::Descending);
    EXPECT_EQ(plan[2].Series, TSeries::Equal);
}

}  // namespace
