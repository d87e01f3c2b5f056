// pvelmar-server: hosts online studies and keeps every row their pages send (docs/server.md).
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "ExportCsv.h"
#include "RequestHandler.h"
#include "ServerOptions.h"
#include "Store.h"
#include "Studies.h"

namespace {

// Threads that serve requests. A request waiting for its commit holds its thread: one for each
// subject posting at once, up to a thousand, else the others wait for a thread.
constexpr size_t kThreads = 1024;
constexpr size_t kShortestExportToken = 16;

// One line to standard error in one write, so that lines of several threads never mix.
void Say(const std::string& Line) {
    const std::string text = Line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

int Fail(const std::string& Why) {
    Say("pvelmar-server: " + Why);
    return 1;
}

// The folder beside the program in the build tree it was built in, else the installed one.
std::string DefaultFolder(const char* InBuild, const char* Installed) {
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    return !ec && self.starts_with(std::string(PVELMAR_BUILD_DIR) + "/") ? InBuild : Installed;
}

int Export(const TServerCommand& Command) {
    TStoreOpened opened = OpenStore(Command.Db);
    if (!opened.Store) return Fail(opened.Error);
    std::string csv;
    try {
        csv = ExportCsv(*opened.Store, Command.Study);
    } catch (const TStoreUnavailable& e) {
        return Fail(e.what());
    }
    if (!Command.Out) {
        std::cout << csv << std::flush;
        return std::cout ? 0 : Fail("cannot write to standard output");
    }
    // The file appears whole or not at all: a reader never sees half an export.
    const std::string partial = *Command.Out + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << csv;
        out.close();
        if (!out) {
            std::filesystem::remove(partial);
            return Fail("cannot write " + *Command.Out);
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, *Command.Out, ec);
    if (ec) {
        std::filesystem::remove(partial);
        return Fail("cannot write " + *Command.Out + ": " + ec.message());
    }
    return 0;
}

// The export token from File's first line, or why there is none.
std::optional<std::string> ReadExportToken(const std::string& File, std::string& Error) {
    std::ifstream in(File, std::ios::binary);
    std::string token;
    if (!in || !std::getline(in, token)) {
        Error = "cannot read the export token from " + File;
        return std::nullopt;
    }
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
    if (token.size() < kShortestExportToken) {
        Error = "the export token in " + File + " is shorter than 16 characters";
        return std::nullopt;
    }
    return token;
}

// What the HTTP library answered on its own (a body too large, a malformed request), said as the
// handler says its refusals.
std::string LibraryReason(int Status) {
    switch (Status) {
        case 400: return "a malformed request";
        case 404: return "no such path";
        case 413: return "the body is over 64 KiB";
        case 414: return "the address is too long";
        default: return "refused by the HTTP layer";
    }
}

// Why the handler refused the request this thread is answering; the logger reads it once the
// answer is written.
thread_local std::string tRefusal;

int Run(const TServerCommand& Command) {
    std::optional<std::string> exportToken;
    if (Command.ExportTokenFile) {
        std::string error;
        exportToken = ReadExportToken(*Command.ExportTokenFile, error);
        if (!exportToken) return Fail(error);
    }
    const std::string site = Command.Site.value_or(DefaultFolder(PVELMAR_BUILD_SITE, PVELMAR_INSTALLED_SITE));
    const std::string package =
        Command.Package.value_or(DefaultFolder(PVELMAR_BUILD_PACKAGE, PVELMAR_INSTALLED_PACKAGE));
    if (!TSiteFolder(site).Exists()) return Fail("the page's folder " + site + " is missing (--site DIR)");
    std::vector<std::string> notes;
    if (!TSiteFolder(package).Exists()) {
        if (Command.Package) return Fail("the jsPsych package's folder " + package + " is missing (--package DIR)");
        notes.push_back("pvelmar-server: no jsPsych package at " + package + ": /jspsych-pvelmar/ serves nothing");
    }
    const THostedStudies studies = LoadStudies(Command.Studies);
    if (!studies.Error.empty()) return Fail(studies.Error);
    for (const std::string& refused : studies.Refused) notes.push_back("pvelmar-server: " + refused);
    if (studies.ByName.empty()) notes.push_back("pvelmar-server: no study is hosted: no usable NAME.study in " + Command.Studies);

    TStoreOpened opened = OpenStore(Command.Db);
    if (!opened.Store) return Fail(opened.Error);
    const TRequestHandler handler(studies, *opened.Store, site, package, exportToken);

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_payload_max_length(kLargestBody);
    // Each answer closes its connection. The library's thread for a kept-alive connection wakes
    // about 90 times a second to look for the next request (a 10 ms poll, then a 1 ms sleep), and
    // a page posts a row every few seconds: a thousand pages kept alive were 90,000 wakings a
    // second, which took both cores of a small machine from the requests themselves.
    server.set_keep_alive_max_count(1);
    // The head and the body of an answer go out as separate writes: without this the body waits
    // for the client's delayed acknowledgement of the head, 40 ms on Linux.
    server.set_tcp_nodelay(true);
    const auto serve = [&handler](const httplib::Request& In, httplib::Response& Out) {
        TRequest request;
        request.Method = In.method;
        request.Path = In.path;
        if (const size_t q = In.target.find('?'); q != std::string::npos) request.Query = In.target.substr(q + 1);
        request.Run = In.get_param_value("run");
        request.Study = In.get_param_value("study");
        request.Authorization = In.get_header_value("Authorization");
        request.Body = In.body;
        request.Peer = In.remote_addr;
        TResponse response = handler.Handle(request);
        Out.status = response.Status;
        Out.set_header("X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : response.Headers) Out.set_header(name.c_str(), value);
        Out.set_content(std::move(response.Body), response.ContentType.c_str());
        tRefusal = std::move(response.Refusal);
    };
    for (const char* pattern : {".*"}) {
        server.Get(pattern, serve);
        server.Post(pattern, serve);
        server.Put(pattern, serve);
        server.Patch(pattern, serve);
        server.Delete(pattern, serve);
        server.Options(pattern, serve);
    }
    server.set_exception_handler([](const httplib::Request&, httplib::Response& Out, std::exception_ptr Thrown) {
        std::string what = "an unknown error";
        try {
            std::rethrow_exception(Thrown);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        Out.status = 500;
        Out.set_content("the server failed\n", "text/plain; charset=utf-8");
        tRefusal = "failed: " + what;
    });
    server.set_logger([](const httplib::Request& In, const httplib::Response& Out) {
        if (Out.status >= 400) {
            Say(RefusalLine(In.method, In.path, In.remote_addr, Out.status,
                            tRefusal.empty() ? LibraryReason(Out.status) : tRefusal));
        }
        tRefusal.clear();
    });

    // The library binds with SO_REUSEPORT, which would let a second server take the same port
    // unnoticed, and listens with a queue of 5 connections, which drops a crowd of pages that
    // open at once (each comes back only seconds later). Plain SO_REUSEADDR, and the system's
    // longest queue once bound.
    int listening_socket = -1;
    server.set_socket_options([&listening_socket](int Socket) {
        const int yes = 1;
        setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening_socket = Socket;
    });
    int port = Command.Port;
    if (port == 0) {
        port = server.bind_to_any_port(Command.Host);
        if (port <= 0) return Fail("cannot listen on " + Command.Host + ": not an address of this machine");
    } else if (!server.bind_to_port(Command.Host, port)) {
        return Fail("cannot listen on " + Command.Host + ":" + std::to_string(port) +
                    ": the port is taken, or the address is not this machine's");
    }
    if (listening_socket >= 0) ::listen(listening_socket, SOMAXCONN);
    const std::string host = Command.Host.find(':') != std::string::npos ? "[" + Command.Host + "]" : Command.Host;
    const std::string listening = "pvelmar-server: listening on http://" + host + ":" + std::to_string(port) + "/";
    // On both streams: a script that reads either one finds the address on its first line.
    Say(listening);
    std::cout << listening << std::endl;
    for (const std::string& note : notes) Say(note);

    // SIGINT and SIGTERM end the server between requests: a row being stored is stored first.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::thread stopper([&server, stop] {
        int signal = 0;
        sigwait(&stop, &signal);
        server.stop();
    });
    stopper.detach();
    const bool served = server.listen_after_bind();
    return served ? 0 : Fail("stopped serving");
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const TServerCommand command = ParseServerCommand(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.Kind) {
        case TServerCommand::TKind::Help: std::cout << ServerUsage(); return 0;
        case TServerCommand::TKind::Version: std::cout << "pvelmar-server " PVELMAR_VERSION "\n"; return 0;
        case TServerCommand::TKind::Bad: Say("pvelmar-server: " + command.Error + " (see pvelmar-server --help)"); return 2;
        case TServerCommand::TKind::Export: return Export(command);
        case TServerCommand::TKind::Run: return Run(command);
    }
    return 2;
}
