// Where the runs and their rows are kept: one interface over SQLite and PostgreSQL, so that the
// request handling and the export do not know which database holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The database cannot answer now (down, full, locked too long): the request is worth sending
// again later. The message is for the log; it never holds a token.
struct TStoreUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class TAddResult {
    Stored,         // committed now
    AlreadyStored,  // the run has a row with this trial: nothing written
    NoRun,          // no run with this token for this study
    RunFull,        // the run has as many rows as it may have
};

class TStore {
public:
    virtual ~TStore() = default;

    // A run begun now. TokenHash names it (the token itself is never stored); MaxRows is how many
    // rows it may have. Throws TStoreUnavailable.
    virtual void NewRun(const std::string& TokenHash, const std::string& Study, int64_t MaxRows) = 0;

    // Row (one CSV line, no line end) as the run's row for Trial; the run must be of Study. The
    // result is Stored only once the row is committed. Throws TStoreUnavailable.
    virtual TAddResult AddRow(const std::string& TokenHash, const std::string& Study, int64_t Trial,
                              const std::string& Row) = 0;

    // Every row (of Study only, when given): runs in the order they began, each run's rows by
    // trial. Throws TStoreUnavailable.
    virtual std::vector<std::string> Rows(const std::optional<std::string>& Study) = 0;
};

struct TStoreOpened {
    std::unique_ptr<TStore> Store;  // empty on failure
    std::string Error;              // one line saying why
};

// Whether Db is a database address the server takes: sqlite:PATH or postgresql://... (libpq's).
bool IsDatabaseAddress(const std::string& Db);

// The store at Db, its tables made if missing. Db never shows in Error (it may hold a password).
TStoreOpened OpenStore(const std::string& Db);
