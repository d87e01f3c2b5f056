// `PVelmar report FILE.csv... [--out DIR]`: the data files read, checked and summed up into
// pages and one summary CSV, without a display. Returns the exit status.
#pragma once

#include <string>
#include <vector>

int RunReport(const std::vector<std::string>& Args, const std::string& ProgramName, const std::string& Version);
