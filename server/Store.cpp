#include "Store.h"

#include "PostgresStore.h"
#include "SqliteStore.h"

namespace {

constexpr std::string_view kSqlite = "sqlite:";

bool IsPostgres(const std::string& Db) {
    return Db.starts_with("postgresql://") || Db.starts_with("postgres://");
}

}  // namespace

bool IsDatabaseAddress(const std::string& Db) {
    // A bare "sqlite:" with nothing after it is not an address.
    return (Db.starts_with(kSqlite) && Db.size() > kSqlite.size()) || IsPostgres(Db);
}

TStoreOpened OpenStore(const std::string& Db) {
    if (Db.starts_with(kSqlite) && Db.size() > kSqlite.size()) return OpenSqliteStore(Db.substr(kSqlite.size()));
    if (IsPostgres(Db)) return OpenPostgresStore(Db);
    // The message never contains Db.
    return {nullptr, "the database must be sqlite:PATH or postgresql://..."};
}
