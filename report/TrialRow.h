// One trial as a data file recorded it, with what the report needs typed; unknown values
// ("NA", or a column the file's layout does not have) are empty optionals or "NA".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Start.h"

struct TTrialRow {
    std::string File;
    std::size_t Line = 0;

    std::string Participant;
    std::string Session;  // "NA" when none was given
    int64_t Trial = 0;
    std::string StartedAt;  // with participant, session and trial, names the trial
    std::string Study = "NA";
    bool Practice = false;
    std::string Start = "NA";  // as the study wrote it: "-20" or "-15%"
    TSeries Series = TSeries::Equal;
    bool SeriesFromStudy = false;  // else derived from the sign of AdjustmentStart

    int64_t DurationMs = 0;
    std::optional<int64_t> ScreenWidthPx, ScreenHeightPx, ScreenWidthMm, ScreenHeightMm;
    std::string Platform = "NA";
    std::optional<double> DesktopScale;
    std::string ScreenName = "NA";
    std::optional<double> PixelsPerMm, ViewingDistanceMm;  // what the screen and distance measured

    int64_t UpperPx = 0;
    int64_t LowerPx = 0;
    int64_t AdjustmentStart = 0;
    int64_t Presses = 0;  // shorter and longer together
};
