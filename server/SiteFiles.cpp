/*
 * Serves files from one folder fixed at construction. The constructor keeps the folder's real path
 * only when it is a directory; otherwise Root stays empty and every Read fails. Read checks each
 * part of the relative path, takes a Content-Type from the extension, resolves links, requires the
 * result to lie under Root, and then reads a regular file of at most 64 MiB into memory.
 */
#include "SiteFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace {

// Larger than any file of the page (PVelmar.wasm is well under this).
constexpr off_t kLargestFile = 64 << 20;

// Each part of the path a plain name: not empty, not . or .., not hidden, no backslash or NUL.
bool PlainPath(std::string_view Relative) {
    if (Relative.find('\0') != std::string_view::npos || Relative.find('\\') != std::string_view::npos) return false;
    size_t at = 0;
    while (at < Relative.size()) {
        const size_t slash = Relative.find('/', at);
        const size_t end = slash == std::string_view::npos ? Relative.size() : slash;
        const std::string_view part = Relative.substr(at, end - at);
        // A part starting with a dot is refused, which covers ., .. and hidden names; an empty
        // part, as from "a//b" or a leading /, is refused too.
        if (part.empty() || part.front() == '.') return false;
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return true;
}

std::string RealPath(const std::string& Path) {
    std::unique_ptr<char, decltype(&free)> real(realpath(Path.c_str(), nullptr), &free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

std::string ContentTypeOf(std::string_view Name) {
    const size_t dot = Name.rfind('.');
    // A dot followed later by a slash belongs to a folder name, as in "v1.2/page", so such a name
    // has no extension.
    if (dot == std::string_view::npos || Name.find('/', dot) != std::string_view::npos) return "";
    const std::string_view ext = Name.substr(dot);
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".wasm") return "application/wasm";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".study") return "text/plain; charset=utf-8";
    return "";
}

TSiteFolder::TSiteFolder(const std::string& Folder) {
    struct stat st {};
    const std::string real = RealPath(Folder);
    if (!real.empty() && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Root = real;
}

std::optional<TSiteFile> TSiteFolder::Read(std::string_view Relative) const {
    if (Root.empty()) return std::nullopt;
    std::string relative(Relative);
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    if (!PlainPath(relative)) return std::nullopt;
    const std::string type = ContentTypeOf(relative);
    if (type.empty()) return std::nullopt;
    // Links inside the folder are followed; the file they lead to must still be in it.
    const std::string real = RealPath(Root + "/" + relative);
    // The slash after Root is needed: with root /srv/site, the path /srv/site2/x shares the prefix
    // but lies outside.
    if (real.size() <= Root.size() + 1 || real.compare(0, Root.size(), Root) != 0 || real[Root.size()] != '/') {
        return std::nullopt;
    }
    // O_NOFOLLOW refuses a link put in place after realpath, and O_NONBLOCK keeps open from
    // waiting on a FIFO, which fstat then turns away as not regular.
    const int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestFile) {
        close(fd);
        return std::nullopt;
    }
    TSiteFile file{std::string(static_cast<size_t>(st.st_size), '\0'), type};
    size_t got = 0;
    while (got < file.Body.size()) {
        const ssize_t n = read(fd, file.Body.data() + got, file.Body.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // A file that shrank during the read keeps only the bytes that were read; a read error also
    // ends the loop with what was read so far.
    file.Body.resize(got);
    return file;
}
