// Rows become participants' sessions and runs; practice trials are counted and never measured.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "RunStatistics.h"
#include "Runs.h"

namespace {

// By default a row is a measured trial in session "1", set to Lower px against an upper bar of 200
// px.
TTrialRow Row(const std::string& Participant, int64_t Trial, int64_t Lower, int64_t Upper = 200,
              bool Practice = false) {
    TTrialRow r;
    r.Participant = Participant;
    r.Session.push_back('1');  // not = "1": GCC 12 takes a one-letter literal for an overlapping copy (-Wrestrict)
    r.Trial = Trial;
    r.LowerPx = Lower;
    r.UpperPx = Upper;
    r.Practice = Practice;
    return r;
}

// Turns each run into its trial numbers so that runs compare as nested vectors.
std::vector<std::vector<int64_t>> TrialsByRun(const TSessionRuns& S) {
    std::vector<std::vector<int64_t>> out;
    for (const TRun& run : S.Runs) {
        out.emplace_back();
        for (const TTrialRow& r : run.Rows) out.back().push_back(r.Trial);
    }
    return out;
}

TEST(Runs, ATrialNumberThatDoesNotGoUpStartsTheNextRun) {
    const struct {
        const char* Name;
        std::vector<int64_t> Trials;
        std::vector<std::vector<int64_t>> Runs;
    } cases[] = {
        {"one run", {1, 2, 3}, {{1, 2, 3}}},
        {"started again", {1, 2, 3, 1, 2}, {{1, 2, 3}, {1, 2}}},
        {"a number repeated", {1, 2, 2}, {{1, 2}, {2}}},
        {"three runs", {1, 2, 1, 1}, {{1, 2}, {1}, {1}}},
        {"numbers skipped, not restarted", {1, 4, 9}, {{1, 4, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TTrialRow> rows;
        for (const int64_t t : c.Trials) {
            rows.push_back(Row("P1", t, 200));
            // Each row gets its own StartedAt, so an equal trial number, as in "a number
            // repeated", is a restart and not a trial that came twice.
            rows.back().StartedAt = std::to_string(rows.size());
        }
        const std::vector<TSessionRuns> sessions = GroupIntoRuns(rows);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(TrialsByRun(sessions.front()), c.Runs);
        for (std::size_t i = 0; i < sessions.front().Runs.size(); ++i) EXPECT_EQ(sessions.front().Runs[i].Number, int(i + 1));
    }
}

// Trace: 1a, 2b, then 2b again is a repeat and is dropped. 3c follows, then 1a again is another
// repeat of the first row, dropped without starting a run. 1d is new and not above 3, so it starts
// run 2. That gives run 1 two repeats.
TEST(Runs, ATrialThatComesTwiceIsCountedOnceAndStartsNoRun) {
    std::vector<TTrialRow> rows;
    for (const auto& [trial, startedAt] : std::vector<std::pair<int64_t, std::string>>{
             {1, "a"}, {2, "b"}, {2, "b"}, {3, "c"}, {1, "a"}, {1, "d"}}) {
        rows.push_back(Row("P1", trial, 200));
        rows.back().StartedAt = startedAt;
    }
    const std::vector<TSessionRuns> sessions = GroupIntoRuns(rows);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(TrialsByRun(sessions.front()), (std::vector<std::vector<int64_t>>{{1, 2, 3}, {1}}));
    EXPECT_EQ(sessions.front().Runs[0].Repeats, 2u);
    EXPECT_EQ(sessions.front().Runs[1].Repeats, 0u);
}

TEST(Runs, InterleavedParticipantsAndSessionsKeepTheirOwnRuns) {
    TTrialRow otherSession = Row("P1", 1, 200);
    otherSession.Session = "2";
    std::vector<TTrialRow> rows = {Row("P1", 1, 200), Row("P2", 1, 200), Row("P1", 2, 200), otherSession,
                                   Row("P2", 2, 200)};
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].StartedAt = std::to_string(i);
    const std::vector<TSessionRuns> sessions = GroupIntoRuns(rows);
    // P2's row between P1's trials 1 and 2 does not split P1's run. The same participant in
    // session "2" gets a session of its own. The expected order matches the order in which each
    // session first appears.
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].Participant, "P1");
    EXPECT_EQ(TrialsByRun(sessions[0]), (std::vector<std::vector<int64_t>>{{1, 2}}));
    EXPECT_EQ(sessions[1].Participant, "P2");
    EXPECT_EQ(TrialsByRun(sessions[1]), (std::vector<std::vector<int64_t>>{{1, 2}}));
    EXPECT_EQ(sessions[2].Session, "2");
}

TEST(RunStatistics, PracticeTrialsAreCountedApartAndLeftOutOfEveryNumber) {
    TRun run;
    // The practice rows carry values far off the rest (900 px, 99999 ms, 500 presses), so any of
    // them leaking into a mean would show. The measured rows give 210 and 230 px, a mean of 220,
    // and +5 % and +15 % against 200 px, a mean of 10 %. Their durations 3000 and 5000 ms give
    // 4000, and the presses (4 plus row 2's unset count) over 2 trials give 2.
    run.Rows = {Row("P1", 1, 900, 200, true), Row("P1", 2, 210), Row("P1", 3, 190, 200, true), Row("P1", 4, 230)};
    run.Rows[0].DurationMs = 99999;
    run.Rows[0].Presses = 500;
    run.Rows[1].DurationMs = 3000;
    run.Rows[3].DurationMs = 5000;
    run.Rows[3].Presses = 4;
    const TRunStatistics s = Statistics("P1", "1", run);
    EXPECT_EQ(s.Recorded, 2u);
    EXPECT_EQ(s.Practice, 2u);
    EXPECT_EQ(s.Px.N, 2u);
    EXPECT_EQ(s.Px.Mean, 220.0);
    EXPECT_EQ(s.Pct.Mean, 10.0);
    EXPECT_EQ(s.MeanDurationMs, 4000.0);
    EXPECT_EQ(s.MeanPresses, 2.0);
}

TEST(RunStatistics, WhatTooFewTrialsCannotGiveStaysEmpty) {
    TRun run;
    run.Rows = {Row("P1", 1, 190, 200, true)};
    // A run holding only practice has no measured trial, so no mean of any kind is given.
    TRunStatistics s = Statistics("P1", "1", run);
    EXPECT_FALSE(s.Px.Mean.has_value());
    EXPECT_FALSE(s.MeanDurationMs.has_value());
    run.Rows.push_back(Row("P1", 2, 210));
    // With one measured trial the mean exists, but the spread and its interval, which need at
    // least two trials, stay empty, as does DescendingPx.
    s = Statistics("P1", "1", run);
    EXPECT_EQ(s.Px.Mean, 210.0);
    EXPECT_FALSE(s.Px.Sd.has_value());
    EXPECT_FALSE(s.Px.CiLow.has_value());
    EXPECT_FALSE(s.DescendingPx.Mean.has_value());
}

TEST(RunStatistics, AResizedWindowTakesTheIllusionTrialByTrial) {
    TRun run;
    // +10 % against 100 px and −10 % against 200 px: no illusion on average, though the mean
    // setting (145 px) against the mean upper bar (150 px) would suggest one.
    run.Rows = {Row("P1", 1, 110, 100), Row("P1", 2, 180, 200)};
    const TRunStatistics s = Statistics("P1", "1", run);
    EXPECT_TRUE(s.UpperVaries);
    // With an upper bar that differs between trials there is no single upper value to report.
    EXPECT_FALSE(s.UpperPx.has_value());
    EXPECT_DOUBLE_EQ(*s.Pct.Mean, 0.0);
    // The deviations are +10 and −10 %, so the mean is 0. The sample SD is sqrt((100 + 100) / (2 −
    // 1)) = sqrt(200) ≈ 14.1, which divides by n − 1.
    EXPECT_DOUBLE_EQ(*s.Pct.Sd, std::sqrt(200.0));
}

}  // namespace
