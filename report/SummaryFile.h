// The summary CSV: one row per participant, session and run, for R and pandas.
#pragma once

#include <string>
#include <vector>

#include "RunStatistics.h"

struct TSummaryRow {
    TRunStatistics Statistics;
    std::string Page;  // the file name of the run's HTML page, in the same folder
};

// Header and rows, "NA" for what could not be computed, numbers in full precision.
std::string SummaryText(const std::vector<TSummaryRow>& Rows);

// Shortest text that reads back as exactly Value.
std::string Number(double Value);
