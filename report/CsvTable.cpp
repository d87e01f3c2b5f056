/*
 * Turns CSV bytes, fed in chunks of any size, into records through a state machine whose state
 * (State, Field, Record and the counters) lasts between Feed calls. A field, quote or CRLF split
 * across chunks therefore reads the same as when it arrives whole. Feed first holds back the
 * leading bytes until they are known to be, or not to be, a byte order mark. It then copies plain
 * runs in bulk and decides each delimiter byte by the state, handing each finished record to
 * OnRecord. Finish must follow the last Feed to end a record that has no final line end.
 */
#include "CsvTable.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// Failed makes every later Feed and Finish return false at once, so Error and ErrorLine keep the
// first reason.
bool TCsvReader::Fail(std::string Why, std::size_t At) {
    Failed = true;
    Error = std::move(Why);
    ErrorLine = At;
    return false;
}

// Reuses the field strings of earlier records, and adds one only when this record has more fields
// than any record before it, so their capacity is kept.
bool TCsvReader::EndField() {
    if (Fields == Record.Fields.size()) Record.Fields.emplace_back();
    Record.Fields[Fields].assign(Field);
    ++Fields;
    Field.clear();
    return true;
}

// Drops fields left over from a longer earlier record: a 5-field record after a 7-field one keeps
// 5. The reader is reset before OnRecord sees the record.
bool TCsvReader::EndRecord() {
    Record.Fields.resize(Fields);
    Fields = 0;
    InRecord = false;
    RecordBytes = 0;
    State = TState::FieldStart;
    if (std::string why = OnRecord(Record); !why.empty()) return Fail(std::move(why), Record.Line);
    return true;
}

bool TCsvReader::EndOfField(char C) {
    if (C == ',') {
        EndField();
        State = TState::FieldStart;
        return true;
    }
    if (C == '\n') {
        EndField();
        ++Line;
        return EndRecord();
    }
    // A carriage return ends the line only if a line feed follows; else it is text of the field,
    // which a closed quoted field cannot take.
    BeforeReturn = State == TState::AfterClose ? TState::AfterClose : TState::Unquoted;
    State = TState::CarriageReturn;
    return true;
}

bool TCsvReader::Feed(std::string_view Chunk) {
    if (Failed) return false;
    if (!Started) {
        // The mark may arrive split over several chunks: matching bytes wait in Bom, and a chunk
        // used up before all three are seen leaves the decision to the next Feed or to Finish.
        while (!Chunk.empty() && Bom.size() < kByteOrderMark.size() && Chunk.front() == kByteOrderMark[Bom.size()]) {
            Bom += Chunk.front();
            Chunk.remove_prefix(1);
        }
        if (Bom.size() < kByteOrderMark.size() && Chunk.empty()) return true;  // not known yet
        Started = true;
        if (Bom.size() < kByteOrderMark.size()) {
            // A start that looked like a byte order mark but was not: its bytes are text.
            const std::string text = std::move(Bom);
            // Started is already set, so this call goes straight to the text loop, and the held
            // bytes come before the rest of Chunk.
            if (!Feed(text)) return false;
        }
    }
    const char* p = Chunk.data();
    const char* const end = p + Chunk.size();
    while (p < end) {
        if (!InRecord) {
            InRecord = true;
            // A record's line is the line of its first byte, taken before any line break inside a
            // quoted field advances Line.
            Record.Line = Line;
        }
        if (State == TState::Unquoted || State == TState::Quoted) {
            // Plain bytes in runs: most of a file is field text with nothing to decide.
            const char* q = p;
            // A quoted run also stops at line feeds, only so that Line counts them; commas and
            // carriage returns are field text there.
            if (State == TState::Unquoted) {
                while (q < end && *q != ',' && *q != '\n' && *q != '\r' && *q != '"') ++q;
            } else {
                while (q < end && *q != '"' && *q != '\n') ++q;
            }
            Field.append(p, q);
            RecordBytes += static_cast<std::size_t>(q - p);
            p = q;
            if (RecordBytes > kMostRecordBytes) break;
            if (p == end) break;
        }
        const char c = *p++;
        if (++RecordBytes > kMostRecordBytes) break;
        switch (State) {
            case TState::FieldStart:
                if (c == '"') {
                    QuoteOpenedOn = Line;
                    State = TState::Quoted;
                } else if (EndsField(c)) {
                    if (!EndOfField(c)) return false;
                } else {
                    Field += c;
                    State = TState::Unquoted;
                }
                break;
            case TState::Unquoted:
                // The run above stopped at a quote or at a byte that ends the field.
                if (c == '"') return Fail("a quote inside an unquoted field", Line);
                if (!EndOfField(c)) return false;
                break;
            case TState::Quoted:
                // A quote inside quotes may close the field or be the first of a doubled pair; the
                // next byte decides.
                if (c == '"') {
                    State = TState::QuoteInQuoted;
                } else {  // '\n'
                    ++Line;
                    Field += c;
                }
                break;
            case TState::QuoteInQuoted:
                // A doubled quote is one literal quote: the quoted text a""b gives the field a"b.
                if (c == '"') {
                    Field += '"';
                    State = TState::Quoted;
                    break;
                }
                State = TState::AfterClose;
                [[fallthrough]];
            case TState::AfterClose:
                if (!EndsField(c)) return Fail("text after a closing quote", Line);
                if (!EndOfField(c)) return false;
                break;
            case TState::CarriageReturn:
                if (c == '\n') {
                    if (!EndOfField(c)) return false;
                    break;
                }
                // A carriage return on its own is text, as any other byte.
                if (BeforeReturn == TState::AfterClose) return Fail("text after a closing quote", Line);
                Field += '\r';
                State = TState::Unquoted;
                // Stepping back makes the byte after the lone carriage return be read again as
                // unquoted text, so a, CR, b is one field. RecordBytes is taken back so that this
                // byte is not counted twice.
                --p;
                --RecordBytes;
                break;
        }
    }
    if (RecordBytes > kMostRecordBytes) {
        if (Record.Line == 1) return Fail("no line end in the first MiB: this is not a data file", 1);
        return Fail("a row runs on for more than 1 MiB: this is not a data file", Record.Line);
    }
    return true;
}

bool TCsvReader::Finish() {
    if (Failed) return false;
    // The input ended within a possible mark: fewer than three bytes, all matching its start, are
    // text.
    if (!Started) {
        Started = true;
        const std::string text = std::move(Bom);
        if (text != kByteOrderMark && !Feed(text)) return false;
    }
    // Nothing has come since the last line end, so a final line end, or no text at all, adds no
    // record.
    if (!InRecord) return true;
    switch (State) {
        case TState::Quoted:
            return Fail("a quoted field opened on line " + std::to_string(QuoteOpenedOn) + " is never closed",
                        QuoteOpenedOn);
        // A carriage return at the very end has no line feed after it, so it stays in the field.
        case TState::CarriageReturn:
            if (BeforeReturn == TState::AfterClose) return Fail("text after a closing quote", Line);
            Field += '\r';
            break;
        default: break;
    }
    // A last line without its line end is still a record; ending in FieldStart gives an empty last
    // field, as after a trailing comma.
    EndField();
    return EndRecord();
}

TCsvTable ReadCsv(std::string_view Text) {
    TCsvTable table;
    TCsvReader reader([&](const TCsvRecord& Record) {
        table.Records.push_back(Record);
        return std::string();
    });
    // OnRecord here never refuses, so only malformed text or the size bound can fail.
    if (!reader.Feed(Text) || !reader.Finish()) {
        table.Error = reader.Error;
        table.ErrorLine = reader.ErrorLine;
    }
    return table;
}
