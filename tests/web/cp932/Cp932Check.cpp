// The browser's code page 932 converter over the table the desktop's is held to
// (tests/platform/cp932): built with emscripten, run in the page cp932-check.html by
// tests/web/cp932.test.mjs. Its last line says how many differences there are.
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "Cp932.h"
#include "Cp932Table.h"

int main() {
    std::ifstream table("/table.txt");
    try {
        if (!table) throw std::runtime_error("the table was not built in");
        const std::vector<std::string> found = cp932_table::Differences(table, {Cp932::ToUtf8, Cp932::FromUtf8});
        for (size_t i = 0; i < found.size() && i < 40; ++i) std::printf("%s\n", found[i].c_str());
        std::printf("cp932 table: %zu differences\n", found.size());
    } catch (const std::exception& e) {
        std::printf("cp932 table: not checked: %s\n", e.what());
        return 1;
    }
    return 0;
}
