// The code page 932 table (table.txt here) held against a pair of converters: the desktop's gtest
// and the browser's check program run the same comparison over the same table.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace cp932_table {

struct Converters {
    std::function<std::string(std::string_view)> ToUtf8, FromUtf8;
};

// Every way in which the converters differ from Table, one line each; empty when they agree.
// Decodes every sequence of one and two bytes and encodes every code point. Throws
// std::runtime_error on a table it cannot read.
std::vector<std::string> Differences(std::istream& Table, const Converters& Convert);

}  // namespace cp932_table
