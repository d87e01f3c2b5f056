// The numbers a run of recorded trials gives: the point of subjective equality (PSE) with its
// confidence interval and variable error, apart by series, and what the subject's work cost.
// Practice trials are counted, never measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Runs.h"

// Mean, sample SD (n − 1) and the 95 % interval mean ± t(0.975, n − 1)·SD/√n of some values;
// what n is too small for stays empty.
struct TEstimate {
    std::size_t N = 0;
    std::optional<double> Mean, Sd, CiLow, CiHigh;
};
TEstimate Estimate(const std::vector<double>& Values);

// The screen the trials were shown on, as one row recorded it.
struct TDisplay {
    std::optional<int64_t> WidthPx, HeightPx, WidthMm, HeightMm;
    std::optional<double> DesktopScale;
    std::string Platform = "NA";
    std::string ScreenName = "NA";
    std::size_t Trials = 0;  // rows of the run shown on it

    bool SameScreen(const TDisplay& Other) const;
};

struct TRunStatistics {
    std::string Participant, Session, Study = "NA";
    int Run = 1;
    std::size_t Recorded = 0, Practice = 0;
    std::size_t Repeats = 0;  // rows that came twice, dropped

    // The upper bar's length when it stayed the same for every recorded trial; a resized window
    // changes it, and the percentages are then taken trial by trial (they always are: with one
    // upper length it comes to the same).
    std::optional<int64_t> UpperPx;
    bool UpperVaries = false;

    TEstimate Px;   // of lower_px
    TEstimate Pct;  // of (lower_px − upper_px) / upper_px × 100; empty when an upper bar was 0
    TEstimate AscendingPx, DescendingPx, AscendingPct, DescendingPct;
    std::size_t Equal = 0;  // trials that started at equality: in the PSE, in neither series
    // "study", "adjustment_start" (series taken from its sign), or "both" when the run has rows of each kind
    std::string SeriesFrom = "NA";

    // The screen's pixels per millimetre and the subject's distance when every recorded trial of
    // the run gave the same of each; with both, the PSE, its interval and the upper bar as angles:
    // the angle each length spans at that distance (the PSE's, not a mean of the trials' angles).
    std::optional<double> PixelsPerMm, ViewingDistanceMm;
    std::optional<double> PseDeg, CiLowDeg, CiHighDeg, UpperDeg;

    std::optional<double> MeanDurationMs, MeanPresses;
    std::vector<TDisplay> Displays;  // each distinct screen, in the order first seen
};

TRunStatistics Statistics(const std::string& Participant, const std::string& Session, const TRun& Run);

// The recorded (non-practice) rows of Run.
std::vector<const TTrialRow*> RecordedRows(const TRun& Run);

// The mean of the trials' illusions in percent of their upper bars, worked out from the whole
// numbers so that it carries no rounding noise (0.3125, not 0.3124999999999991); empty without
// rows or when an upper bar was 0.
std::optional<double> MeanPercentOfUpper(const std::vector<const TTrialRow*>& Rows);

// Estimate of Values whose exact mean is known: the same interval, around that mean.
TEstimate EstimateAround(const std::vector<double>& Values, std::optional<double> Mean);

// The signed size of the illusion in one trial, in percent of its upper bar; empty for a bar of 0.
std::optional<double> PercentOfUpper(const TTrialRow& Row);
