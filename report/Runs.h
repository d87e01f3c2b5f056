// A participant's session as runs of the program: a trial number that does not go up means the
// program was started again, and its rows are kept as a run of their own, never merged.
#pragma once

#include <string>
#include <vector>

#include "TrialRow.h"

struct TRun {
    int Number = 1;                // 1, 2, ... within the participant and session
    std::vector<TTrialRow> Rows;   // practice rows included, in the order recorded
};

struct TSessionRuns {
    std::string Participant;
    std::string Session;
    std::vector<TRun> Runs;
};

// Rows grouped by participant and session, in the order each pair first appears; within a pair
// the rows keep the order of the files and lines they came from.
std::vector<TSessionRuns> GroupIntoRuns(const std::vector<TTrialRow>& Rows);
