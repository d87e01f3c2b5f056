// The report subcommand's command line: FILE.csv... [--out DIR].
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TReportArguments {
    std::vector<std::string> Files;
    std::optional<std::string> Out;
    bool Help = false;
    std::string Error;  // why the command line is refused; empty when it is not
};

TReportArguments ParseReportArguments(const std::vector<std::string>& Args);

std::string ReportUsage(const std::string& ProgramName);
