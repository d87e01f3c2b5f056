/*
 * Checks a page's posted body before anything is stored. The body must parse as CSV, may begin
 * with the page's header, and must hold exactly one record with as many fields as the page has
 * columns. That record is rewritten with CsvField quoting and parsed again behind the header by
 * ParseDataFile, and the parsed row must be of Study with a trial of 1 or more. The first check
 * that fails sets Error and returns, leaving Row empty and Trial 0.
 */
#include "RowCheck.h"

#include "Csv.h"
#include "CsvTable.h"
#include "DataFile.h"
#include "TrialRecorder.h"

namespace {

// Built once from the header text that TTrialRecorder writes for page columns; its first record's
// fields are the column names.
const std::vector<std::string>& PageColumns() {
    static const std::vector<std::string> columns = [] {
        const TCsvTable header = ReadCsv(TTrialRecorder::Header(TColumns::Page));
        return header.Records.front().Fields;
    }();
    return columns;
}

std::string Joined(const std::vector<std::string>& Fields) {
    std::string line;
    for (const std::string& f : Fields) {
        if (!line.empty()) line += ',';
        line += CsvField(f);
    }
    return line;
}

}  // namespace

TCheckedRow CheckRow(std::string_view Body, const std::string& Study) {
    TCheckedRow checked;
    const TCsvTable table = ReadCsv(Body);
    if (!table.Error.empty()) {
        checked.Error = "not CSV: line " + std::to_string(table.ErrorLine) + ": " + table.Error;
        return checked;
    }
    const std::vector<std::string>& columns = PageColumns();
    size_t first = 0;
    // A leading record is dropped only when it equals the columns exactly: a body of header plus
    // one row gives 2 records, first = 1 and rows = 1, and an empty body gives rows = 0, "no row".
    if (!table.Records.empty() && table.Records.front().Fields == columns) first = 1;
    const size_t rows = table.Records.size() - first;
    if (rows != 1) {
        checked.Error = rows == 0 ? "no row" : std::to_string(rows) + " rows where one must be";
        return checked;
    }
    const std::vector<std::string>& fields = table.Records[first].Fields;
    if (fields.size() != columns.size()) {
        checked.Error = "the row has " + std::to_string(fields.size()) + " fields where the page's columns are " +
                        std::to_string(columns.size());
        return checked;
    }
    // Stored as the desktop writes it, whatever line ends or quoting the body had; read back the
    // way the report reads it, so that the export never holds a row the report refuses.
    const std::string row = Joined(fields);
    const TDataFile parsed = ParseDataFile("row", TTrialRecorder::Header(TColumns::Page) + row + "\n");
    if (!parsed.Error.empty() || parsed.Rows.size() != 1) {
        checked.Error = parsed.Error.empty() ? "not one row" : parsed.Error;
        return checked;
    }
    if (parsed.Rows.front().Study != Study) {
        checked.Error = "the row is of another study";
        return checked;
    }
    if (parsed.Rows.front().Trial < 1) {
        checked.Error = "the trial is not 1 or more";
        return checked;
    }
    checked.Row = row;
    checked.Trial = parsed.Rows.front().Trial;
    return checked;
}
