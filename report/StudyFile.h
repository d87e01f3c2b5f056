// The study CSV: one row per participant of a study, and beside each the study's own numbers
// (the same on every row), so that R and pandas read it as one table.
#pragma once

#include <string>

#include "StudyStatistics.h"

std::string StudyText(const TStudyStatistics& Study, const std::string& Page);
