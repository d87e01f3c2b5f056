// Any bytes as a data file for the report: never a crash; read in pieces of any size it gives
// the records and the refusal the whole text gives; and a refusal is one line with no control
// character in it, whatever the file held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CsvTable.h"
#include "DataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) return 0;
    // The first byte chooses the size of the pieces, the rest is the file.
    const std::size_t piece = Data[0] % 17 + 1;
    const std::string_view text(reinterpret_cast<const char*>(Data) + 1, Size - 1);

    const TCsvTable whole = ReadCsv(text);
    std::size_t seen = 0;
    bool same = true;
    TCsvReader reader([&](const TCsvRecord& R) {
        same = same && seen < whole.Records.size() && R.Fields == whole.Records[seen].Fields &&
               R.Line == whole.Records[seen].Line;
        ++seen;
        return std::string();
    });
    bool ok = true;
    for (std::size_t at = 0; ok && at < text.size(); at += piece) ok = reader.Feed(text.substr(at, piece));
    if (ok) reader.Finish();
    if (!same || seen != whole.Records.size() || reader.Error != whole.Error || reader.ErrorLine != whole.ErrorLine)
        std::abort();

    const TDataFile file = ParseDataFile("t.csv", text);
    if (!file.Error.empty() && !file.Rows.empty()) std::abort();
    for (const char c : file.Error) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    return 0;
}
