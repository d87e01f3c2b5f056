// Reading a whole RFC 4180 CSV text into records, each with the line it starts on, so that a
// refusal can name the line a researcher sees in an editor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TCsvRecord {
    std::size_t Line = 0;  // 1-based line of the record's first character
    std::vector<std::string> Fields;
};

struct TCsvTable {
    std::vector<TCsvRecord> Records;
    std::string Error;      // empty when the whole text was read
    std::size_t ErrorLine = 0;
};

// Text as records: fields split at commas, quoted fields with doubled quotes and line breaks,
// CRLF or LF line ends, a UTF-8 byte order mark at the start ignored. A final line end does not
// begin another record. Reading stops at the first malformed quote.
TCsvTable ReadCsv(std::string_view Text);
