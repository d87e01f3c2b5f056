// The rows as the desktop's data file: the page's header once, then every row once, runs in the
// order they began and each run's rows by trial.
#pragma once

#include <optional>
#include <string>

#include "Store.h"

// Throws TStoreUnavailable.
std::string ExportCsv(TStore& Store, const std::optional<std::string>& Study);
