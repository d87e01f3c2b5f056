/*
 * Reads trial data files back into TTrialRow values for the report, one CSV record at a time
 * through TCsvReader. The first record must be a header whose set of names equals one of the
 * recorder's file or page layouts. Its name-to-index map then lets TFields pick each later
 * record's fields by name, and RowOf converts and checks them, throwing a reason string at the
 * first bad field. TRowReader turns any refusal into a "name:line: reason" error with no rows
 * kept, and hands good rows to the caller's Sink or to the file's Rows.
 */
#include "DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <variant>

#include "Columns.h"
#include "CsvTable.h"
#include "Options.h"
#include "ShownText.h"

namespace {

// A field as it may stand in a one-line message: escaped as all outside text is, and cut short
// when long (never within a UTF-8 character).
std::string Shown(std::string_view Text) {
    constexpr std::size_t kMost = 80;
    // Backs off while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so the cut
    // falls before a lead byte. With byte 80 continuing a two-byte character, the text keeps 79
    // bytes plus "...".
    std::size_t cut = std::min(Text.size(), kMost);
    while (cut < Text.size() && cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
    return ShownText(Text.substr(0, cut)) + (cut < Text.size() ? "..." : "");
}

// The columns of a layout as the recorder's table gives them, for the data file or the page.
std::set<std::string, std::less<>> LayoutNames(int Layout, bool Page) {
    const std::vector<std::string_view> names = LayoutColumns(Layout, Page);
    return {names.begin(), names.end()};
}

// A column's place by its name, looked up without making a string of the name.
using TColumnIndex = std::map<std::string, std::size_t, std::less<>>;

// Which layout a header is, or why it is none of them.
std::variant<TColumnIndex, std::string> Columns(const std::vector<std::string>& Header) {
    TColumnIndex at;
    // Duplicates are refused first, because a map keyed by name could hold only one of them.
    for (std::size_t i = 0; i < Header.size(); ++i) {
        if (!at.emplace(Header[i], i).second) return "the column " + Shown(Header[i]) + " appears twice in the header";
    }
    std::set<std::string, std::less<>> names;
    for (const auto& [name, index] : at) names.insert(name);
    // Every name must belong to the newest page layout, taken as the widest set, so that an
    // unknown name is reported as unknown instead of as a missing column.
    const auto widest = LayoutNames(kNewestLayout, true);
    for (const std::string& name : Header) {
        if (!widest.contains(name)) return "the header has a column this program never writes: \"" + Shown(name) + "\"";
    }
    // Only the set of names counts, not their order. Data-file layouts are tried before page
    // layouts, oldest first.
    for (const bool page : {false, true}) {
        for (int layout = 1; layout <= kNewestLayout; ++layout) {
            if (names == LayoutNames(layout, page)) return at;
        }
    }
    // Name the first column missing from the closest layout: the newest one any of the header's
    // columns arrived in, the page's when it has any of the page's own columns.
    int best = 1;
    bool page = false;
    for (const TColumn& c : ColumnTable()) {
        if (!names.contains(c.Name)) continue;
        best = std::max(best, c.Since);
        page = page || c.PageOnly;
    }
    // The first missing column in that layout's own order is named. For example, a header with a
    // column that arrived in layout 3, but lacking another of layout 3's columns, is told that
    // column's name.
    for (const std::string_view name : LayoutColumns(best, page)) {
        if (!names.contains(name)) {
            return "the header lacks the column " + std::string(name) + " that goes with its other columns";
        }
    }
    // Reached when the header holds all of the closest layout's columns and more besides.
    return "the header's columns are not those of any data file this program writes";
}

std::optional<int64_t> Integer(const std::string& Text) {
    int64_t value = 0;
    const char* end = Text.data() + Text.size();
    // from_chars takes no leading whitespace or plus sign and reports out-of-range values, so "
    // 5", "+5" and a 20-digit number are refused; the end check refuses trailing text such as
    // "5x".
    const auto [ptr, ec] = std::from_chars(Text.data(), end, value);
    if (ec != std::errc() || ptr != end || Text.empty()) return std::nullopt;
    return value;
}

std::optional<double> Real(const std::string& Text) {
    double value = 0;
    const char* end = Text.data() + Text.size();
    // The fixed format takes no exponent: parsing "1e3" stops after the 1, and the end check
    // refuses it.
    const auto [ptr, ec] = std::from_chars(Text.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end || Text.empty()) return std::nullopt;
    return value;
}

// One record's fields by column name; every failure is thrown as the reason for its line.
class TFields {
public:
    TFields(const TColumnIndex& At, const TCsvRecord& Record) : At(At), Record(Record) {}

    bool Has(std::string_view Name) const { return At.find(Name) != At.end(); }
    // Name must be in the header; Has and TextOr serve columns that a layout may lack.
    const std::string& Text(std::string_view Name) const { return Record.Fields[At.find(Name)->second]; }
    std::string TextOr(std::string_view Name, const std::string& Absent) const {
        const auto it = At.find(Name);
        return it != At.end() ? Record.Fields[it->second] : Absent;
    }

    int64_t RequiredInteger(std::string_view Name) const {
        if (const auto v = Integer(Text(Name))) return *v;
        throw Bad(Name, "a whole number");
    }
    // A column absent from this file's layout reads as NA, just as the literal NA does.
    std::optional<int64_t> IntegerOrNA(std::string_view Name) const {
        const auto it = At.find(Name);
        if (it == At.end() || Record.Fields[it->second] == "NA") return std::nullopt;
        if (const auto v = Integer(Record.Fields[it->second])) return v;
        throw Bad(Name, "a whole number or NA");
    }
    std::optional<double> RealOrNA(std::string_view Name) const {
        const auto it = At.find(Name);
        if (it == At.end() || Record.Fields[it->second] == "NA") return std::nullopt;
        if (const auto v = Real(Record.Fields[it->second])) return v;
        throw Bad(Name, "a number or NA");
    }

    // Returns the message without throwing it; callers throw it, and Take catches it as the line's
    // reason.
    std::string Bad(std::string_view Name, const std::string& Wanted) const {
        return "the " + std::string(Name) + " column holds \"" + Shown(Text(Name)) + "\" where " + Wanted + " must be";
    }

private:
    const TColumnIndex& At;
    const TCsvRecord& Record;
};

// Fields are read in this fixed order, so when several are bad, the message names the first of
// them in this order.
TTrialRow RowOf(const TFields& f) {
    TTrialRow r;
    r.Participant = f.Text("participant");
    r.Session = f.Text("session");
    r.Trial = f.RequiredInteger("trial");
    r.StartedAt = f.Text("started_at");
    r.Study = f.TextOr("study", "NA");
    if (f.Has("practice")) {
        const std::string& p = f.Text("practice");
        if (p != "0" && p != "1") throw f.Bad("practice", "0 or 1");
        r.Practice = p == "1";
    }
    r.Start = f.TextOr("start", "NA");
    r.DurationMs = f.RequiredInteger("duration_ms");
    r.ScreenWidthPx = f.IntegerOrNA("screen_width_px");
    r.ScreenHeightPx = f.IntegerOrNA("screen_height_px");
    r.ScreenWidthMm = f.IntegerOrNA("screen_width_mm");
    r.ScreenHeightMm = f.IntegerOrNA("screen_height_mm");
    r.Platform = f.TextOr("platform", "NA");
    r.DesktopScale = f.RealOrNA("desktop_scale");
    r.ScreenName = f.TextOr("screen_name", "NA");
    r.PixelsPerMm = f.RealOrNA("px_per_mm");
    r.ViewingDistanceMm = f.RealOrNA("viewing_distance_mm");
    r.UpperPx = f.RequiredInteger("upper_px");
    r.LowerPx = f.RequiredInteger("lower_px");
    r.AdjustmentStart = f.RequiredInteger("adjustment_start");
    // Read only to check it: a malformed value refuses the row even though the value is not kept.
    // The same holds for the browser columns below.
    f.RequiredInteger("adjustment_end");
    // Only the total of both kinds of press is kept.
    r.Presses = f.RequiredInteger("shorter_presses") + f.RequiredInteger("longer_presses");
    f.IntegerOrNA("client_width_px");
    f.IntegerOrNA("client_height_px");
    f.RealOrNA("device_pixel_ratio");
    f.IntegerOrNA("viewport_css_width");
    f.IntegerOrNA("viewport_css_height");

    const std::string series = f.TextOr("series", "NA");
    const std::optional<TSeries> named = SeriesFromName(series);
    // series must be a name SeriesFromName knows, or NA.
    if (!named && series != "NA") throw f.Bad("series", "ascending, descending, equal or NA");
    r.SeriesFromStudy = named.has_value();
    // Without a study's series, the lower bar that started shorter than the upper one was
    // lengthened by the subject: ascending.
    r.Series = named ? *named : SeriesOf(r.AdjustmentStart);
    return r;
}

// Rows of one data file as its records come, checked against the file's header.
class TRowReader {
public:
    TRowReader(const std::string& Name, TDataFile& File, std::function<void(TTrialRow&&)> Sink = {})
        : Name(Name), File(File), Sink(std::move(Sink)), Csv([this](const TCsvRecord& Record) { return Take(Record); }) {}

    // Refuse always returns false, so Feed is true only while the CSV reader accepts everything.
    bool Feed(std::string_view Chunk) { return Csv.Feed(Chunk) || Refuse(); }
    bool Finish() {
        if (!Csv.Finish()) return Refuse();
        // A text with no record at all never reached Take, so no header was seen.
        if (Header.empty()) {
            File.Error = Name + ":1: the file is empty: no header row";
            File.Rows.clear();
            return false;
        }
        return true;
    }

private:
    // Rows already collected are dropped and their memory released, so a refused file gives no
    // rows.
    bool Refuse() {
        File.Rows.clear();
        File.Rows.shrink_to_fit();
        File.Error = Name + ":" + std::to_string(Csv.ErrorLine) + ": " + Csv.Error;
        return false;
    }

    std::string Take(const TCsvRecord& Record) {
        // The first record is always taken as the header, and Columns refuses it unless it matches
        // a known layout.
        if (Header.empty()) {
            auto columns = Columns(Record.Fields);
            if (const auto* why = std::get_if<std::string>(&columns)) return *why;
            At = std::move(std::get<TColumnIndex>(columns));
            Header = Record.Fields;
            return {};
        }
        // An exact repeat of the header, as joined files produce, is named for what it is instead
        // of failing as a bad number.
        if (Record.Fields == Header) return "the header row again (rows joined from several files keep one header)";
        if (Record.Fields.size() != Header.size()) {
            return "the row has " + std::to_string(Record.Fields.size()) + " fields where the header has " +
                   std::to_string(Header.size());
        }
        try {
            TTrialRow row = RowOf(TFields(At, Record));
            // The recorder refuses such IDs; a row that holds one was not written by it as it is.
            for (const auto& [column, value, last] :
                 {std::tuple{"participant", &row.Participant, &LastGoodParticipant},
                  std::tuple{"session", &row.Session, &LastGoodSession}}) {
                // Consecutive rows with the same participant or session skip the checks: IdProblem
                // runs only when the value differs from the last accepted one.
                if (*value == *last) continue;
                if (value->empty()) return "the " + std::string(column) + " column is empty (the recorder writes NA for none)";
                if (const std::string why = IdProblem(column, *value); !why.empty()) {
                    return "the " + std::string(column) + " column holds \"" + Shown(*value) + "\": " + why;
                }
                *last = *value;
            }
            // File and Line let the report point back at the row's source.
            row.File = Name;
            row.Line = Record.Line;
            if (Sink) Sink(std::move(row));
            else File.Rows.push_back(std::move(row));
        } catch (const std::string& why) {
            return why;
        }
        return {};
    }

    // A reference: the caller's name must outlive the reader, as Name and Path do in both callers.
    const std::string& Name;
    TDataFile& File;
    std::function<void(TTrialRow&&)> Sink;
    // Csv's callback captures this, so Take always runs on this object.
    TCsvReader Csv;
    std::vector<std::string> Header;
    TColumnIndex At;
    std::string LastGoodParticipant, LastGoodSession;
};

}  // namespace

// Finish runs only when Feed accepted the whole text; a refused Feed has already set file.Error.
TDataFile ParseDataFile(const std::string& Name, std::string_view Text) {
    TDataFile file;
    TRowReader reader(Name, file);
    if (reader.Feed(Text)) reader.Finish();
    return file;
}

TDataFile ReadDataFile(const std::string& Path, std::uint64_t MostBytes, const std::function<void(TTrialRow&&)>& Sink) {
    TDataFile file;
    const auto refuse = [&](const std::string& Why) {
        file.Rows.clear();
        file.Error = Path + ": " + Why;
        return std::move(file);
    };
    std::error_code ec;
    // A folder is named as such instead of failing with whatever open or read would report.
    if (std::filesystem::is_directory(Path, ec)) return refuse("is a folder, not a data file");
    const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse("cannot be read: " + std::generic_category().message(errno));
    struct stat st {};
    // Only a regular file's size is known beforehand; a failed fstat or any other kind of file is
    // left to the running total below. MostBytes >> 20 shows the bound in MiB: 67108864 bytes show
    // as 64.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > MostBytes) {
        close(fd);
        return refuse("is larger than the report reads (" + std::to_string(MostBytes >> 20) + " MiB)");
    }
    TRowReader reader(Path, file, Sink);
    // Memory stays bounded by these 256 KiB chunks whatever the file's size, and the CSV reader
    // holds at most one record.
    std::vector<char> buffer(1 << 18);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            return refuse("cannot be read: " + std::generic_category().message(err));
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // A file that grows while it is read, or a stream, is held to the same bound.
        if (total > MostBytes) {
            close(fd);
            return refuse("is larger than the report reads (" + std::to_string(MostBytes >> 20) + " MiB)");
        }
        // A refused chunk has already left TRowReader's error in file. Rows already passed to a
        // Sink are not taken back, here or in refuse.
        if (!reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            close(fd);
            return file;
        }
    }
    close(fd);
    // Finish ends a last row that has no line end, and refuses a file without a header.
    reader.Finish();
    return file;
}
