#include "TrialRecorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>
#include <csignal>
#include <string_view>
#include <system_error>
#include <utility>

#include "Csv.h"
#include "ShownText.h"
#include "VisualAngle.h"

namespace {

// Thread-safe, unlike strerror.
std::string Reason(int Errno) { return std::generic_category().message(Errno); }

std::string WriteError(const std::string& Path, int Errno) {
    return "Cannot write to " + ShownText(Path) + ": " + Reason(Errno);
}

// An exclusive flock for as long as it lives. Where the file system has no locks the rows are
// still written (a single O_APPEND write each), only without the lock's guarantees.
class TFileLock {
public:
    explicit TFileLock(int Fd) : Fd(Fd) {
        int rc;
        while ((rc = flock(Fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        Held = rc == 0;
    }
    ~TFileLock() {
        if (Held) flock(Fd, LOCK_UN);
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    bool Held = false;

private:
    int Fd;
};

// Writes Bytes at the end of the file and flushes them to stable storage; 0 or the errno.
// SizeBefore is the file's size under Lock. A failed write is cut back to SizeBefore, but only
// while the lock is held: without it another program's row may already follow ours.
int WriteAtEnd(int Fd, std::string_view Bytes, off_t SizeBefore, const TFileLock& Lock) {
    size_t written = 0;
    while (written < Bytes.size()) {
        const ssize_t n = write(Fd, Bytes.data() + written, Bytes.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int err = n < 0 ? errno : EIO;  // no progress at all on a regular file
        if (written > 0 && Lock.Held && ftruncate(Fd, SizeBefore) == 0) fdatasync(Fd);
        return err;
    }
    int rc;
    while ((rc = fdatasync(Fd)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : errno;
}

// A new file's name must reach the disk too, else a crash can lose the file with its rows.
// Best effort: some file systems cannot sync a directory, and the file's own data is synced.
void SyncFolderOf(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Reads exactly Size bytes at Offset; 0 or the errno (EIO for a file shorter than that).
int ReadAt(int Fd, std::string& Out, size_t Size, off_t Offset) {
    Out.assign(Size, '\0');
    size_t got = 0;
    while (got < Size) {
        const ssize_t n = pread(Fd, Out.data() + got, Size - got, Offset + static_cast<off_t>(got));
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 ? errno : EIO;
        }
    }
    return 0;
}

// What a row is made of: the run's own values beside one trial's record.
struct TRowSource {
    const std::string& Participant;
    const std::optional<std::string>& Session;
    const std::string& ProgramVersion;
    const TTrialRecord& Trial;
};

std::string Number(int64_t Value) { return std::to_string(Value); }
std::string NumberOrNA(const std::optional<int32_t>& Value) { return Value ? Number(*Value) : "NA"; }

// Value with at most Digits decimals, as people write a scale: 1, 1.25, 2. Always with a point:
// the toolkit takes on the user's locale, and a decimal comma would split the field in two.
std::string Decimal(double Value, int Digits) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(Digits) << Value;
    std::string s = text.str();
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string Scale(double Value) { return Decimal(Value, 2); }

std::string DecimalOrNA(const std::optional<double>& Value, int Digits) {
    return Value ? Decimal(*Value, Digits) : std::string("NA");
}
std::string TextOrNA(const std::string& Value) { return Value.empty() ? std::string("NA") : CsvField(Value); }

// A study's value, or NA in a row of a trial run without a study.
std::string StudyField(const TRowSource& Source, const std::string& Value) {
    return Source.Trial.Study.empty() ? std::string("NA") : CsvField(Value);
}

// The data file's columns, in their order: the header names them and each row fills them from
// this one table, so that a column can never be named in one place and filled in another.
// Since: the first layout of the file that has the column. A file keeps the layout its header
// was written in, so that a study begun with an earlier version goes on in the same file.
// PageOnly: a column of the page's rows, never of a data file: the browser's own measures.
struct TColumn {
    const char* Name;
    int Since;
    std::string (*Field)(const TRowSource&);
    bool PageOnly = false;
};

const TColumn kColumns[] = {
    {"participant", 1, [](const TRowSource& s) { return CsvField(s.Participant); }},
    {"session", 1, [](const TRowSource& s) { return s.Session ? CsvField(*s.Session) : std::string("NA"); }},
    {"trial", 1, [](const TRowSource& s) { return Number(s.Trial.Trial); }},
    {"study", 3, [](const TRowSource& s) { return StudyField(s, s.Trial.Study); }},
    {"study_digest", 3, [](const TRowSource& s) { return StudyField(s, s.Trial.StudyDigest); }},
    {"study_seed", 3,
     [](const TRowSource& s) { return s.Trial.Seed && !s.Trial.Study.empty() ? std::to_string(*s.Trial.Seed) : "NA"; }},
    {"block", 3, [](const TRowSource& s) { return s.Trial.Study.empty() ? "NA" : Number(s.Trial.Block); }},
    {"practice", 3, [](const TRowSource& s) { return std::string(s.Trial.Practice ? "1" : "0"); }},
    {"start", 3, [](const TRowSource& s) { return StudyField(s, s.Trial.Start); }},
    {"series", 3, [](const TRowSource& s) { return StudyField(s, s.Trial.Series); }},
    {"started_at", 1, [](const TRowSource& s) { return FormatLocalTime(s.Trial.StartedAt.Wall); }},
    {"shown_at", 1, [](const TRowSource& s) { return FormatLocalTime(s.Trial.ShownAt.Wall); }},
    {"duration_ms", 1,
     [](const TRowSource& s) {
         using namespace std::chrono;
         return Number(floor<milliseconds>(s.Trial.ShownAt.Steady - s.Trial.StartedAt.Steady).count());
     }},
    {"client_width_px", 1, [](const TRowSource& s) { return Number(s.Trial.ClientWidth); }},
    {"client_height_px", 1, [](const TRowSource& s) { return Number(s.Trial.ClientHeight); }},
    {"screen_width_px", 1, [](const TRowSource& s) { return Number(s.Trial.ScreenWidth); }},
    {"screen_height_px", 1, [](const TRowSource& s) { return Number(s.Trial.ScreenHeight); }},
    {"screen_width_mm", 1, [](const TRowSource& s) { return NumberOrNA(s.Trial.ScreenWidthMm); }},
    {"screen_height_mm", 1, [](const TRowSource& s) { return NumberOrNA(s.Trial.ScreenHeightMm); }},
    {"platform", 2, [](const TRowSource& s) { return CsvField(s.Trial.Platform); }},
    {"desktop_scale", 2, [](const TRowSource& s) { return Scale(s.Trial.DesktopScale); }},
    {"screen_name", 3,
     [](const TRowSource& s) { return s.Trial.ScreenName.empty() ? std::string("NA") : CsvField(s.Trial.ScreenName); }},
    {"px_per_mm", 4, [](const TRowSource& s) { return DecimalOrNA(s.Trial.PixelsPerMm, 4); }},
    {"px_per_mm_source", 4, [](const TRowSource& s) { return TextOrNA(s.Trial.PixelsPerMm ? s.Trial.PixelsPerMmSource : ""); }},
    {"viewing_distance_mm", 4, [](const TRowSource& s) { return DecimalOrNA(s.Trial.ViewingDistanceMm, 1); }},
    {"viewing_distance_source", 4,
     [](const TRowSource& s) { return TextOrNA(s.Trial.ViewingDistanceMm ? s.Trial.ViewingDistanceSource : ""); }},
    {"language", 2, [](const TRowSource& s) { return CsvField(LanguageCode(s.Trial.Language)); }},
    {"upper_px", 1, [](const TRowSource& s) { return Number(s.Trial.Upper); }},
    {"lower_px", 1, [](const TRowSource& s) { return Number(s.Trial.Lower); }},
    {"upper_deg", 4,
     [](const TRowSource& s) {
         return DecimalOrNA(VisualAngle::Degrees(static_cast<double>(s.Trial.Upper), s.Trial.PixelsPerMm,
                                                 s.Trial.ViewingDistanceMm), 4);
     }},
    {"lower_deg", 4,
     [](const TRowSource& s) {
         return DecimalOrNA(VisualAngle::Degrees(static_cast<double>(s.Trial.Lower), s.Trial.PixelsPerMm,
                                                 s.Trial.ViewingDistanceMm), 4);
     }},
    {"adjustment_start", 1, [](const TRowSource& s) { return Number(s.Trial.AdjustmentStart); }},
    {"adjustment_end", 1, [](const TRowSource& s) { return Number(s.Trial.AdjustmentEnd); }},
    {"shorter_presses", 1, [](const TRowSource& s) { return Number(s.Trial.ShorterPresses); }},
    {"longer_presses", 1, [](const TRowSource& s) { return Number(s.Trial.LongerPresses); }},
    {"program_version", 1, [](const TRowSource& s) { return CsvField(s.ProgramVersion); }},
    {"device_pixel_ratio", 2,
     [](const TRowSource& s) { return s.Trial.DevicePixelRatio ? Decimal(*s.Trial.DevicePixelRatio, 4) : "NA"; }, true},
    {"viewport_css_width", 2, [](const TRowSource& s) { return NumberOrNA(s.Trial.ViewportCssWidth); }, true},
    {"viewport_css_height", 2, [](const TRowSource& s) { return NumberOrNA(s.Trial.ViewportCssHeight); }, true},
    {"prolific_pid", 4, [](const TRowSource& s) { return TextOrNA(s.Trial.ProlificPid); }, true},
    {"prolific_study_id", 4, [](const TRowSource& s) { return TextOrNA(s.Trial.ProlificStudyId); }, true},
    {"prolific_session_id", 4, [](const TRowSource& s) { return TextOrNA(s.Trial.ProlificSessionId); }, true},
    {"mturk_worker_id", 4, [](const TRowSource& s) { return TextOrNA(s.Trial.MturkWorkerId); }, true},
    {"mturk_assignment_id", 4, [](const TRowSource& s) { return TextOrNA(s.Trial.MturkAssignmentId); }, true},
    {"mturk_hit_id", 4, [](const TRowSource& s) { return TextOrNA(s.Trial.MturkHitId); }, true},
};

constexpr int kLayout = 4;  // what new files get

// Whether Column is among the columns of a row of Layout, for the data file or for the page.
bool InRow(const TColumn& Column, int Layout, TColumns Columns) {
    return Column.Since <= Layout && (!Column.PageOnly || Columns == TColumns::Page);
}

std::string HeaderOf(int Layout, TColumns Columns = TColumns::File) {
    std::string names;
    for (const TColumn& c : kColumns) {
        if (!InRow(c, Layout, Columns)) continue;
        if (!names.empty()) names += ',';
        names += c.Name;
    }
    return names + '\n';
}

// Record's row in the columns of Layout, newline included.
std::string RowIn(int Layout, const TTrialRecord& Record, const std::string& Participant,
                  const std::optional<std::string>& Session, const std::string& ProgramVersion,
                  TColumns Columns = TColumns::File) {
    const TRowSource source{Participant, Session, ProgramVersion, Record};
    std::string row;
    for (const TColumn& c : kColumns) {
        if (!InRow(c, Layout, Columns)) continue;
        if (!row.empty()) row += ',';
        row += c.Field(source);
    }
    row += '\n';
    return row;
}

}  // namespace

const std::string& TTrialRecorder::Header(TColumns Columns) {
    static const std::string file = HeaderOf(kLayout);
    static const std::string page = HeaderOf(kLayout, TColumns::Page);
    return Columns == TColumns::Page ? page : file;
}

TTrialRecorder::TOpened TTrialRecorder::Open(const std::string& Path, std::string Participant,
                                             std::optional<std::string> Session,
                                             std::string ProgramVersion) {
    TOpened result;
    const auto fail = [&](std::string Error) {
        result.Error = std::move(Error);
        return std::move(result);
    };
    const std::string cannotOpen = "Cannot open " + ShownText(Path) + " for appending: ";

    std::signal(SIGXFSZ, SIG_IGN);

    // Read access lets us check what is already there. A file we may only append to is used when
    // it is empty (it gets the header); with rows in it, its columns cannot be known, and rows
    // of the wrong layout would land under its header. O_NONBLOCK: a FIFO without a reader would
    // otherwise hang the start.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool readable = true;
    int fd = open(Path.c_str(), O_RDWR | kFlags, 0666);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = open(Path.c_str(), O_WRONLY | kFlags, 0666);
    }
    if (fd < 0) return fail(cannotOpen + Reason(errno));
    std::unique_ptr<TTrialRecorder> recorder(
        new TTrialRecorder(fd, Path, std::move(Participant), std::move(Session), std::move(ProgramVersion)));

    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(cannotOpen + Reason(errno));
    // Appending, locking, syncing and cutting back a failed row all need a regular file.
    if (!S_ISREG(st.st_mode)) return fail(cannotOpen + "not a regular file");
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // Under the lock, so that of two programs starting on a new file only one writes the header.
    const TFileLock lock(fd);
    if (fstat(fd, &st) != 0) return fail(cannotOpen + Reason(errno));
    if (st.st_size == 0) {
        if (const int err = WriteAtEnd(fd, Header(), 0, lock)) return fail(WriteError(Path, err));
        SyncFolderOf(Path);
    } else if (!readable) {
        return fail("Cannot append to " + ShownText(Path) + ": it may not be read, so its columns cannot be checked");
    } else {
        const std::string cannotAppend = "Cannot append to " + ShownText(Path) + ": ";
        // The first line names the columns; a file from an earlier version keeps its own.
        int layout = 0;
        for (int l = kLayout; l >= 1 && layout == 0; --l) {
            const std::string header = HeaderOf(l);
            std::string bytes;
            if (static_cast<uintmax_t>(st.st_size) >= header.size() && ReadAt(fd, bytes, header.size(), 0) == 0 &&
                bytes == header)
                layout = l;
        }
        if (layout == 0) return fail(cannotAppend + "its first line is not a column header this program writes");
        recorder->Layout = layout;
        std::string bytes;
        if (const int err = ReadAt(fd, bytes, 1, st.st_size - 1)) return fail(cannotAppend + Reason(err));
        if (bytes != "\n") return fail(cannotAppend + "its last line is incomplete");
    }
    result.Recorder = std::move(recorder);
    return result;
}

TTrialRecorder::TTrialRecorder(int Fd, std::string Path, std::string Participant,
                               std::optional<std::string> Session, std::string ProgramVersion)
    : Fd(Fd),
      FilePath(std::move(Path)),
      Participant(std::move(Participant)),
      Session(std::move(Session)),
      ProgramVersion(std::move(ProgramVersion)),
      Layout(kLayout) {}

TTrialRecorder::~TTrialRecorder() { close(Fd); }

std::string TTrialRecorder::Row(const TTrialRecord& Record) const {
    return RowIn(Layout, Record, Participant, Session, ProgramVersion);
}

std::string TTrialRecorder::Row(const TTrialRecord& Record, const std::string& Participant,
                                const std::optional<std::string>& Session, const std::string& ProgramVersion,
                                TColumns Columns) {
    return RowIn(kLayout, Record, Participant, Session, ProgramVersion, Columns);
}

std::string TTrialRecorder::Append(const TTrialRecord& Record) {
    const TFileLock lock(Fd);
    struct stat st {};
    if (fstat(Fd, &st) != 0) return WriteError(FilePath, errno);
    // Rows written to a deleted file would vanish with it when the program ends.
    if (st.st_nlink == 0) return "Cannot write to " + ShownText(FilePath) + ": the file has been deleted";
    // The file may have been changed since it was opened (an editor saving it in place): what
    // is there now decides how the row begins. Header, line end and row go in one write, so a
    // failed write is cut back to the file as it was.
    std::string bytes;
    if (st.st_size == 0) {
        // Emptied: it starts again as a new file, with a new file's header and columns.
        Layout = kLayout;
        bytes = Header();
    } else {
        std::string last;
        const int err = ReadAt(Fd, last, 1, st.st_size - 1);
        // A last line without its line end (an editor's last newline removed, or a line cut off)
        // is left as it is: the row starts on a line of its own instead of being glued to it.
        if (err == 0 && last != "\n") bytes += '\n';
        // EBADF: a file that may be written but not read was empty at open; its last byte
        // cannot be seen, and the lines in it are this program's own.
        if (err != 0 && err != EBADF) return WriteError(FilePath, err);
    }
    bytes += Row(Record);
    if (const int err = WriteAtEnd(Fd, bytes, st.st_size, lock)) return WriteError(FilePath, err);
    return {};
}
