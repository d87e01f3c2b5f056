/*
 * Reads a whole file into memory without ever blocking: it opens without waiting, checks through
 * fstat on the same descriptor that the file is regular and at most Largest bytes, then reads it
 * in 4096-byte chunks to the end. Every failure goes through one lambda that empties Text and sets
 * Errno and Error.
 */
#include "SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

std::string NotRegular(mode_t Mode) {
    if (S_ISDIR(Mode)) return "is a folder, not a file";
    if (S_ISFIFO(Mode)) return "is a named pipe (FIFO), not a regular file";
    if (S_ISSOCK(Mode)) return "is a socket, not a regular file";
    if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "is a device, not a regular file";
    return "is not a regular file";
}

}  // namespace

TSmallFile ReadSmallFile(const std::string& Path, size_t Largest) {
    TSmallFile f;
    // Text is cleared on every failure, so a caller never sees part of a file.
    const auto fail = [&f](int Errno, std::string Why) {
        f.Text.clear();
        f.Errno = Errno;
        f.Error = std::move(Why);
        return f;
    };
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
    const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(errno, "cannot be read: " + std::generic_category().message(errno));
    struct stat st {};
    // fstat on the open descriptor checks the file that was opened, not whatever the path names
    // later.
    const int statErr = fstat(fd, &st) == 0 ? 0 : errno;
    if (statErr || !S_ISREG(st.st_mode)) {
        close(fd);
        return statErr ? fail(statErr, "cannot be read: " + std::generic_category().message(statErr))
                       : fail(0, NotRegular(st.st_mode));
    }
    // TooLarge is set both when the size is known too large at once and when the file grows past
    // Largest while read.
    const auto tooLarge = [&] {
        f.TooLarge = true;
        return "is larger than " + std::to_string(Largest) + " bytes";
    };
    if (static_cast<unsigned long long>(st.st_size) > Largest) {
        close(fd);
        return fail(0, tooLarge());
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            return fail(err, "cannot be read: " + std::generic_category().message(err));
        }
        if (n == 0) break;
        f.Text.append(buffer, static_cast<size_t>(n));
        // The file may grow while it is read.
        if (f.Text.size() > Largest) {
            close(fd);
            return fail(0, tooLarge());
        }
    }
    close(fd);
    return f;
}
