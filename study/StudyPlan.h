// The trials a study runs, in order, with the adjustment each one starts from: drawn from the
// study's seed the same way on every platform, so that a recorded seed gives back the order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Start.h"

namespace StudyPlan {

struct TPlannedTrial {
    int32_t Index = 0;       // 1-based position in the run, practice trials first
    bool Practice = false;   // practice trials are shown but not counted
    int32_t Block = 0;       // 1-based among recorded trials; 0 for practice trials
    int32_t Adjustment = 0;  // pixels added at each end of the lower bar at the trial's start
    int32_t Start = 0;       // which of the study's starts, 0-based in the order given
    TSeries Series = TSeries::Equal;
};

// splitmix64, written out here: the standard library's engines are portable but its
// distributions and std::shuffle are not, and libstdc++ and libc++ draw differently.
class TGenerator {
public:
    explicit TGenerator(uint64_t Seed) : FState(Seed) {}
    uint64_t Next();
    // Uniform in 0 … Bound − 1 (Bound > 0): draws that would favour the low values are
    // rejected and drawn again, so no value is more likely than another.
    uint64_t Below(uint64_t Bound);

private:
    uint64_t FState;
};

// 0 … Count − 1 in the order of an in-place shuffle that fixes the last place first.
std::vector<size_t> ShuffledBlock(size_t Count, TGenerator& Generator);

// A start in pixels per end: a percentage is HalfLength × Value / 100 rounded half to even,
// exactly. A value beyond 32 bits stops at the end of the range, as the adjust keys do.
int32_t StartInPixels(TStart Start, int32_t HalfLength);

// Practice trials first, then Trials recorded trials in blocks of Starts.size(); Trials must
// be a multiple of Starts.size() and Starts must not be empty (an empty plan otherwise).
//
// Shuffled: each recorded block holds every start once, in the order of ShuffledBlock from a
// generator seeded with Seed, block after block. The practice trials' starts are drawn from the
// same generator after the recorded blocks, in as many further shuffled blocks as they need,
// the last one cut short: so adding or changing practice trials never changes the recorded
// trials' order for a seed. Fixed: the starts in the given order, over and over, for the
// practice trials as for the recorded ones; the seed is not used.
std::vector<TPlannedTrial> Plan(const std::vector<TStart>& Starts, int32_t Trials, int32_t Practice,
                                bool Shuffled, uint64_t Seed, int32_t HalfLength);

}  // namespace StudyPlan
