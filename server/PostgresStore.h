// The store on PostgreSQL, for several servers sharing one database: every run and row lives
// there, so that any server takes any run's rows.
#pragma once

#include <string>

#include "Store.h"

// Address: a libpq connection string (postgresql://...). Makes the tables when missing; servers
// starting together on one database take turns at that.
TStoreOpened OpenPostgresStore(const std::string& Address);
