// The report made in this process, for the command line and for the offer at a study's end alike:
// data files read, checked and summed up into pages and CSV files in a folder. What it wrote, or
// why it wrote nothing, comes back as a value.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A participant's session and the page the report wrote for it.
struct TSessionPage {
    std::string Participant;
    std::string Session;  // "NA" for trials recorded without a session
    std::string Path;
};

struct TReport {
    enum class TOutcome {
        Written,
        Refused,     // the files or the folder were not fit for a report; nothing was written
        NotWritten,  // a file could not be written (a full disk); nothing was left behind
    };
    TOutcome Outcome = TOutcome::Refused;
    std::string Error;                // why nothing was written; empty when the report was
    std::vector<std::string> Files;   // every file written, by its path: the pages, the studies' pages
                                      // and CSV files, the summary
    std::vector<TSessionPage> Pages;  // which of them is whose session's page

    // The page of this participant and session; "" when the report has none.
    std::string PageOf(const std::string& Participant, const std::optional<std::string>& Session) const;
};

// Reports on DataFiles into Folder (the first file's folder when none is given), naming each file
// afresh rather than over an existing one. Version is the program's, shown on the pages.
TReport MakeReport(const std::vector<std::string>& DataFiles, const std::optional<std::string>& Folder,
                   const std::string& Version);
