/*
 * Helpers the end-to-end tests share to run the program and read what it leaves behind.
 * StartProgram builds the command as prefix, wrapper words, program path, then args, and passes it
 * to the session. Describe and ExitedWith0 read the wait status the session returns. ReadRows
 * turns the data file into column-keyed maps, and TempDir owns a scratch folder for its own
 * lifetime.
 */
#include "Program.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

std::vector<std::string> Wrapper() {
    std::vector<std::string> words;
    // An unset variable reads as empty, which gives no words and so no wrapper.
    std::istringstream text(std::getenv("PVELMAR_E2E_WRAPPER") ? std::getenv("PVELMAR_E2E_WRAPPER") : "");
    for (std::string w; text >> w;) words.push_back(w);
    return words;
}

// With a wrapper set, Ms(5000) gives 50000.
int Ms(int ms) { return Wrapper().empty() ? ms : 10 * ms; }

std::string Program() {
    const char* program = std::getenv("PVELMAR_E2E_PROGRAM");
    // A variable that is set but empty counts as unset.
    return program && *program ? program : PVELMAR_PROGRAM;
}

pid_t StartProgram(XSession& session, const std::vector<std::string>& args, std::vector<std::string> prefix,
                   const std::vector<std::string>& extraEnv) {
    std::vector<std::string> command = std::move(prefix);
    for (const std::string& w : Wrapper()) command.push_back(w);
    command.push_back(Program());
    command.insert(command.end(), args.begin(), args.end());
    // LeakSanitizer's table of the suppressions it used is not the program's output.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    // Any existing LSAN_OPTIONS are kept, and print_suppressions=0 is appended after a colon.
    std::vector<std::string> env{"LSAN_OPTIONS=" + (lsan ? std::string(lsan) + ":" : "") + "print_suppressions=0"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // The first word is the executable, either the prefix's or the wrapper's when one is given;
    // the rest are its arguments.
    return session.Launch(command.front(), {command.begin() + 1, command.end()}, env);
}

std::string Describe(const std::optional<int>& status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
    return "wait status " + std::to_string(*status);
}

bool ExitedWith0(const std::optional<int>& status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

std::vector<std::map<std::string, std::string>> ReadRows(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        // Fields are split on every comma, with no quoting.
        for (std::string f; std::getline(cells, f, ',');) fields.push_back(f);
        if (header.empty()) {
            header = fields;
            continue;
        }
        std::map<std::string, std::string>& row = rows.emplace_back();
        // A row that is shorter or longer than the header keeps only the columns both have.
        for (size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    }
    return rows;
}

TempDir::TempDir() {
    std::string dir = std::filesystem::temp_directory_path() / "pvelmar-e2e-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so the string's buffer must be writable.
    if (!mkdtemp(dir.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = dir;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace e2e
