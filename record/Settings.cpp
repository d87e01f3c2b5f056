#include "Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "data_file") s.DataFile = value;
        if (key == "language") s.Language = ParseLanguage(value);
        if (key == "study") s.Study = value;
    }
    return s;
}

std::string SaveSettings(const std::string& Path, const TStartSettings& Settings) {
    if (Path.empty()) return "there is no folder for settings (neither XDG_CONFIG_HOME nor HOME is set)";
    // One line per setting: a value with a line break in it would read back as something else.
    if (Settings.DataFile.find('\n') != std::string::npos || Settings.Study.find('\n') != std::string::npos)
        return "a setting holds a line break";
    if (!MakeFolders(Folder(Path))) return "cannot make the folder of " + Path + ": " + std::generic_category().message(errno);
    const std::string temporary = Path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "data_file=" << Settings.DataFile << "\nlanguage="
            << (Settings.Language ? LanguageCode(*Settings.Language) : std::string_view()) << "\n";
        if (!Settings.Study.empty()) out << "study=" << Settings.Study << "\n";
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
