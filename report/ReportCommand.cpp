#include "ReportCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "DataFile.h"
#include "OutputNames.h"
#include "ReportArguments.h"
#include "ReportPage.h"
#include "SummaryFile.h"

namespace {

// Creates Path with Text, refusing (never truncating) a file that is there already.
std::string WriteNewFile(const std::string& Path, const std::string& Text) {
    const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Path + ": " + std::generic_category().message(errno);
    std::size_t written = 0;
    while (written < Text.size()) {
        const ssize_t n = write(fd, Text.data() + written, Text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            close(fd);
            return Path + ": " + std::generic_category().message(err);
        }
        written += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) return Path + ": " + std::generic_category().message(errno);
    return {};
}

std::string FolderOf(const std::string& Path) {
    const std::string parent = std::filesystem::path(Path).parent_path().string();
    return parent.empty() ? "." : parent;
}

}  // namespace

int RunReport(const std::vector<std::string>& Args, const std::string& ProgramName, const std::string& Version) {
    const std::string me = ProgramName + " report";
    const TReportArguments args = ParseReportArguments(Args);
    if (args.Help) {
        std::fputs(ReportUsage(ProgramName).c_str(), stdout);
        return 0;
    }
    if (!args.Error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", me.c_str(), args.Error.c_str(), ReportUsage(ProgramName).c_str());
        return 2;
    }

    std::vector<TTrialRow> rows;
    for (const std::string& path : args.Files) {
        TDataFile file = ReadDataFile(path);
        if (!file.Error.empty()) {
            std::fprintf(stderr, "%s: %s (nothing written)\n", me.c_str(), file.Error.c_str());
            return 2;
        }
        rows.insert(rows.end(), file.Rows.begin(), file.Rows.end());
    }
    if (rows.empty()) {
        std::fprintf(stderr, "%s: the files hold no trials (nothing written)\n", me.c_str());
        return 2;
    }

    const std::string folder = args.Out.value_or(FolderOf(args.Files.front()));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "%s: the output folder %s cannot be made: %s (nothing written)\n", me.c_str(),
                     folder.c_str(), ec ? ec.message().c_str() : "not a folder");
        return 2;
    }

    const std::vector<TSessionRuns> sessions = GroupIntoRuns(rows);
    std::vector<std::string> stems;
    for (const TSessionRuns& s : sessions) stems.push_back(PageStem(s.Participant, s.Session));
    const auto inFolder = [&](const std::string& Name) { return (std::filesystem::path(folder) / Name).string(); };
    const TOutputNames names = ChooseOutputNames(stems, [&](const std::string& Name) {
        std::error_code e;
        return std::filesystem::symlink_status(inFolder(Name), e).type() != std::filesystem::file_type::not_found;
    });

    // Charts need a QApplication; the report never shows a window, so it needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char qtName[] = "PVelmar";
    char* qtArgv[] = {qtName, nullptr};
    QApplication application(qtArgc, qtArgv);

    std::vector<TSummaryRow> summary;
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        std::vector<TRunStatistics> statistics;
        for (const TRun& run : sessions[i].Runs) {
            statistics.push_back(Statistics(sessions[i].Participant, sessions[i].Session, run));
            summary.push_back({statistics.back(), names.Pages[i]});
        }
        pages.push_back(ReportPage(sessions[i], statistics, {Version}));
    }

    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (const std::string why = WriteNewFile(inFolder(names.Pages[i]), pages[i]); !why.empty()) {
            std::fprintf(stderr, "%s: cannot write %s\n", me.c_str(), why.c_str());
            return 1;
        }
        std::printf("%s\n", inFolder(names.Pages[i]).c_str());
    }
    if (const std::string why = WriteNewFile(inFolder(names.Summary), SummaryText(summary)); !why.empty()) {
        std::fprintf(stderr, "%s: cannot write %s\n", me.c_str(), why.c_str());
        return 1;
    }
    std::printf("%s\n", inFolder(names.Summary).c_str());
    return 0;
}
