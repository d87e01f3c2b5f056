/*
 * Turns one parsed HTTP request into a response by routing on its path: the export at /export, the
 * jsPsych package under /jspsych-pvelmar/, and each hosted study under /NAME/. A study's paths
 * serve the site's files, with index.html carrying the study's name. POSTs to /NAME/runs make a
 * run token and store only its hash. POSTs to /NAME/rows check a row and store it under that hash.
 * Store failures become 503 with Retry-After, and each refusal carries a Refusal reason that the
 * server's logger prints through RefusalLine.
 */
#include "RequestHandler.h"

#include "ExportCsv.h"
#include "RowCheck.h"
#include "RunToken.h"

namespace {

// Written without the trailing slash: the bare path redirects to the slashed one, and files are
// looked up below the slashed one.
constexpr std::string_view kPackagePath = "/jspsych-pvelmar";
// Each logged part is cut to this many characters, so one refusal line stays short whatever the
// request held.
constexpr size_t kLongestLogPart = 200;

// An empty Refusal makes the logger fall back to its own reason for statuses of 400 and above.
TResponse Text(int Status, std::string Body, std::string Refusal = "") {
    TResponse r;
    r.Status = Status;
    r.ContentType = "text/plain; charset=utf-8";
    r.Body = std::move(Body) + "\n";
    r.Refusal = std::move(Refusal);
    return r;
}

// The same reason goes to the client and to the log line.
TResponse Refused(int Status, const std::string& Reason) { return Text(Status, Reason, Reason); }

// The store's own message goes only to the log; the client is told to send again after 5 seconds.
TResponse Unavailable(const TStoreUnavailable& Why) {
    TResponse r = Text(503, "the database cannot take it now; send it again later", Why.what());
    r.Headers.emplace_back("Retry-After", "5");
    return r;
}

// A 405 names the allowed method in Allow; each caller here allows exactly one.
TResponse WrongMethod(const std::string& Allowed) {
    TResponse r = Refused(405, "only " + Allowed + " here");
    r.Headers.emplace_back("Allow", Allowed);
    return r;
}

TResponse Redirect(std::string Location) {
    TResponse r = Text(301, "moved to " + Location);
    r.Headers.emplace_back("Location", std::move(Location));
    return r;
}

// Caching per file: no-store for the page and study text, which carry a study's own content;
// no-cache for static files, which may be kept but must be revalidated.
TResponse File(TSiteFile File, const char* Caching) {
    TResponse r;
    r.ContentType = std::move(File.ContentType);
    r.Body = std::move(File.Body);
    r.Headers.emplace_back("Cache-Control", Caching);
    return r;
}

// HEAD is treated as GET wherever a read is allowed.
bool IsGet(const TRequest& Request) { return Request.Method == "GET" || Request.Method == "HEAD"; }

std::string Json(std::string_view Text) {
    std::string out = "\"";
    for (const char c : Text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[u >> 4];
            out += digits[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The page with the study's name in its head: the page sees that the server it came from keeps
// its rows, and for which study.
std::string PageFor(std::string Page, const std::string& Study) {
    const std::string meta = "\n<meta name=\"pvelmar-server\" content=\"" + Study + "\">";
    // The meta goes just after the first "<head>", which is 6 characters, hence head + 6. A page
    // without that tag gets the meta, minus its leading newline, as its first line.
    const size_t head = Page.find("<head>");
    if (head == std::string::npos) return meta.substr(1) + "\n" + Page;
    Page.insert(head + 6, meta);
    return Page;
}

// Makes a request part fit one log line: at most 200 characters, control bytes and DEL shown as
// '?', and "..." when cut, so a 250-character path shows its first 200 and then "...".
std::string Shown(const std::string& Text) {
    std::string out;
    for (const char c : Text.substr(0, kLongestLogPart)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    if (Text.size() > kLongestLogPart) out += "...";
    return out;
}

}  // namespace

// Each part that comes from the request goes through Shown, so a newline in a path cannot start a
// false log line.
std::string RefusalLine(const std::string& Method, const std::string& Path, const std::string& Peer, int Status,
                        const std::string& Reason) {
    return "pvelmar-server: refused " + Shown(Method) + " " + Shown(Path) + " from " + Shown(Peer) + ": " +
           std::to_string(Status) + " " + Shown(Reason);
}

TRequestHandler::TRequestHandler(const THostedStudies& Studies, TStore& Store, const std::string& SiteFolder,
                                 const std::string& PackageFolder, std::optional<std::string> ExportToken)
    : Studies(Studies), Store(Store), Site(SiteFolder), Package(PackageFolder), ExportToken(std::move(ExportToken)) {}

// The exact path /export is matched before the package and the study names. Everything else must
// be /NAME or /NAME/....
TResponse TRequestHandler::Handle(const TRequest& Request) const {
    const std::string& path = Request.Path;
    if (path == "/export") return Export(Request);

    if (path == kPackagePath) return Redirect(std::string(kPackagePath) + "/");
    if (path.starts_with(std::string(kPackagePath) + "/")) {
        if (!IsGet(Request)) return WrongMethod("GET");
        if (auto file = Package.Read(std::string_view(path).substr(kPackagePath.size() + 1))) {
            return File(std::move(*file), "no-cache");
        }
        return Refused(404, "no such file");
    }

    if (!path.starts_with("/")) return Refused(400, "not a path");
    // The study name is the first segment: "/s1/rows" gives slash 3 and name "s1"; "/s1" has no
    // second slash, so the whole rest is the name.
    const size_t slash = path.find('/', 1);
    const std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const auto study = Studies.ByName.find(name);
    if (study == Studies.ByName.end()) return Refused(404, "no such study");
    // A bare /NAME redirects to /NAME/ and keeps the query, so the page's relative links resolve
    // under the study.
    if (slash == std::string::npos) {
        return Redirect(path + "/" + (Request.Query.empty() ? "" : "?" + Request.Query));
    }
    // Rest keeps its leading slash: "/runs", "/rows", "/study", "/" or a file's path.
    return Study(Request, study->second, path.substr(slash));
}

TResponse TRequestHandler::Study(const TRequest& Request, const THostedStudy& Study, const std::string& Rest) const {
    if (Rest == "/runs") {
        if (Request.Method != "POST") return WrongMethod("POST");
        // NewRun never reads the body, but an oversized post is still refused.
        if (Request.Body.size() > kLargestBody) return Refused(413, "the body is over 64 KiB");
        return NewRun(Study);
    }
    if (Rest == "/rows") {
        if (Request.Method != "POST") return WrongMethod("POST");
        return AddRow(Request, Study);
    }
    // Only /runs and /rows take POST; every other path of a study is read-only.
    if (!IsGet(Request)) return WrongMethod("GET");
    if (Rest == "/study") return File({Study.Text, "text/plain; charset=utf-8"}, "no-store");
    if (Rest == "/") {
        auto page = Site.Read("index.html");
        if (!page) return Refused(404, "the page is not installed (--site)");
        // Each study gets its own copy of index.html with its name added, so one page serves every
        // study.
        page->Body = PageFor(std::move(page->Body), Study.Name);
        return File(std::move(*page), "no-store");
    }
    // Any other path names a file of the site folder, read without its leading slash.
    if (auto file = Site.Read(std::string_view(Rest).substr(1))) return File(std::move(*file), "no-cache");
    return Refused(404, "no such file");
}

// The fresh token reaches the page only in this answer, and the store keeps only its hash for
// AddRow to look up. If storing fails, no token is given out. The answer's trials count is
// practice plus the other trials, summed in 64 bits.
TResponse TRequestHandler::NewRun(const THostedStudy& Study) const {
    const std::string token = NewRunToken();
    try {
        Store.NewRun(TokenHash(token), Study.Name, Study.MaxRows);
    } catch (const TStoreUnavailable& e) {
        return Unavailable(e);
    }
    TResponse r;
    r.Status = 201;
    r.ContentType = "application/json";
    r.Headers.emplace_back("Cache-Control", "no-store");
    r.Body = "{\"run\": " + Json(token) + ", \"rows\": " + Json("/" + Study.Name + "/rows?run=" + token) +
             ", \"study\": " + Json(Study.Text) +
             ", \"trials\": " + std::to_string(int64_t{Study.Study.Trials} + Study.Study.Practice) + "}\n";
    return r;
}

// A trial sent twice answers 200, so a page that resends after a lost answer sees success. A run
// that already has its most rows answers 409.
TResponse TRequestHandler::AddRow(const TRequest& Request, const THostedStudy& Study) const {
    if (Request.Body.size() > kLargestBody) return Refused(413, "the body is over 64 KiB");
    // The token's shape is checked before hashing, so a malformed token never reaches the store.
    if (!LooksLikeRunToken(Request.Run)) return Refused(403, "no run token");
    // CheckRow yields the trial number, which is the row's key within its run, and the row as it
    // will be stored.
    const TCheckedRow row = CheckRow(Request.Body, Study.Name);
    if (!row.Error.empty()) return Refused(400, row.Error);
    try {
        switch (Store.AddRow(TokenHash(Request.Run), Study.Name, row.Trial, row.Row)) {
            case TAddResult::Stored: return Text(201, "stored");
            case TAddResult::AlreadyStored: return Text(200, "stored already");
            case TAddResult::NoRun: return Refused(403, "no run of this study has this token");
            case TAddResult::RunFull: return Refused(409, "the run has all its rows");
        }
    } catch (const TStoreUnavailable& e) {
        return Unavailable(e);
    }
    // Reached only for a result outside the four handled cases.
    return Refused(500, "unknown result");
}

TResponse TRequestHandler::Export(const TRequest& Request) const {
    if (!IsGet(Request)) return WrongMethod("GET");
    if (!ExportToken) return Refused(404, "no export: the server runs without --export-token-file");
    constexpr std::string_view bearer = "Bearer ";
    // The header must be "Bearer " followed by the token, matched case for case. A wrong token
    // answers 404, as a server with no export does.
    if (!Request.Authorization.starts_with(bearer) ||
        !SameSecret(std::string_view(Request.Authorization).substr(bearer.size()), *ExportToken)) {
        return Refused(404, "export refused: no or a wrong export token");
    }
    std::optional<std::string> study;
    // An empty study parameter exports the rows of every study.
    if (!Request.Study.empty()) {
        // The name is checked before it reaches the store and the filename in Content-Disposition.
        if (!IsStudyName(Request.Study)) return Refused(400, "not a study's name");
        study = Request.Study;
    }
    try {
        TResponse r;
        r.ContentType = "text/csv; charset=utf-8";
        r.Body = ExportCsv(Store, study);
        r.Headers.emplace_back("Cache-Control", "no-store");
        // The filename is the study's name, or "rows" for all studies: s1.csv or rows.csv.
        r.Headers.emplace_back("Content-Disposition", "attachment; filename=\"" + (study ? *study : std::string("rows")) +
                                                          ".csv\"");
        return r;
    } catch (const TStoreUnavailable& e) {
        return Unavailable(e);
    }
}
