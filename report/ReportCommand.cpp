/*
 * Runs the report subcommand. It parses the arguments, prints usage for help or a parse error, and
 * hands the files to MakeReport. When the report is written, it prints each written file on
 * stdout, one per line.
 */
#include "ReportCommand.h"

#include <cstdio>

#include "MakeReport.h"
#include "ReportArguments.h"

int RunReport(const std::vector<std::string>& Args, const std::string& ProgramName, const std::string& Version) {
    const std::string me = ProgramName + " report";
    const TReportArguments args = ParseReportArguments(Args);
    if (args.Help) {
        std::fputs(ReportUsage(ProgramName).c_str(), stdout);
        return 0;
    }
    if (!args.Error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", me.c_str(), args.Error.c_str(), ReportUsage(ProgramName).c_str());
        return 2;
    }
    const TReport report = MakeReport(args.Files, args.Out, Version);
    if (report.Outcome != TReport::TOutcome::Written) {
        std::fprintf(stderr, "%s: %s (nothing written)\n", me.c_str(), report.Error.c_str());
        // A refusal exits with 2, the same status as a usage error; any other failure exits with
        // 1.
        return report.Outcome == TReport::TOutcome::Refused ? 2 : 1;
    }
    std::string written;
    for (const std::string& name : report.Files) written += name + "\n";
    std::fputs(written.c_str(), stdout);
    return 0;
}
