// What the server answers, apart from the HTTP library: a request in, a response out, so that
// every rule of the protocol (docs/server.md) is tested without a socket.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SiteFiles.h"
#include "Store.h"
#include "Studies.h"

struct TRequest {
    std::string Method;         // GET, HEAD, POST, ...
    std::string Path;           // decoded, without the query
    std::string Query;          // as it came, without the ?
    std::string Run;            // the query's run=, decoded
    std::string Study;          // the query's study=, decoded
    std::string Authorization;  // the header as it came
    std::string Body;
    std::string Peer;  // the client's address
};

struct TResponse {
    int Status = 200;
    std::string ContentType;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Refusal;  // why the request was refused, for the log; empty when it was not
};

// The largest body a request may have: a row is about 1 KB.
constexpr size_t kLargestBody = 64 * 1024;

class TRequestHandler {
public:
    // ExportToken: the token that GET /export needs, or none (then there is no export over HTTP).
    TRequestHandler(const THostedStudies& Studies, TStore& Store, const std::string& SiteFolder,
                    const std::string& PackageFolder, std::optional<std::string> ExportToken);

    TResponse Handle(const TRequest& Request) const;

private:
    TResponse Export(const TRequest& Request) const;
    TResponse Study(const TRequest& Request, const THostedStudy& Study, const std::string& Rest) const;
    TResponse NewRun(const THostedStudy& Study) const;
    TResponse AddRow(const TRequest& Request, const THostedStudy& Study) const;

    const THostedStudies& Studies;
    TStore& Store;
    TSiteFolder Site;
    TSiteFolder Package;
    std::optional<std::string> ExportToken;
};

// The one log line for a refused request: method, path, peer, status and reason; never the query
// (it holds the run token) nor any header. Control characters show as ?.
std::string RefusalLine(const std::string& Method, const std::string& Path, const std::string& Peer, int Status,
                        const std::string& Reason);
