#include "CsvTable.h"

TCsvTable ReadCsv(std::string_view Text) {
    TCsvTable table;
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    std::size_t line = 1;
    std::size_t i = 0;
    const std::size_t n = Text.size();
    const auto lineEnd = [&](std::size_t At) {
        return Text[At] == '\n' || (Text[At] == '\r' && At + 1 < n && Text[At + 1] == '\n');
    };
    while (i < n) {
        TCsvRecord record;
        record.Line = line;
        std::string field;
        bool recordDone = false;
        while (!recordDone) {
            field.clear();
            if (i < n && Text[i] == '"') {
                const std::size_t openedOn = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        table.Error = "a quoted field opened on line " + std::to_string(openedOn) + " is never closed";
                        table.ErrorLine = openedOn;
                        return table;
                    }
                    if (Text[i] == '"') {
                        if (i + 1 < n && Text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (Text[i] == '\n') ++line;
                    field += Text[i++];
                }
                if (i < n && Text[i] != ',' && !lineEnd(i)) {
                    table.Error = "text after a closing quote";
                    table.ErrorLine = line;
                    return table;
                }
            } else {
                while (i < n && Text[i] != ',' && !lineEnd(i)) {
                    if (Text[i] == '"') {
                        table.Error = "a quote inside an unquoted field";
                        table.ErrorLine = line;
                        return table;
                    }
                    field += Text[i++];
                }
            }
            record.Fields.push_back(field);
            if (i >= n) {
                recordDone = true;
            } else if (Text[i] == ',') {
                ++i;
            } else {
                i += Text[i] == '\r' ? 2 : 1;
                ++line;
                recordDone = true;
            }
        }
        table.Records.push_back(std::move(record));
    }
    return table;
}
