// Simulated subjects on loopback, all at once: each opens a run (POST /NAME/runs) and then posts
// its rows one by one as the page does, the next only once the last was answered 2xx, the
// column header with the first. Prints rows per second and the time from sending a row to its
// 2xx. With --receiver snippet the subjects post their rows to the README's old Python receiver,
// which knows no runs. A 503 or a lost connection is sent again, as the page's queue does.
//   server_bench --port P --study-file FILE --subjects N [--receiver server|snippet] [--think-ms MS]
#include <httplib.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Study.h"
#include "TrialRecorder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TBenchOptions {
    std::string Host = "127.0.0.1";
    int Port = 0;
    std::string StudyFile;
    int Subjects = 100;
    bool Snippet = false;
    int ThinkMs = 0;
};

struct TSubject {
    std::vector<double> RowMs;  // sending a row until its 2xx
    double RunMs = 0;           // opening the run
    int Unavailable = 0;        // 503s, each sent again
    int Lost = 0;               // requests without an answer (connection refused or dropped), sent again
    std::string Error;          // why the subject stopped early; empty when all rows went
};

[[noreturn]] void Usage() {
    std::fputs("usage: server_bench --port P --study-file FILE --subjects N [--receiver server|snippet] "
               "[--think-ms MS] [--host H]\n",
               stderr);
    std::exit(2);
}

TBenchOptions ParseArguments(int argc, char** argv) {
    TBenchOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Usage();
        const std::string v = argv[++i];
        if (a == "--host") o.Host = v;
        else if (a == "--port") o.Port = std::atoi(v.c_str());
        else if (a == "--study-file") o.StudyFile = v;
        else if (a == "--subjects") o.Subjects = std::atoi(v.c_str());
        else if (a == "--think-ms") o.ThinkMs = std::atoi(v.c_str());
        else if (a == "--receiver" && (v == "server" || v == "snippet")) o.Snippet = v == "snippet";
        else Usage();
    }
    if (o.Port <= 0 || o.StudyFile.empty() || o.Subjects <= 0) Usage();
    return o;
}

// One subject's trial as the page would record it: the study's plan is not drawn, since the
// server checks the columns and the count, not the lengths.
TTrialRecord Trial(const TStudy& Study, int Number) {
    TTrialRecord r;
    r.Trial = Number;
    r.Study = Study.Name;
    r.StudyDigest = Study.Digest;
    r.Seed = 1234567;
    r.Practice = Number <= Study.Practice;
    r.Block = r.Practice ? 0 : (Number - Study.Practice - 1) / std::max<int>(1, Study.Starts.size()) + 1;
    r.Start = "-10%";
    r.Series = "ascending";
    r.StartedAt = TTimeStamp::Now();
    r.ShownAt = r.StartedAt;
    r.ClientWidth = 1920;
    r.ClientHeight = 1080;
    r.ScreenWidth = 1920;
    r.ScreenHeight = 1080;
    r.Platform = "web";
    r.Language = TLanguage::English;
    r.Upper = 300;
    r.Lower = 280 + Number;
    r.AdjustmentStart = -15;
    r.AdjustmentEnd = Number % 7;
    r.ShorterPresses = 3;
    r.LongerPresses = 11;
    r.DevicePixelRatio = 1;
    r.ViewportCssWidth = 1920;
    r.ViewportCssHeight = 1080;
    return r;
}

// The value of "Key":"..." in a flat JSON object (the run's answer), or nothing.
std::optional<std::string> JsonString(const std::string& Body, const std::string& Key) {
    const std::string start = "\"" + Key + "\":";
    size_t at = Body.find(start);
    if (at == std::string::npos) return std::nullopt;
    at = Body.find('"', at + start.size());
    if (at == std::string::npos) return std::nullopt;
    const size_t end = Body.find('"', at + 1);
    if (end == std::string::npos) return std::nullopt;
    return Body.substr(at + 1, end - at - 1);
}

void RunSubject(const TBenchOptions& O, const TStudy& Study, int Index, std::latch& Start, TSubject& Out) {
    httplib::Client client(O.Host, O.Port);
    client.set_keep_alive(true);
    // As browsers do: a request's header and body go out at once, not held back by Nagle's rule.
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(60);
    client.set_read_timeout(120);
    client.set_write_timeout(60);
    char participant[32];
    std::snprintf(participant, sizeof participant, "S%05d", Index + 1);
    const int trials = Study.Trials + Study.Practice;
    Out.RowMs.reserve(trials);

    Start.arrive_and_wait();
    std::string rowsPath = "/";
    if (!O.Snippet) {
        const auto t0 = Clock::now();
        for (;;) {
            auto res = client.Post(("/" + Study.Name + "/runs").c_str(), "", "text/plain");
            if (res && res->status == 201) {
                const std::optional<std::string> rows = JsonString(res->body, "rows");
                if (!rows) {
                    Out.Error = "the run's answer names no rows address: " + res->body;
                    return;
                }
                rowsPath = *rows;
                break;
            }
            if (res && res->status != 503) {
                Out.Error = "POST runs answered " + std::to_string(res->status);
                return;
            }
            ++(res ? Out.Unavailable : Out.Lost);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Out.RunMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }

    for (int n = 1; n <= trials; ++n) {
        if (O.ThinkMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(O.ThinkMs));
        std::string body = n == 1 ? TTrialRecorder::Header(TColumns::Page) : std::string();
        body += TTrialRecorder::Row(Trial(Study, n), participant, std::string("1"), "bench", TColumns::Page);
        const auto t0 = Clock::now();
        for (;;) {
            auto res = client.Post(rowsPath.c_str(), body, "text/plain;charset=UTF-8");
            if (res && res->status >= 200 && res->status < 300) break;
            if (res && res->status != 503) {
                Out.Error = "row " + std::to_string(n) + " answered " + std::to_string(res->status) + ": " + res->body;
                return;
            }
            ++(res ? Out.Unavailable : Out.Lost);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Out.RowMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
}

double Percentile(std::vector<double>& Sorted, double P) {
    if (Sorted.empty()) return 0;
    const size_t i = std::min(Sorted.size() - 1, static_cast<size_t>(P * static_cast<double>(Sorted.size())));
    return Sorted[i];
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const TBenchOptions o = ParseArguments(argc, argv);
    TStudyRead read = ReadStudy(o.StudyFile);
    if (!read.Study) {
        std::fprintf(stderr, "server_bench: %s\n", read.Error.c_str());
        return 2;
    }
    const TStudy study = *read.Study;
    // Each subject holds a connection: the soft limit on open files goes up to the hard one.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    std::vector<TSubject> subjects(o.Subjects);
    std::latch start(o.Subjects + 1);
    std::vector<std::thread> threads;
    threads.reserve(o.Subjects);
    for (int i = 0; i < o.Subjects; ++i)
        threads.emplace_back(RunSubject, std::cref(o), std::cref(study), i, std::ref(start), std::ref(subjects[i]));
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    start.arrive_and_wait();
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;

    std::vector<double> rows, runs;
    int unavailable = 0, lost = 0, failed = 0;
    for (const TSubject& s : subjects) {
        rows.insert(rows.end(), s.RowMs.begin(), s.RowMs.end());
        if (!o.Snippet && s.RunMs > 0) runs.push_back(s.RunMs);
        unavailable += s.Unavailable;
        lost += s.Lost;
        if (!s.Error.empty()) {
            if (failed < 5) std::fprintf(stderr, "server_bench: subject %zu: %s\n", &s - subjects.data() + 1, s.Error.c_str());
            ++failed;
        }
    }
    std::sort(rows.begin(), rows.end());
    std::sort(runs.begin(), runs.end());
    // One line of key=value for bench/server/run.sh.
    std::printf("subjects=%d trials=%d rows=%zu failed_subjects=%d sent_again_503=%d sent_again_unanswered=%d seconds=%.3f rows_per_s=%.0f "
                "p50_ms=%.2f p99_ms=%.2f max_ms=%.2f run_p99_ms=%.2f client_cpu_s=%.2f\n",
                o.Subjects, study.Trials + study.Practice, rows.size(), failed, unavailable, lost, seconds,
                static_cast<double>(rows.size()) / seconds, Percentile(rows, 0.50), Percentile(rows, 0.99),
                rows.empty() ? 0 : rows.back(), Percentile(runs, 0.99), cpu);
    return failed ? 1 : 0;
}
