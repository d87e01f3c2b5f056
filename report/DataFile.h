// The data files the program has written, in any of their layouts, read by column name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TrialRow.h"

struct TDataFile {
    std::vector<TTrialRow> Rows;
    std::string Error;  // "FILE:LINE: reason" when the file is refused; then Rows is empty
};

// Rows of Text, a data file named Name. The header must name the columns of one layout the
// program has written (in any order), with or without the browser's three columns.
TDataFile ParseDataFile(const std::string& Name, std::string_view Text);

// The most a report reads: its rows take about three times the bytes of their text in memory.
constexpr std::uint64_t kMostInputBytes = std::uint64_t{128} << 20;

// The file at Path read as a stream and parsed; a file that cannot be read, or is larger than
// MostBytes, is refused like a malformed one.
// With a Sink, each row goes to it as it is read instead of into Rows.
TDataFile ReadDataFile(const std::string& Path, std::uint64_t MostBytes = kMostInputBytes,
                       const std::function<void(TTrialRow&&)>& Sink = {});
