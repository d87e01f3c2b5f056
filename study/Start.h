// Where a trial's lower bar starts, and the series that start puts it in: one type for each,
// used by the study file, its plan, its session, the rows and the report that reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A starting adjustment as written: pixels per end, or a percentage of the upper bar's
// HalfLength (the same study then means the same on every screen).
struct TStart {
    int32_t Value = 0;
    bool Percent = false;
    bool operator==(const TStart&) const = default;
};

// As the study writes it and the rows record it: "-20" or "-15%".
std::string StartText(TStart Start);

// Ascending: the lower bar starts shorter than the upper one; descending: longer.
enum class TSeries { Ascending, Descending, Equal };

// The series comes from the sign of the start as the study gives it, not of its pixels, so
// that a trial belongs to the same series on every screen (−1 % may round to 0 pixels).
TSeries SeriesOf(int64_t StartValue);
inline TSeries SeriesOf(TStart Start) { return SeriesOf(Start.Value); }

// "ascending", "descending" or "equal", as the rows write it.
const char* SeriesName(TSeries Series);
// The series a row names; none for anything else, "NA" included.
std::optional<TSeries> SeriesFromName(std::string_view Name);
