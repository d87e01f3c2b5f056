// The report's plots, drawn with Qt Charts and written as SVG text to go inline in a page.
// Needs a QApplication (the offscreen platform will do).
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
