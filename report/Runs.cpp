#include "Runs.h"

#include <algorithm>
#include <utility>

void TRunGrouper::Add(TTrialRow Row) {
    if (Sessions.empty() || Sessions[Last].Participant != Row.Participant || Sessions[Last].Session != Row.Session) {
        const auto [it, added] = Index.emplace(std::pair(Row.Participant, Row.Session), Sessions.size());
        if (added) Sessions.push_back({Row.Participant, Row.Session, {}});
        Last = it->second;
    }
    std::vector<TRun>& runs = Sessions[Last].Runs;
    // Trial numbers go up within a run, so the same trial seen before is found by its number in
    // each run of the session, and told apart by its start time.
    for (TRun& run : runs) {
        const auto at = std::lower_bound(run.Rows.begin(), run.Rows.end(), Row.Trial,
                                         [](const TTrialRow& r, int64_t Trial) { return r.Trial < Trial; });
        if (at != run.Rows.end() && at->Trial == Row.Trial && at->StartedAt == Row.StartedAt) {
            ++run.Repeats;
            return;
        }
    }
    if (runs.empty() || Row.Trial <= runs.back().Rows.back().Trial) {
        runs.push_back({static_cast<int>(runs.size()) + 1, {}, 0});
    }
    runs.back().Rows.push_back(std::move(Row));
}

std::vector<TSessionRuns> GroupIntoRuns(std::vector<TTrialRow> Rows) {
    TRunGrouper grouper;
    for (TTrialRow& row : Rows) grouper.Add(std::move(row));
    return grouper.Take();
}
