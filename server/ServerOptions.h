// pvelmar-server's command line: run (serve the studies and keep their rows) and export (write
// the rows as the desktop's data file).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TServerCommand {
    enum class TKind { Run, Export, Help, Version, Bad };
    TKind Kind = TKind::Bad;
    std::string Error;  // for Bad: one line saying what is wrong

    std::string Db;  // run and export
    // run
    std::string Studies;
    std::string Host;
    int Port = 0;  // 0: one the system picks
    std::optional<std::string> Site, Package, ExportTokenFile;
    // export
    std::optional<std::string> Study, Out;
};

// Args: the arguments after the program's name.
TServerCommand ParseServerCommand(const std::vector<std::string>& Args);

const std::string& ServerUsage();
