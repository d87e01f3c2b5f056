// At the end of a study started from the start dialog: the experimenter is offered the report of
// the data file, made by the program in its own process and opened in the desktop's browser.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Asks whether to open the report; on yes makes it beside the data file (MakeReport) and opens
// the session's page with Open. A report that cannot be made is said in a message box with the
// report's own reason. Version is the program's, shown on the pages.
void OfferReport(const std::string& DataFile, const std::string& Participant, const std::optional<std::string>& Session,
                 const std::string& Version, const std::function<void(const std::string& Page)>& Open);

// The page opened in the desktop's browser.
void OpenInBrowser(const std::string& Page);
