#include "PostgresStore.h"

#include <pqxx/pqxx>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Connections a server holds at most: requests beyond them wait for one, so that several servers
// stay well inside PostgreSQL's max_connections (100 by default).
constexpr size_t kMostConnections = 16;
constexpr auto kLongestWait = std::chrono::seconds(10);
// Taken for the schema, so that servers starting together do not make the tables twice.
constexpr long kSchemaLock = 0x50564c4d;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS pvelmar_runs ("
    " id BIGSERIAL PRIMARY KEY,"
    " token_hash TEXT NOT NULL UNIQUE,"
    " study TEXT NOT NULL,"
    " max_rows BIGINT NOT NULL,"
    " began_at TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE TABLE IF NOT EXISTS pvelmar_rows ("
    " run BIGINT NOT NULL REFERENCES pvelmar_runs(id),"
    " trial BIGINT NOT NULL,"
    " row TEXT NOT NULL,"
    " stored_at TIMESTAMPTZ NOT NULL DEFAULT now(),"
    " PRIMARY KEY (run, trial));";

// One line of a PostgreSQL message: the log and the errors keep to one line each.
std::string OneLine(std::string Text) {
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' ')) Text.pop_back();
    for (char& c : Text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return Text;
}

class TPostgresStore final : public TStore {
public:
    explicit TPostgresStore(std::string Address) : Address(std::move(Address)) {}

    void NewRun(const std::string& TokenHash, const std::string& Study, int64_t MaxRows) override {
        Use([&](pqxx::connection& c) {
            pqxx::work w(c);
            w.exec_params0("INSERT INTO pvelmar_runs (token_hash, study, max_rows) VALUES ($1, $2, $3)", TokenHash,
                           Study, MaxRows);
            w.commit();
        }, false);
    }

    TAddResult AddRow(const std::string& TokenHash, const std::string& Study, int64_t Trial,
                      const std::string& Row) override {
        TAddResult result = TAddResult::Stored;
        // Sent again after a lost connection, a row already committed is found and not doubled.
        Use([&](pqxx::connection& c) {
            pqxx::work w(c);
            // The run's row stays locked to the commit, so that its rows are counted one at a time.
            const pqxx::result run = w.exec_prepared("pvelmar_find_run", TokenHash, Study);
            if (run.empty()) {
                result = TAddResult::NoRun;
                return;
            }
            const auto id = run[0][0].as<int64_t>();
            const auto most = run[0][1].as<int64_t>();
            const pqxx::row rows = w.exec_prepared1("pvelmar_run_rows", id, Trial);
            if (rows[1].as<bool>()) {
                result = TAddResult::AlreadyStored;
                return;
            }
            if (rows[0].as<int64_t>() >= most) {
                result = TAddResult::RunFull;
                return;
            }
            w.exec_prepared0("pvelmar_add_row", id, Trial, Row);
            w.commit();
            result = TAddResult::Stored;
        }, true);
        return result;
    }

    std::vector<std::string> Rows(const std::optional<std::string>& Study) override {
        std::vector<std::string> rows;
        Use([&](pqxx::connection& c) {
            rows.clear();
            pqxx::read_transaction r(c);
            const pqxx::result found =
                Study ? r.exec_params("SELECT w.row FROM pvelmar_rows w JOIN pvelmar_runs r ON r.id = w.run "
                                      "WHERE r.study = $1 ORDER BY r.id, w.trial",
                                      *Study)
                      : r.exec("SELECT w.row FROM pvelmar_rows w JOIN pvelmar_runs r ON r.id = w.run "
                               "ORDER BY r.id, w.trial");
            rows.reserve(found.size());
            for (const auto& row : found) rows.push_back(row[0].as<std::string>());
        }, true);
        return rows;
    }

    // Makes the tables when missing. Throws TStoreUnavailable.
    void MakeSchema() {
        Use([&](pqxx::connection& c) {
            pqxx::work w(c);
            w.exec_params("SELECT pg_advisory_xact_lock($1)", kSchemaLock);
            w.exec0(kSchema);
            w.commit();
        }, false);
    }

private:
    // Work on a connection of this server's own, made when none is free. A connection that
    // failed is dropped, and the next request makes a new one: after PostgreSQL comes back the
    // server goes on without a restart. Again: whether Work may run once more on a new connection
    // when a kept one turns out to be broken (one PostgreSQL closed while it was idle).
    template <typename F>
    void Use(F&& Work, bool Again) {
        for (int attempt = 0;; ++attempt) {
            bool kept = false;
            std::unique_ptr<pqxx::connection> c = Borrow(kept);
            try {
                Work(*c);
                GiveBack(std::move(c));
                return;
            } catch (const pqxx::broken_connection& e) {
                Drop();
                if (!(kept && Again && attempt == 0)) throw TStoreUnavailable("database: " + OneLine(e.what()));
            } catch (const pqxx::sql_error& e) {
                // The transaction is over; the connection itself can go on.
                GiveBack(std::move(c));
                throw TStoreUnavailable("database: " + OneLine(e.what()));
            } catch (const std::exception& e) {
                Drop();
                throw TStoreUnavailable("database: " + OneLine(e.what()));
            }
        }
    }

    // Requests wait for a connection in the order they came, each woken once, when it is first
    // in line and a connection is free: none waits behind later ones, up to the 503.
    std::unique_ptr<pqxx::connection> Borrow(bool& Kept) {
        std::unique_lock lock(Mutex);
        TWaiter me;
        Line.push_back(&me);
        if (!me.Woken.wait_for(lock, kLongestWait, [&] { return Line.front() == &me && CanLend(); })) {
            Line.erase(std::find(Line.begin(), Line.end(), &me));
            WakeFirst();
            throw TStoreUnavailable("database: every connection is busy");
        }
        Line.pop_front();
        std::unique_ptr<pqxx::connection> idle;
        if (!Idle.empty()) {
            idle = std::move(Idle.back());
            Idle.pop_back();
        } else {
            ++Open;
        }
        WakeFirst();
        if (idle) {
            Kept = true;
            return idle;
        }
        lock.unlock();
        try {
            auto c = std::make_unique<pqxx::connection>(Address);
            // Parsed and planned once for the connection, on first use, instead of for every row.
            c->prepare("pvelmar_find_run",
                       "SELECT id, max_rows FROM pvelmar_runs WHERE token_hash = $1 AND study = $2 FOR UPDATE");
            c->prepare("pvelmar_run_rows",
                       "SELECT count(*), coalesce(bool_or(trial = $2), false) FROM pvelmar_rows WHERE run = $1");
            c->prepare("pvelmar_add_row", "INSERT INTO pvelmar_rows (run, trial, row) VALUES ($1, $2, $3)");
            return c;
        } catch (const std::exception& e) {
            Drop();
            throw TStoreUnavailable("database: cannot connect: " + OneLine(e.what()));
        }
    }

    void GiveBack(std::unique_ptr<pqxx::connection> C) {
        std::lock_guard lock(Mutex);
        Idle.push_back(std::move(C));
        WakeFirst();
    }

    void Drop() {
        std::lock_guard lock(Mutex);
        --Open;
        WakeFirst();
    }

    std::string Address;
    std::mutex Mutex;
    struct TWaiter {
        std::condition_variable Woken;
    };
    bool CanLend() const { return !Idle.empty() || Open < kMostConnections; }
    // With the lock held.
    void WakeFirst() {
        if (!Line.empty() && CanLend()) Line.front()->Woken.notify_one();
    }
    std::deque<TWaiter*> Line;
    std::vector<std::unique_ptr<pqxx::connection>> Idle;
    size_t Open = 0;  // connections made and not dropped: idle or in use
};

}  // namespace

TStoreOpened OpenPostgresStore(const std::string& Address) {
    // A database that does not answer at all fails the request after this many seconds instead
    // of holding it; a connection string's own connect_timeout still wins.
    setenv("PGCONNECT_TIMEOUT", "5", 0);
    auto store = std::make_unique<TPostgresStore>(Address);
    try {
        store->MakeSchema();
    } catch (const TStoreUnavailable& e) {
        return {nullptr, e.what()};
    }
    return {std::move(store), ""};
}
