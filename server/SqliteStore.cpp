#include "SqliteStore.h"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace {

// How long a writer waits for another process's transaction on the same file before the
// request is answered 503.
constexpr int kBusyMs = 10000;
// Rows committed together at most: every request waiting while one commit runs goes into the
// next, so that the fsync a commit costs is shared instead of queued.
constexpr size_t kMostPerCommit = 512;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS pvelmar_runs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " token_hash TEXT NOT NULL UNIQUE,"
    " study TEXT NOT NULL,"
    " max_rows INTEGER NOT NULL,"
    " began_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS pvelmar_rows ("
    " run INTEGER NOT NULL REFERENCES pvelmar_runs(id),"
    " trial INTEGER NOT NULL,"
    " row TEXT NOT NULL,"
    " stored_at TEXT NOT NULL,"
    " PRIMARY KEY (run, trial));";

struct TSqliteError {
    std::string What;
};

class TStatement {
public:
    TStatement(sqlite3* Db, const char* Sql) : Db(Db) {
        if (sqlite3_prepare_v3(Db, Sql, -1, SQLITE_PREPARE_PERSISTENT, &Stmt, nullptr) != SQLITE_OK) {
            const std::string what = sqlite3_errmsg(Db);
            sqlite3_finalize(Stmt);
            throw TSqliteError{what};
        }
    }
    ~TStatement() { sqlite3_finalize(Stmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Reset() {
        sqlite3_reset(Stmt);
        sqlite3_clear_bindings(Stmt);
        Next = 1;
        return *this;
    }
    TStatement& Bind(const std::string& Text) {
        Check(sqlite3_bind_text(Stmt, Next++, Text.data(), static_cast<int>(Text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    TStatement& Bind(int64_t Value) {
        Check(sqlite3_bind_int64(Stmt, Next++, Value));
        return *this;
    }
    // True while there is a row to read.
    bool Step() {
        const int rc = sqlite3_step(Stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Check(rc);
        return false;
    }
    int64_t Integer(int Column) const { return sqlite3_column_int64(Stmt, Column); }
    std::string Text(int Column) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, Column));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(Stmt, Column))) : std::string();
    }

private:
    void Check(int Rc) const {
        if (Rc != SQLITE_OK) throw TSqliteError{sqlite3_errmsg(Db)};
    }
    sqlite3* Db;
    sqlite3_stmt* Stmt = nullptr;
    int Next = 1;
};

void Execute(sqlite3* Db, const char* Sql) {
    char* message = nullptr;
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, &message) != SQLITE_OK) {
        TSqliteError e{message ? message : sqlite3_errmsg(Db)};
        sqlite3_free(message);
        throw e;
    }
}

// A connection to Path, or why there is none.
sqlite3* Connect(const std::string& Path, int Flags, std::string& Error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(Path.c_str(), &db, Flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        Error = "cannot open " + Path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyMs);
    sqlite3_extended_result_codes(db, 0);
    return db;
}

class TSqliteStore final : public TStore {
public:
    TSqliteStore(std::string Path, sqlite3* Db) : Path(std::move(Path)), Db(Db) {
        FindRun = std::make_unique<TStatement>(Db, "SELECT id, max_rows FROM pvelmar_runs WHERE token_hash = ?1 AND study = ?2");
        HasRow = std::make_unique<TStatement>(Db, "SELECT 1 FROM pvelmar_rows WHERE run = ?1 AND trial = ?2");
        CountRows = std::make_unique<TStatement>(Db, "SELECT count(*) FROM pvelmar_rows WHERE run = ?1");
        InsertRow = std::make_unique<TStatement>(
            Db, "INSERT INTO pvelmar_rows (run, trial, row, stored_at) "
                "VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
        InsertRun = std::make_unique<TStatement>(
            Db, "INSERT INTO pvelmar_runs (token_hash, study, max_rows, began_at) "
                "VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    }
    ~TSqliteStore() override {
        FindRun.reset();
        HasRow.reset();
        CountRows.reset();
        InsertRow.reset();
        InsertRun.reset();
        sqlite3_close(Db);
    }

    void NewRun(const std::string& TokenHash, const std::string& Study, int64_t MaxRows) override {
        Commit([&] {
            InsertRun->Reset().Bind(TokenHash).Bind(Study).Bind(MaxRows).Step();
        });
    }

    TAddResult AddRow(const std::string& TokenHash, const std::string& Study, int64_t Trial,
                      const std::string& Row) override {
        TAddResult result = TAddResult::Stored;
        Commit([&] {
            if (!FindRun->Reset().Bind(TokenHash).Bind(Study).Step()) {
                result = TAddResult::NoRun;
                return;
            }
            const int64_t run = FindRun->Integer(0);
            const int64_t most = FindRun->Integer(1);
            FindRun->Reset();
            if (HasRow->Reset().Bind(run).Bind(Trial).Step()) {
                result = TAddResult::AlreadyStored;
                return;
            }
            CountRows->Reset().Bind(run).Step();
            if (CountRows->Integer(0) >= most) {
                result = TAddResult::RunFull;
                return;
            }
            InsertRow->Reset().Bind(run).Bind(Trial).Bind(Row).Step();
            result = TAddResult::Stored;
        });
        return result;
    }

    std::vector<std::string> Rows(const std::optional<std::string>& Study) override {
        // A connection of its own: readers do not wait for the writer in WAL mode.
        std::string error;
        sqlite3* db = Connect(Path, SQLITE_OPEN_READONLY, error);
        if (!db) throw TStoreUnavailable(error);
        std::vector<std::string> rows;
        try {
            Execute(db, "BEGIN");
            TStatement select(db, Study ? "SELECT w.row FROM pvelmar_rows w JOIN pvelmar_runs r ON r.id = w.run "
                                          "WHERE r.study = ?1 ORDER BY r.id, w.trial"
                                        : "SELECT w.row FROM pvelmar_rows w JOIN pvelmar_runs r ON r.id = w.run "
                                          "ORDER BY r.id, w.trial");
            if (Study) select.Bind(*Study);
            while (select.Step()) rows.push_back(select.Text(0));
            select.Reset();
            Execute(db, "COMMIT");
        } catch (const TSqliteError& e) {
            sqlite3_close_v2(db);
            throw TStoreUnavailable("database " + Path + ": " + e.What);
        }
        sqlite3_close_v2(db);
        return rows;
    }

private:
    struct TJob {
        std::function<void()> Work;
        bool Done = false;
        bool Writes = false;  // this request's thread commits the next batch
        std::string Failure;  // why the commit it was in failed
        std::condition_variable Woken;
    };

    // Runs Work in a transaction and returns once that is committed. Requests arriving while a
    // commit runs wait together, and the first of them commits them all at once; when anything
    // in that transaction fails, none of its work is kept and every one of them is told. Each
    // waiting request is woken once, when its own commit is over or when it is to write the
    // next one: a thousand requests waiting are not all woken after every commit.
    void Commit(std::function<void()> Work) {
        TJob job;
        job.Work = std::move(Work);
        std::unique_lock lock(Mutex);
        Waiting.push_back(&job);
        if (Writing) {
            job.Woken.wait(lock, [&job] { return job.Done || job.Writes; });
        } else {
            Writing = true;
        }
        if (!job.Done) {
            // This request is the first waiting: it takes itself and those behind it.
            std::deque<TJob*> batch;
            while (!Waiting.empty() && batch.size() < kMostPerCommit) {
                batch.push_back(Waiting.front());
                Waiting.pop_front();
            }
            lock.unlock();
            const std::string failure = RunTogether(batch);
            lock.lock();
            // Woken while the lock is held: a waiting request cannot return, and its job end,
            // before it is told.
            for (TJob* j : batch) {
                j->Failure = failure;
                j->Done = true;
                if (j != &job) j->Woken.notify_one();
            }
            if (Waiting.empty()) {
                Writing = false;
            } else {
                Waiting.front()->Writes = true;
                Waiting.front()->Woken.notify_one();
            }
        }
        if (!job.Failure.empty()) throw TStoreUnavailable(job.Failure);
    }

    // "" once every job is committed, else why nothing of them is.
    std::string RunTogether(const std::deque<TJob*>& Batch) {
        try {
            Execute(Db, "BEGIN IMMEDIATE");
        } catch (const TSqliteError& e) {
            return "database " + Path + ": " + e.What;
        }
        try {
            for (TJob* j : Batch) j->Work();
            for (TStatement* s : {FindRun.get(), HasRow.get(), CountRows.get(), InsertRow.get(), InsertRun.get()}) s->Reset();
            Execute(Db, "COMMIT");
            return "";
        } catch (const TSqliteError& e) {
            RollBack();
            return "database " + Path + ": " + e.What;
        } catch (const std::exception& e) {
            RollBack();
            return "database " + Path + ": " + e.what();
        }
    }

    void RollBack() {
        if (!sqlite3_get_autocommit(Db)) sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    std::string Path;
    sqlite3* Db;
    std::unique_ptr<TStatement> FindRun, HasRow, CountRows, InsertRow, InsertRun;
    std::mutex Mutex;
    std::deque<TJob*> Waiting;
    bool Writing = false;
};

}  // namespace

TStoreOpened OpenSqliteStore(const std::string& Path) {
    std::string error;
    sqlite3* db = Connect(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (!db) return {nullptr, error};
    try {
        TStatement mode(db, "PRAGMA journal_mode = WAL");
        if (!mode.Step() || mode.Text(0) != "wal") throw TSqliteError{"cannot be put in WAL mode"};
        mode.Reset();
        Execute(db, "PRAGMA synchronous = FULL");
        Execute(db, "PRAGMA foreign_keys = ON");
        Execute(db, "BEGIN IMMEDIATE");
        Execute(db, kSchema);
        Execute(db, "COMMIT");
        return {std::make_unique<TSqliteStore>(Path, db), ""};
    } catch (const TSqliteError& e) {
        sqlite3_close_v2(db);
        return {nullptr, "database " + Path + ": " + e.What};
    }
}
