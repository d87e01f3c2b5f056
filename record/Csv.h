// Writing CSV fields the way RFC 4180 readers (R, pandas, spreadsheets) read them back exactly.
#pragma once

#include <string>
#include <string_view>

// Value as one CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a
// line break, or starts or ends with a blank that some readers would trim; otherwise unchanged.
// The value itself is never altered.
std::string CsvField(std::string_view Value);
