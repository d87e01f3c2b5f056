#include "Runs.h"

#include <functional>
#include <string_view>
#include <utility>

namespace {

std::uint64_t TrialHash(const TTrialRow& Row) {
    std::uint64_t h = std::hash<std::string_view>()(Row.Participant);
    for (const std::uint64_t part : {std::hash<std::string_view>()(Row.Session), static_cast<std::uint64_t>(Row.Trial),
                                     std::hash<std::string_view>()(Row.StartedAt)}) {
        h = (h ^ part) * 0x100000001B3ull + (h >> 29);
    }
    return h;
}

}  // namespace

void TRunGrouper::Add(TTrialRow Row) {
    const auto [it, added] = Index.emplace(std::pair(Row.Participant, Row.Session), Sessions.size());
    if (added) Sessions.push_back({Row.Participant, Row.Session, {}});
    const auto session = static_cast<std::uint32_t>(it->second);
    const std::uint64_t hash = TrialHash(Row);
    for (auto [at, end] = Seen.equal_range(hash); at != end; ++at) {
        const TWhere& w = at->second;
        const TTrialRow& earlier = Sessions[w.Session].Runs[w.Run].Rows[w.Row];
        if (w.Session == session && earlier.Trial == Row.Trial && earlier.StartedAt == Row.StartedAt) {
            ++Sessions[w.Session].Runs[w.Run].Repeats;
            return;
        }
    }
    std::vector<TRun>& runs = Sessions[session].Runs;
    if (runs.empty() || Row.Trial <= runs.back().Rows.back().Trial) {
        runs.push_back({static_cast<int>(runs.size()) + 1, {}, 0});
    }
    Seen.emplace(hash, TWhere{session, static_cast<std::uint32_t>(runs.size() - 1),
                              static_cast<std::uint32_t>(runs.back().Rows.size())});
    runs.back().Rows.push_back(std::move(Row));
}

std::vector<TSessionRuns> GroupIntoRuns(std::vector<TTrialRow> Rows) {
    TRunGrouper grouper;
    for (TTrialRow& row : Rows) grouper.Add(std::move(row));
    return grouper.Take();
}
