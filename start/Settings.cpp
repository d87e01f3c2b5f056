#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "ShownText.h"
#include "SmallFile.h"

namespace {

std::string Folder(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? "." : Path.substr(0, slash);
}

// Every missing folder on the way, as `mkdir -p` does; private to the user as config folders are.
bool MakeFolders(const std::string& Folder) {
    if (Folder.empty() || Folder == "/" || Folder == ".") return true;
    struct stat st {};
    if (stat(Folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = Folder.find_last_of('/');
    if (slash != std::string::npos && !MakeFolders(Folder.substr(0, slash))) return false;
    return mkdir(Folder.c_str(), 0700) == 0 || errno == EEXIST;
}

constexpr std::string_view kCardPrefix = "card_px_per_mm.";

// Numbers as plain decimals with a point whatever the locale: the Qt program runs under the
// user's, where a comma may be the decimal separator.
std::string PlainNumber(double Value) {
    const long long millionths = std::llround(Value * 1e6);
    std::string fraction = std::to_string(millionths % 1000000);
    fraction.insert(0, 6 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(millionths / 1000000) + (fraction.empty() ? "" : "." + fraction);
}

// A positive number written as PlainNumber writes it; none for anything else.
std::optional<double> ReadPlainNumber(const std::string& Text) {
    const size_t point = Text.find('.');
    const std::string whole = Text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : Text.substr(point + 1);
    const auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
    if (whole.empty() || whole.size() > 9 || fraction.size() > 9 || !digits(whole) || !digits(fraction) ||
        (point != std::string::npos && fraction.empty()))
        return std::nullopt;
    // One division of two exact integers: the nearest double, as a compiler reads the literal.
    const double value = static_cast<double>(std::stoll(whole + fraction)) / std::pow(10.0, static_cast<double>(fraction.size()));
    if (!(value > 0)) return std::nullopt;
    return value;
}

}  // namespace

std::string SettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The XDG rule: a relative XDG_CONFIG_HOME is to be ignored.
    if (config && config[0] == '/') return std::string(config) + "/pvelmar/start.conf";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/pvelmar/start.conf";
    return {};
}

TStartSettings LoadSettings(const std::string& Path) {
    TStartSettings s;
    if (Path.empty()) return s;
    // A few hundred bytes for a lab's screens; a megabyte is something else at that name.
    const TSmallFile file = ReadSmallFile(Path, 1 << 20);
    if (!file.Error.empty()) {
        // No file yet is how every first start begins.
        if (file.Errno != ENOENT) s.Ignored.push_back(ShownText(Path) + ": " + file.Error + "; no setting taken from it");
        return s;
    }
    int lineNumber = 0;
    const auto ignore = [&](const std::string& Line, const std::string& Why) {
        s.Ignored.push_back(ShownText(Path) + ":" + std::to_string(lineNumber) + ": '" + ShownText(Line) +
                            "' ignored: " + Why);
    };
    // A measure in its bounds, else none, with the reason.
    const auto measure = [&](const std::string& Line, const std::string& Value, double Least, bool LeastIncluded,
                             double Most, const std::string& Bounds) -> std::optional<double> {
        const std::optional<double> v = ReadPlainNumber(Value);
        if (v && (LeastIncluded ? *v >= Least : *v > Least) && *v <= Most) return v;
        ignore(Line, Bounds);
        return std::nullopt;
    };
    std::string_view rest = file.Text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        ++lineNumber;
        // A file edited on another system may end its lines in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A screen's name may hold "=", a number never does: a calibration's value follows the last.
        const size_t eq = line.starts_with(kCardPrefix) ? line.rfind('=') : line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key.starts_with(kCardPrefix)) {
            if (const std::optional<double> v =
                    measure(line, value, kFewestPixelsPerMm, true, kMostPixelsPerMm,
                            "pixels per millimetre must be a plain number from 0.5 to 100, as real screens have"))
                s.CardPixelsPerMm[key.substr(kCardPrefix.size())] = *v;
            continue;
        }
        if (key == "viewing_distance_mm")
            s.ViewingDistanceMm = measure(line, value, 0, false, kFarthestViewingMm,
                                          "the viewing distance must be a plain number of millimetres above 0 and up to 10000");
        if (key == "data_file") s.DataFile = value;
        if (key == "language") s.Language = ParseLanguage(value);
        if (key == "study") s.Study = value;
    }
    return s;
}

std::string SaveSettings(const std::string& Path, const TStartSettings& Settings) {
    if (Path.empty()) return "there is no folder for settings (neither XDG_CONFIG_HOME nor HOME is set)";
    // One line per setting: a value with a line break in it would read back as something else.
    bool lineBreak = Settings.DataFile.find('\n') != std::string::npos || Settings.Study.find('\n') != std::string::npos;
    for (const auto& [screen, value] : Settings.CardPixelsPerMm) lineBreak = lineBreak || screen.find('\n') != std::string::npos;
    if (lineBreak) return "a setting holds a line break";
    if (!MakeFolders(Folder(Path)))
        return "cannot make the folder of " + ShownText(Path) + ": " + std::generic_category().message(errno);
    std::string text = "data_file=" + Settings.DataFile + "\nlanguage=" +
                       std::string(Settings.Language ? LanguageCode(*Settings.Language) : std::string_view()) + "\n";
    if (!Settings.Study.empty()) text += "study=" + Settings.Study + "\n";
    if (Settings.ViewingDistanceMm) text += "viewing_distance_mm=" + PlainNumber(*Settings.ViewingDistanceMm) + "\n";
    for (const auto& [screen, value] : Settings.CardPixelsPerMm)
        text += std::string(kCardPrefix) + screen + "=" + PlainNumber(value) + "\n";
    const std::string temporary = Path + ".new";
    const auto cannotWrite = [&](int Errno) {
        return "cannot write " + ShownText(temporary) + ": " + std::generic_category().message(Errno);
    };
    // O_NONBLOCK and O_NOFOLLOW: whatever stands at the temporary's name is never waited on or
    // written through; only a regular file of our own is filled and renamed.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    const std::string notRegular = "cannot write " + ShownText(temporary) + ": it is not a regular file";
    struct stat st {};
    if (fd < 0) {
        const int err = errno;
        return lstat(temporary.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? notRegular : cannotWrite(err);
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return notRegular;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            close(fd);
            std::remove(temporary.c_str());
            return cannotWrite(err);
        }
        written += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        const int err = errno;
        std::remove(temporary.c_str());
        return cannotWrite(err);
    }
    if (std::rename(temporary.c_str(), Path.c_str()) != 0) {
        const int err = errno;
        std::remove(temporary.c_str());
        return "cannot replace " + ShownText(Path) + ": " + std::generic_category().message(err);
    }
    return {};
}
