#include "TrialRecorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <string_view>
#include <system_error>
#include <utility>

#include "ShownText.h"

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

bool InRow(const TColumn& Column, int Layout, TColumns Columns) {
    return InLayout(Column, Layout, Columns == TColumns::Page);
}

std::string HeaderOf(int Layout, TColumns Columns = TColumns::File) {
    std::string names;
    for (const TColumn& c : ColumnTable()) {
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
    for (const TColumn& c : ColumnTable()) {
        if (!InRow(c, Layout, Columns)) continue;
        if (!row.empty()) row += ',';
        row += c.Field(source);
    }
    row += '\n';
    return row;
}

}  // namespace

const std::string& TTrialRecorder::Header(TColumns Columns) {
    static const std::string file = HeaderOf(kNewestLayout);
    static const std::string page = HeaderOf(kNewestLayout, TColumns::Page);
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
        for (int l = kNewestLayout; l >= 1 && layout == 0; --l) {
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
      Layout(kNewestLayout) {}

TTrialRecorder::~TTrialRecorder() { close(Fd); }

std::string TTrialRecorder::Row(const TTrialRecord& Record) const {
    return RowIn(Layout, Record, Participant, Session, ProgramVersion);
}

std::string TTrialRecorder::Row(const TTrialRecord& Record, const std::string& Participant,
                                const std::optional<std::string>& Session, const std::string& ProgramVersion,
                                TColumns Columns) {
    return RowIn(kNewestLayout, Record, Participant, Session, ProgramVersion, Columns);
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
        Layout = kNewestLayout;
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
