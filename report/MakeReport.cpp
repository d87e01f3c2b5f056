/*
 * Turns data files into a report: their sizes are checked against one shared byte limit, every row
 * is streamed into a TRunGrouper, the rows are grouped into sessions and studies, a free set of
 * output names is picked, and each page and CSV is rendered. TReportFiles holds the written
 * temporaries: Add must be called for every file before Commit, and on any early return its
 * destructor unlinks what was written. Every failure comes back in TReport: Refused before writing
 * begins, NotWritten after.
 */
#include "MakeReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DataFile.h"
#include "OutputNames.h"
#include "ReportPage.h"
#include "StudyFile.h"
#include "StudyStatistics.h"
#include "SummaryFile.h"

namespace {

// A bare file name such as "data.csv" has an empty parent path, so "." stands for the current
// folder.
std::string FolderOf(const std::string& Path) {
    const std::string parent = std::filesystem::path(Path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string Reason(int Error) { return std::generic_category().message(Error); }

// The process's umask, read without setting it: setting it, even back at once, would change it
// for a moment under the desktop program's other threads.
mode_t CurrentUmask() {
    // The mask is an octal field such as "Umask:\t0022"; stoul with base 8 skips the tab and
    // yields 022.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = umask(0);  // a kernel older than the Umask line
    // umask(0) returned the old mask and cleared it, so the old mask is put back at once.
    umask(mask);
    return mask;
}

// The files of one report, each written whole to a hidden file beside its final name, and only
// given that name, never over an existing file, once every one of them was written: a report that
// fails half way (a full disk) leaves nothing of itself behind.
class TReportFiles {
public:
    explicit TReportFiles(std::string Folder) : Folder(std::move(Folder)), Mask(CurrentUmask()) {}
    TReportFiles(const TReportFiles&) = delete;
    TReportFiles& operator=(const TReportFiles&) = delete;
    ~TReportFiles() { Discard(); }

    // Writes Text for the file Name; the reason when it cannot be written.
    std::string Add(const std::string& Name, const std::string& Text) {
        // mkostemps replaces the six X's and leaves the last 5 characters, ".part", as they are.
        // The file sits in the output folder so that the later rename stays within one file
        // system.
        std::string temporary = (std::filesystem::path(Folder) / ".pvelmar-XXXXXX.part").string();
        const int fd = mkostemps(temporary.data(), 5, O_CLOEXEC);
        if (fd < 0) return Path(Name) + ": " + Reason(errno);
        // Recorded before anything can fail, so that the destructor removes this temporary even
        // when a write below fails.
        Written.push_back({temporary, Name, false});
        // mkstemp makes the file private; the report is as readable as any file the user makes.
        fchmod(fd, 0666 & ~Mask);
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the loop resumes from done; an interrupted
        // call is retried, and a zero return, which sets no errno, is reported as EIO.
        while (done < Text.size()) {
            const ssize_t n = write(fd, Text.data() + done, Text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : EIO;
                close(fd);
                return Path(Name) + ": " + Reason(err);
            }
            done += static_cast<std::size_t>(n);
        }
        // close can report a delayed write error, such as a full disk, so its result counts too.
        if (close(fd) != 0) return Path(Name) + ": " + Reason(errno);
        return {};
    }

    // Gives every file its name; on failure takes back the names given, and says why.
    std::string Commit() {
        // Files are named in the order they were added, and each one named is marked, so that
        // Discard unlinks it by its final name rather than by the temporary.
        for (TFile& f : Written) {
            const std::string target = Path(f.Name);
            // RENAME_NOREPLACE makes the rename fail with EEXIST when a file has appeared at the
            // target since the names were chosen.
            if (renameat2(AT_FDCWD, f.Temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
                int err = errno;
                // A file system without the flag: a hard link refuses a taken name as well.
                if (err == EINVAL || err == ENOSYS) {
                    err = link(f.Temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
                    if (err == 0) unlink(f.Temporary.c_str());
                }
                // Returning here leaves Committed false, so the destructor unlinks the files
                // already named as well as the remaining temporaries.
                if (err != 0) return target + ": " + Reason(err);
            }
            f.Named = true;
        }
        Committed = true;
        return {};
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const TFile& f : Written) names.push_back(Path(f.Name));
        return names;
    }

    std::string Path(const std::string& Name) const { return (std::filesystem::path(Folder) / Name).string(); }

private:
    void Discard() {
        if (Committed) return;
        for (const TFile& f : Written) unlink(f.Named ? Path(f.Name).c_str() : f.Temporary.c_str());
    }

    struct TFile {
        std::string Temporary, Name;
        bool Named;
    };
    std::string Folder;
    mode_t Mask;
    std::vector<TFile> Written;
    bool Committed = false;
};

}  // namespace

// A missing session is looked up as "NA", the form TSessionPage stores; the first matching page is
// returned.
std::string TReport::PageOf(const std::string& Participant, const std::optional<std::string>& Session) const {
    const std::string session = Session.value_or("NA");
    for (const TSessionPage& page : Pages)
        if (page.Participant == Participant && page.Session == session) return page.Path;
    return {};
}

TReport MakeReport(const std::vector<std::string>& DataFiles, const std::optional<std::string>& Folder,
                   const std::string& Version) {
    TReport report;
    // Each refusal returns a copy of report with the outcome and reason set, before any report
    // file is written.
    const auto refuse = [&](std::string Why) {
        report.Outcome = TReport::TOutcome::Refused;
        report.Error = std::move(Why);
        return report;
    };
    if (DataFiles.empty()) return refuse("no data file given");

    // Files too large together are refused before any is read.
    const std::string most = std::to_string(kMostInputBytes >> 20) + " MiB";
    std::uint64_t sizes = 0;
    for (const std::string& path : DataFiles) {
        struct stat st {};
        // Files that cannot be stat'ed, or are not regular files, are skipped here and left for
        // ReadDataFile to refuse.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (static_cast<std::uint64_t>(st.st_size) > kMostInputBytes)
            return refuse(path + ": is larger than the report reads (" + most + ")");
        sizes += static_cast<std::uint64_t>(st.st_size);
    }
    if (sizes > kMostInputBytes) {
        return refuse("the files hold " + std::to_string(sizes >> 20) + " MiB together, more than the report reads (" +
                      most + ")");
    }

    TRunGrouper grouper;
    std::size_t trials = 0;
    // All files share one byte budget, and each read gets what earlier files left. With the 128
    // MiB limit and files of 100 and 20 MiB, the second is read with 28 MiB allowed.
    std::uint64_t left = kMostInputBytes;
    std::string files;
    for (const std::string& path : DataFiles) {
        // With the sink, rows go straight into the grouper instead of also being kept in
        // file.Rows.
        const TDataFile file = ReadDataFile(path, left, [&](TTrialRow&& Row) {
            grouper.Add(std::move(Row));
            ++trials;
        });
        if (!file.Error.empty()) return refuse(file.Error);
        files += (files.empty() ? "" : ", ") + path;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            left -= std::min(left, static_cast<std::uint64_t>(st.st_size));
        }
    }
    if (trials == 0) return refuse("the files hold no trials");

    const std::string folder = Folder.value_or(FolderOf(DataFiles.front()));
    std::error_code ec;
    // An error from creating the folder is kept in ec but reported only when no folder exists
    // afterwards, so an existing folder passes.
    std::filesystem::create_directories(folder, ec);
    if (std::error_code e; !std::filesystem::is_directory(folder, e)) {
        return refuse("the output folder " + folder + " cannot be made: " + (ec ? ec.message() : "not a folder"));
    }

    const std::vector<TSessionRuns> sessions = grouper.Take();
    const std::vector<TStudyStatistics> studies = StudiesOf(sessions);
    std::vector<std::string> stems, studyStems;
    for (const TSessionRuns& s : sessions) stems.push_back(PageStem(s.Participant, s.Session));
    for (const TStudyStatistics& s : studies) studyStems.push_back(StudyStem(s.Study));
    TReportFiles out(folder);
    // symlink_status does not follow links, so a dangling symbolic link also makes a name taken.
    const TOutputNames names = ChooseOutputNames(
        stems,
        [&](const std::string& Name) {
            std::error_code e;
            return std::filesystem::symlink_status(out.Path(Name), e).type() != std::filesystem::file_type::not_found;
        },
        studyStems);

    const auto failed = [&](const std::string& Why) {
        report.Outcome = TReport::TOutcome::NotWritten;
        report.Error = "cannot write " + Why;
        return report;
    };
    std::vector<TSummaryRow> summary;
    // names.Pages[i] belongs to sessions[i], and StudyPages[i] and StudyTables[i] to studies[i],
    // as the stems were passed in these orders.
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        std::vector<TRunStatistics> statistics;
        for (const TRun& run : sessions[i].Runs) {
            statistics.push_back(Statistics(sessions[i].Participant, sessions[i].Session, run));
            summary.push_back({statistics.back(), names.Pages[i]});
        }
        if (const std::string why = out.Add(names.Pages[i], ReportPage(sessions[i], statistics, {Version}));
            !why.empty()) {
            return failed(why);
        }
    }
    for (std::size_t i = 0; i < studies.size(); ++i) {
        if (const std::string why = out.Add(names.StudyPages[i], StudyPage(studies[i], files, {Version})); !why.empty()) {
            return failed(why);
        }
        if (const std::string why = out.Add(names.StudyTables[i], StudyText(studies[i], names.StudyPages[i]));
            !why.empty()) {
            return failed(why);
        }
    }
    if (const std::string why = out.Add(names.Summary, SummaryText(summary)); !why.empty()) return failed(why);
    // Names are given only after every file was written, so a failure part way leaves the folder
    // as it was.
    if (const std::string why = out.Commit(); !why.empty()) return failed(why);

    report.Outcome = TReport::TOutcome::Written;
    report.Files = out.Names();
    for (std::size_t i = 0; i < sessions.size(); ++i)
        report.Pages.push_back({sessions[i].Participant, sessions[i].Session, out.Path(names.Pages[i])});
    return report;
}
