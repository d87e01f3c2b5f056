// The program's command line. Recording is off unless --data is given; with no options at all
// the program runs exactly as it always has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TOptions {
    std::optional<std::string> DataFile;     // --data: append one row per trial here
    std::optional<std::string> Participant;  // --participant: required with --data
    std::optional<std::string> Session;      // --session: optional, only with --data
    bool Help = false;
    bool Version = false;
};

// What the command line asks for: either go on with Options (ExitStatus empty), or print Out to
// standard output and Err to standard error and end at once with ExitStatus, before any window
// opens: 0 for --help and --version, 2 for a command line that cannot be used.
struct TParseResult {
    TOptions Options;
    std::optional<int> ExitStatus;
    std::string Out;
    std::string Err;
};

// Accepts --data FILE, --participant ID, --session S (each also as --name=value), -h/--help and
// --version. Participant and session values must be non-empty UTF-8 without control characters
// or line breaks: they go into the data file's rows as they are.
TParseResult ParseOptions(int argc, const char* const* argv, std::string_view ProgramName,
                          std::string_view Version);

std::string Usage(std::string_view ProgramName);
