// Reading an RFC 4180 CSV text as a stream of records, each with the line it starts on, so that a
// refusal can name the line a researcher sees in an editor, and so that no more than one record's
// text is ever held at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TCsvRecord {
    std::size_t Line = 0;  // 1-based line of the record's first character
    std::vector<std::string> Fields;
};

// Fields split at commas, quoted fields with doubled quotes and line breaks, CRLF or LF line
// ends, a UTF-8 byte order mark at the start ignored. A final line end does not begin another
// record. Reading stops at the first malformed quote, and at a record longer than MostRecordBytes:
// a file with no line end in its first megabyte is no data file (/dev/zero would never end).
class TCsvReader {
public:
    // OnRecord sees each whole record; the record is reused afterwards. It returns an empty
    // string to go on, else the reason its record is refused, which stops the reading.
    using TOnRecord = std::function<std::string(const TCsvRecord&)>;

    static constexpr std::size_t kMostRecordBytes = 1 << 20;

    explicit TCsvReader(TOnRecord OnRecord) : OnRecord(std::move(OnRecord)) {}

    // False once the text is refused; Error and ErrorLine then say why and where.
    bool Feed(std::string_view Chunk);
    bool Finish();

    std::string Error;
    std::size_t ErrorLine = 0;

private:
    enum class TState { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterClose, CarriageReturn };

    bool Fail(std::string Why, std::size_t Line);
    bool EndField();
    static bool EndsField(char C) { return C == ',' || C == '\n' || C == '\r'; }
    // The step a comma, line feed or carriage return takes after an empty, plain or closed
    // quoted field alike; false when the record it ends is refused.
    bool EndOfField(char C);
    bool EndRecord();

    TOnRecord OnRecord;
    TCsvRecord Record;
    std::string Field;
    TState State = TState::FieldStart;
    TState BeforeReturn = TState::FieldStart;  // where a carriage return not followed by LF came from
    std::size_t Line = 1, QuoteOpenedOn = 0, RecordBytes = 0, Fields = 0;
    bool Started = false, InRecord = false, Failed = false;
    std::string Bom;  // the first bytes, until they are known to be, or not to be, a byte order mark
};

struct TCsvTable {
    std::vector<TCsvRecord> Records;
    std::string Error;  // empty when the whole text was read
    std::size_t ErrorLine = 0;
};

// A whole text read at once, for texts known to be small.
TCsvTable ReadCsv(std::string_view Text);
