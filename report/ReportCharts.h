// The report's plots, written as SVG text to go inline in a page. A plot of more values than a
// reader could tell apart summarises them (ranges, quartiles, cells) and says so in the plot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TrialRow.h"

// Each trial's setting over its trial number: recorded trials joined by a line, practice trials
// apart, the upper bar (trial by trial, so a resize shows) and the PSE as reference lines.
std::string TrialsChartSvg(const std::vector<TTrialRow>& Rows, std::optional<double> PsePx);

// Settings grouped under labels (starting lengths, series), each group's mean marked, with the
// upper bar as a reference line when it stayed the same.
struct TSettingGroup {
    std::string Label;
    std::vector<double> Settings;
};
std::string GroupsChartSvg(const std::string& Title, const std::string& AxisTitle,
                           const std::vector<TSettingGroup>& Groups, std::optional<double> UpperPx);

// Settings against a number each trial started from, for starts too many and too close to
// group: without a study each trial starts where the one before ended.
struct TSettingAt {
    double X, Setting;
};
std::string ScatterChartSvg(const std::string& Title, const std::string& AxisTitle,
                            const std::vector<TSettingAt>& Points, std::optional<double> UpperPx);

// One point per participant of a study, in order of size, with the mean and its interval as a band.
struct TParticipantIllusion {
    double Pct = 0;
    bool Far = false;  // far out by the study report's rule
};
std::string IllusionsChartSvg(const std::vector<TParticipantIllusion>& Participants, std::optional<double> Mean,
                              std::optional<double> CiLow, std::optional<double> CiHigh);
