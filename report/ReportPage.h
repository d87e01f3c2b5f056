// One participant's session as a self-contained HTML page: for each run the plots, inline SVG,
// with the numbers beside them. Nothing in it reaches for the network.
#pragma once

#include <string>
#include <vector>

#include "RunStatistics.h"
#include "Runs.h"
#include "StudyStatistics.h"

struct TPageSource {
    std::string ProgramVersion;  // of the program writing the report
};

std::string ReportPage(const TSessionRuns& Session, const std::vector<TRunStatistics>& Runs,
                       const TPageSource& Source);

// A study across its participants: the numbers, the plot of the participants' illusions, and a
// table of each participant. Files names the data files read.
std::string StudyPage(const TStudyStatistics& Study, const std::string& Files, const TPageSource& Source);
