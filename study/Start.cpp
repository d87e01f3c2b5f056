/*
 * Writes a start as the study gives it, and maps a start's sign to its series and the series to
 * and from the names in the rows; SeriesFromName accepts exactly the three strings SeriesName
 * returns.
 */
#include "Start.h"

std::string StartText(TStart Start) { return std::to_string(Start.Value) + (Start.Percent ? "%" : ""); }

TSeries SeriesOf(int64_t StartValue) {
    // Only the sign counts, so -20 and -15% are both ascending, and 0 or 0% is equal.
    if (StartValue < 0) return TSeries::Ascending;
    if (StartValue > 0) return TSeries::Descending;
    return TSeries::Equal;
}

const char* SeriesName(TSeries Series) {
    switch (Series) {
        case TSeries::Ascending: return "ascending";
        case TSeries::Descending: return "descending";
        case TSeries::Equal: break;
    }
    return "equal";
}

std::optional<TSeries> SeriesFromName(std::string_view Name) {
    for (const TSeries s : {TSeries::Ascending, TSeries::Descending, TSeries::Equal}) {
        if (Name == SeriesName(s)) return s;
    }
    return std::nullopt;
}
