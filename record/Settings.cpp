#include "Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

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
    std::ifstream in(Path);
    for (std::string line; std::getline(in, line);) {
        // A file edited on another system may end its lines in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A screen's name may hold "=", a number never does: a calibration's value follows the last.
        const size_t eq = line.starts_with(kCardPrefix) ? line.rfind('=') : line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key.starts_with(kCardPrefix)) {
            if (const std::optional<double> v = ReadPlainNumber(value)) s.CardPixelsPerMm[key.substr(kCardPrefix.size())] = *v;
            continue;
        }
        if (key == "viewing_distance_mm") s.ViewingDistanceMm = ReadPlainNumber(value);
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
    if (!MakeFolders(Folder(Path))) return "cannot make the folder of " + Path + ": " + std::generic_category().message(errno);
    const std::string temporary = Path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "data_file=" << Settings.DataFile << "\nlanguage="
            << (Settings.Language ? LanguageCode(*Settings.Language) : std::string_view()) << "\n";
        if (!Settings.Study.empty()) out << "study=" << Settings.Study << "\n";
        if (Settings.ViewingDistanceMm) out << "viewing_distance_mm=" << PlainNumber(*Settings.ViewingDistanceMm) << "\n";
        for (const auto& [screen, value] : Settings.CardPixelsPerMm)
            out << kCardPrefix << screen << "=" << PlainNumber(value) << "\n";
        out.flush();
        if (!out) return "cannot write " + temporary;
    }
    if (std::rename(temporary.c_str(), Path.c_str()) != 0) {
        const int err = errno;
        std::remove(temporary.c_str());
        return "cannot replace " + Path + ": " + std::generic_category().message(err);
    }
    return {};
}
