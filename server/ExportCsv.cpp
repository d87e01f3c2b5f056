/*
 * Builds the export text: the header line for the page's columns, then each stored row on its own
 * line.
 */
#include "ExportCsv.h"

#include "TrialRecorder.h"

std::string ExportCsv(TStore& Store, const std::optional<std::string>& Study) {
    std::string csv = TTrialRecorder::Header(TColumns::Page);
    for (const std::string& row : Store.Rows(Study)) {
        csv += row;
        csv += '\n';
    }
    return csv;
}
