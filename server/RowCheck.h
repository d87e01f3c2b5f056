// One row as a page sends it, checked before anything is stored: the page's header (optional),
// then exactly one row in the page's columns that PVelmar report can read, of the study it was
// sent to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TCheckedRow {
    std::string Row;  // the row as one CSV line without its line end, as the desktop writes it
    int64_t Trial = 0;
    std::string Error;  // why the body is refused; empty when Row is good
};

TCheckedRow CheckRow(std::string_view Body, const std::string& Study);
