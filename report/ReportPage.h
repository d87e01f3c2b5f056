// One participant's session as a self-contained HTML page: for each run the plots, inline SVG,
// with the numbers beside them. Nothing in it reaches for the network.
#pragma once

#include <string>
#include <vector>

#include "RunStatistics.h"
#include "Runs.h"

struct TPageSource {
    std::string ProgramVersion;  // of the program writing the report
};

std::string ReportPage(const TSessionRuns& Session, const std::vector<TRunStatistics>& Runs,
                       const TPageSource& Source);
