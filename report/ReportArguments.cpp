/*
 * Sorts the report subcommand's arguments into data files, an output folder and a help request,
 * and holds the usage text.
 */
#include "ReportArguments.h"

TReportArguments ParseReportArguments(const std::vector<std::string>& Args) {
    TReportArguments a;
    const auto refuse = [&](std::string Why) {
        a.Error = std::move(Why);
        return a;
    };
    bool onlyFiles = false;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // An empty argument, a lone "-" and anything after "--" count as file names, so a file
        // whose name starts with '-' can be given after "--".
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            a.Files.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "-h" || arg == "--help") {
            a.Help = true;
        } else if (arg == "--out" || arg.starts_with("--out=")) {
            // Giving "--out DIR" and "--out=DIR" together is refused as twice as well.
            if (a.Out) return refuse("--out is given twice");
            if (arg == "--out") {
                if (i + 1 >= Args.size()) return refuse("--out needs a folder");
                a.Out = Args[++i];
            } else {
                // substr(6) skips "--out="; an empty rest is refused below.
                a.Out = arg.substr(6);
            }
            if (a.Out->empty()) return refuse("--out needs a folder");
        } else {
            // The first unknown option ends parsing; later arguments are not looked at.
            return refuse("unknown option " + arg);
        }
    }
    // With --help and no files the result carries no error, so the usage can be shown alone.
    if (a.Files.empty() && !a.Help) a.Error = "no data file given";
    return a;
}

std::string ReportUsage(const std::string& ProgramName) {
    return "Usage: " + ProgramName + " report FILE.csv... [--out DIR]\n"
           "Writes, for each participant and session in the data files, an HTML page with plots\n"
           "and the PSE; for each study, a page and a CSV across its participants (the mean\n"
           "illusion, its 95 % CI, t-tests and the effect size d, the participants far out); and one\n"
           "summary CSV (one row per participant, session and run) into DIR (default: the folder\n"
           "of the first file). Existing files are never overwritten: the new set of files is\n"
           "numbered instead (pvelmar-2-summary.csv, ...). The files may hold 128 MiB together.\n";
}
