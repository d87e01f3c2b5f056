// The program under test as the end-to-end tests start and read it: launched in a session (under
// a tool such as valgrind when PVELMAR_E2E_WRAPPER asks), its exit described, its data file read.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "XSession.h"

namespace e2e {

// PVELMAR_E2E_WRAPPER runs the program under a tool, e.g. "valgrind -q --error-exitcode=99":
// blank-separated words, the program's path appended.
std::vector<std::string> Wrapper();
// A wait of ms, longer when a wrapper slows everything down many times.
int Ms(int ms);

// The program the tests start: the one this build made, or PVELMAR_E2E_PROGRAM when set (an
// installed or unpacked copy, run through the same roads).
std::string Program();

// Starts the program with args; prefix is a command that runs it in turn, before any wrapper;
// extraEnv as for Session::Launch.
pid_t StartProgram(XSession& session, const std::vector<std::string>& args = {},
                   std::vector<std::string> prefix = {}, const std::vector<std::string>& extraEnv = {});

std::string Describe(const std::optional<int>& status);
bool ExitedWith0(const std::optional<int>& status);

// The data file's rows as column name to value, the header's names as keys.
std::vector<std::map<std::string, std::string>> ReadRows(const std::string& path);

// A fresh folder under the system's temporary one, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace e2e
