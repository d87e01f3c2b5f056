// At the end of a study started from the start dialog: the experimenter is offered the report of
// the data file, made by the program itself (`PVelmar report`) and opened in the desktop's
// browser.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Which of the files a report printed (one path a line) is the page of this participant and
// session; "" when none is.
std::string PageOfSession(const std::string& ReportOutput, const std::string& Participant,
                          const std::optional<std::string>& Session);

// What making the report gave: its standard output and error, and whether it succeeded.
struct TReportMade {
    bool Ok = false;
    std::string Out, Err;
};

// Asks whether to open the report; on yes makes it with Make (the program's own `report` on the
// data file) and opens the session's page with Open. A report that cannot be made is said in a
// message box with the report's own reason.
void OfferReport(const std::string& DataFile, const std::string& Participant, const std::optional<std::string>& Session,
                 const std::function<TReportMade(const std::string& DataFile)>& Make,
                 const std::function<void(const std::string& Page)>& Open);

// The program at ProgramPath run as `ProgramPath report DataFile`; the page opened in the
// desktop's browser.
TReportMade MakeReport(const std::string& ProgramPath, const std::string& DataFile);
void OpenInBrowser(const std::string& Page);
