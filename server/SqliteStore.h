// The store in one SQLite file, for a server on one machine: WAL mode with synchronous FULL, so
// that a row answered as stored survives a crash or a power cut.
#pragma once

#include <string>

#include "Store.h"

TStoreOpened OpenSqliteStore(const std::string& Path);
