/*
 * Makes a session's list of trials from a study's starts. A generator seeded from one number gives
 * the same draws every time, which is why a recorded seed gives the same order again. Shuffled
 * plans take the starts in blocks, each a fresh permutation of all of them. Percent starts become
 * pixels of the given HalfLength, rounded half to even.
 */
#include "StudyPlan.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace StudyPlan {

uint64_t TGenerator::Next() {
    // Each call moves the state on by a fixed step and returns a mix of it, so the sequence
    // depends only on the seed.
    FState += 0x9E3779B97F4A7C15u;
    uint64_t z = FState;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

uint64_t TGenerator::Below(uint64_t Bound) {
    // 2^64 mod Bound: the draws below it are the ones a plain modulo would count once too often.
    const uint64_t reject = (0 - Bound) % Bound;
    for (;;) {
        const uint64_t x = Next();
        if (x >= reject) return x % Bound;
    }
}

std::vector<size_t> ShuffledBlock(size_t Count, TGenerator& Generator) {
    std::vector<size_t> order(Count);
    for (size_t i = 0; i < Count; ++i) order[i] = i;
    // Swaps place i-1 with a place drawn from 0 to i-1, so every ordering of the block is equally
    // likely.
    for (size_t i = Count; i > 1; --i) std::swap(order[i - 1], order[Generator.Below(i)]);
    return order;
}

int32_t StartInPixels(TStart Start, int32_t HalfLength) {
    if (!Start.Percent) return Start.Value;
    // Both factors fit 32 bits, so the product fits 64; floor division, then the tie to even.
    const int64_t num = int64_t{HalfLength} * Start.Value;
    // With HalfLength 150 and -15%, num is -2250, q is -22 and r is -50, which becomes q -23 and r
    // 50; that is a tie with q odd, so q goes to -22. With HalfLength 5, -1% gives 0.
    int64_t q = num / 100, r = num % 100;
    if (r < 0) {
        q -= 1;
        r += 100;
    }
    if (2 * r > 100 || (2 * r == 100 && q % 2 != 0)) q += 1;
    return static_cast<int32_t>(std::clamp<int64_t>(q, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::vector<TPlannedTrial> Plan(const std::vector<TStart>& Starts, int32_t Trials, int32_t Practice,
                                bool Shuffled, uint64_t Seed, int32_t HalfLength) {
    const size_t n = Starts.size();
    // Input it cannot plan from gives an empty plan rather than a partial one.
    if (n == 0 || Trials < 0 || Practice < 0 || Trials % static_cast<int64_t>(n) != 0) return {};
    const auto trials = static_cast<size_t>(Trials), practice = static_cast<size_t>(Practice);

    // Which start each trial takes, recorded trials first, as the generator hands them out.
    std::vector<size_t> recorded, practised;
    recorded.reserve(trials);
    practised.reserve(practice);
    if (Shuffled) {
        TGenerator generator(Seed);
        // Trials is a multiple of n, so recorded trials fill whole blocks. Practice trials are
        // drawn after them, so their order also depends on how many recorded trials came before,
        // and the last practice block may be cut short.
        while (recorded.size() < trials) {
            for (const size_t k : ShuffledBlock(n, generator)) recorded.push_back(k);
        }
        while (practised.size() < practice) {
            for (const size_t k : ShuffledBlock(n, generator)) {
                if (practised.size() < practice) practised.push_back(k);
            }
        }
    } else {
        // A fixed order cycles through the starts in the order the study lists them.
        for (size_t i = 0; i < trials; ++i) recorded.push_back(i % n);
        for (size_t i = 0; i < practice; ++i) practised.push_back(i % n);
    }

    std::vector<TPlannedTrial> plan;
    plan.reserve(practice + trials);
    const auto add = [&](size_t k, bool isPractice, size_t block) {
        TPlannedTrial t;
        // Index counts from 1 across practice and recorded trials together; practice trials are in
        // block 0, and with 4 starts recorded trials 1 to 4 are block 1.
        t.Index = static_cast<int32_t>(plan.size() + 1);
        t.Practice = isPractice;
        t.Block = static_cast<int32_t>(block);
        t.Adjustment = StartInPixels(Starts[k], HalfLength);
        t.Start = static_cast<int32_t>(k);
        t.Series = ::SeriesOf(Starts[k]);
        plan.push_back(t);
    };
    for (const size_t k : practised) add(k, true, 0);
    for (size_t i = 0; i < trials; ++i) add(recorded[i], false, i / n + 1);
    return plan;
}

}  // namespace StudyPlan
