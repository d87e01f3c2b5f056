#include "Runs.h"

#include <map>
#include <utility>

std::vector<TSessionRuns> GroupIntoRuns(const std::vector<TTrialRow>& Rows) {
    std::vector<TSessionRuns> sessions;
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (const TTrialRow& row : Rows) {
        const auto [it, added] = index.emplace(std::pair(row.Participant, row.Session), sessions.size());
        if (added) sessions.push_back({row.Participant, row.Session, {}});
        std::vector<TRun>& runs = sessions[it->second].Runs;
        if (runs.empty() || row.Trial <= runs.back().Rows.back().Trial) {
            runs.push_back({static_cast<int>(runs.size()) + 1, {}});
        }
        runs.back().Rows.push_back(row);
    }
    return sessions;
}
