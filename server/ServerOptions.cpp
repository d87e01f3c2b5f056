/*
 * Turns the arguments after the program's name into a TServerCommand. Help and version are looked
 * for first, and then the command word decides which options are allowed. Each option comes as
 * --name value or --name=value, may be given at most once and may not be empty, and all of them
 * are gathered into a map. Only then are the required ones checked and copied out. Any problem
 * gives Kind Bad with a one-line Error.
 */
#include "ServerOptions.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "Store.h"
#include "Studies.h"

namespace {

TServerCommand Bad(std::string Error) {
    TServerCommand c;
    c.Error = std::move(Error);
    return c;
}

// HOST:PORT, with an IPv6 host in brackets; false when it is not one.
bool ParseListen(const std::string& Text, std::string& Host, int& Port) {
    // The last colon splits the host from the port, so an IPv6 host needs brackets: "[::1]:8080"
    // gives host ::1, while "::1:8080" is refused because its host still holds a colon. A leading
    // colon means an empty host and is refused.
    const size_t colon = Text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    Host = Text.substr(0, colon);
    if (Host.front() == '[') {
        if (Host.size() < 3 || Host.back() != ']') return false;
        Host = Host.substr(1, Host.size() - 2);
    } else if (Host.find(':') != std::string::npos) {
        return false;
    }
    const std::string port = Text.substr(colon + 1);
    const char* end = port.data() + port.size();
    // Every character must be a digit and the number at most 65535: "80x" stops early and "-1"
    // holds a non-digit, so both are refused, while "0" passes.
    const auto [stop, err] = std::from_chars(port.data(), end, Port);
    return !port.empty() && err == std::errc() && stop == end && Port >= 0 && Port <= 65535 &&
           port.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

const std::string& ServerUsage() {
    static const std::string usage =
        "Usage: pvelmar-server run --db DB --studies DIR --listen HOST:PORT [OPTION]...\n"
        "  or:  pvelmar-server export --db DB [--study NAME] [--out FILE]\n"
        "  or:  pvelmar-server --help | --version\n"
        "Hosts online studies at http://HOST:PORT/NAME/ and keeps every row their pages send;\n"
        "exports the rows as the desktop's data file.\n"
        "\n"
        "Options:\n"
        "  --db DB                 sqlite:PATH (one file) or postgresql://... (libpq's connection\n"
        "                          string)\n"
        "  --studies DIR           each NAME.study in DIR is hosted at /NAME/ (read once, at start)\n"
        "  --listen HOST:PORT      where to listen; PORT 0 takes a free port, and the first line\n"
        "                          written says the address\n"
        "  --site DIR              the page's folder (default: the one installed with the program)\n"
        "  --package DIR           the jsPsych package's folder, served at /jspsych-pvelmar/\n"
        "  --export-token-file F   allows GET /export with \"Authorization: Bearer TOKEN\", TOKEN the\n"
        "                          file's first line; without it no request reads any row\n"
        "  --study NAME            export: the rows of study NAME only\n"
        "  --out FILE              export: write to FILE, not to standard output\n"
        "  -h, --help              show this help and exit\n"
        "  --version               show the version and exit\n";
    return usage;
}

TServerCommand ParseServerCommand(const std::vector<std::string>& Args) {
    // Help wins wherever it appears, even next to bad options, because it is looked for before
    // anything is checked.
    for (const std::string& a : Args) {
        if (a == "--help" || a == "-h") {
            TServerCommand c;
            c.Kind = TServerCommand::TKind::Help;
            return c;
        }
    }
    // --version counts only when it stands alone; with other arguments it falls through and is
    // refused as an unknown command.
    if (Args.size() == 1 && Args[0] == "--version") {
        TServerCommand c;
        c.Kind = TServerCommand::TKind::Version;
        return c;
    }
    if (Args.empty()) return Bad("no command: run or export");
    const std::string& command = Args[0];
    std::vector<std::string> allowed;
    if (command == "run") {
        allowed = {"--db", "--studies", "--listen", "--site", "--package", "--export-token-file"};
    } else if (command == "export") {
        allowed = {"--db", "--study", "--out"};
    } else {
        return Bad("unknown command \"" + command + "\": run or export");
    }

    std::map<std::string, std::string> given;
    for (size_t i = 1; i < Args.size(); ++i) {
        std::string name = Args[i];
        std::optional<std::string> value;
        // Only an argument starting with -- is split, at its first =, so "--db=sqlite:a=b" gives
        // --db the value sqlite:a=b.
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            return Bad(name.starts_with("-") ? command + " takes no option " + name
                                             : "unexpected argument \"" + name + "\"");
        }
        if (!value) {
            if (i + 1 >= Args.size()) return Bad(name + " needs a value");
            // The next argument is taken as the value whatever it looks like, so in "--db
            // --listen" the value of --db is "--listen".
            value = Args[++i];
        }
        if (value->empty()) return Bad(name + " needs a value");
        // emplace keeps the first value and reports the clash, so repeating an option is an error
        // rather than the last one winning.
        if (!given.emplace(name, *value).second) return Bad(name + " is given twice");
    }
    const auto take = [&](const std::string& Name) -> std::optional<std::string> {
        const auto at = given.find(Name);
        if (at == given.end()) return std::nullopt;
        return at->second;
    };

    TServerCommand c;
    // --db is checked before the command's own options, so a run that lacks both --db and
    // --studies reports --db.
    const std::optional<std::string> db = take("--db");
    if (!db) return Bad(command + " needs --db DB");
    if (!IsDatabaseAddress(*db)) return Bad("--db must be sqlite:PATH or postgresql://...");
    c.Db = *db;
    if (command == "run") {
        const std::optional<std::string> studies = take("--studies");
        if (!studies) return Bad("run needs --studies DIR");
        const std::optional<std::string> listen = take("--listen");
        if (!listen) return Bad("run needs --listen HOST:PORT");
        if (!ParseListen(*listen, c.Host, c.Port)) return Bad("--listen must be HOST:PORT, not \"" + *listen + "\"");
        c.Studies = *studies;
        c.Site = take("--site");
        c.Package = take("--package");
        c.ExportTokenFile = take("--export-token-file");
        c.Kind = TServerCommand::TKind::Run;
    } else {
        c.Study = take("--study");
        if (c.Study && !IsStudyName(*c.Study)) return Bad("--study must be a study's name (letters, digits, _ and -)");
        c.Out = take("--out");
        c.Kind = TServerCommand::TKind::Export;
    }
    return c;
}
