#include "Runs.h"

#include <map>
#include <tuple>
#include <utility>

std::vector<TSessionRuns> GroupIntoRuns(std::vector<TTrialRow> Rows) {
    std::vector<TSessionRuns> sessions;
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    // Participant, session, trial and start time, to the run holding that trial.
    std::map<std::tuple<std::string, std::string, int64_t, std::string>, std::pair<std::size_t, std::size_t>> seen;
    for (TTrialRow& row : Rows) {
        const auto [it, added] = index.emplace(std::pair(row.Participant, row.Session), sessions.size());
        if (added) sessions.push_back({row.Participant, row.Session, {}});
        std::vector<TRun>& runs = sessions[it->second].Runs;
        const auto key = std::tuple(row.Participant, row.Session, row.Trial, row.StartedAt);
        if (const auto earlier = seen.find(key); earlier != seen.end()) {
            ++sessions[earlier->second.first].Runs[earlier->second.second].Repeats;
            continue;
        }
        if (runs.empty() || row.Trial <= runs.back().Rows.back().Trial) {
            runs.push_back({static_cast<int>(runs.size()) + 1, {}, 0});
        }
        seen.emplace(key, std::pair(it->second, runs.size() - 1));
        runs.back().Rows.push_back(std::move(row));
    }
    return sessions;
}
