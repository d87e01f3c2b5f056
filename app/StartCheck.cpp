#include "StartCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "Options.h"
#include "ShownText.h"

namespace {

// Makes Folder and every missing folder above it, as `mkdir -p` does; 0 or the errno of the
// first that could not be made (ENOTDIR where a file stands in the way).
int MakeFolders(const std::string& Folder) {
    if (Folder.empty() || Folder == "/" || Folder == ".") return 0;
    struct stat st {};
    if (stat(Folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const size_t slash = Folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int err = MakeFolders(Folder.substr(0, slash))) return err;
    }
    if (mkdir(Folder.c_str(), 0777) == 0) return 0;
    // Made meanwhile by someone else: fine, as long as it is a folder.
    if (errno == EEXIST) return stat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return errno;
}

}  // namespace

std::string OpenChosenDataFile(const TStartChoice& Choice, const std::string& ProgramVersion,
                               std::unique_ptr<TTrialRecorder>& Recorder, std::optional<TStudy>& Study) {
    if (Choice.Participant.empty()) return "Please enter the participant.";
    if (std::string p = IdProblem("the participant", Choice.Participant); !p.empty()) return p;
    if (std::string p = IdProblem("the session", Choice.Session); !Choice.Session.empty() && !p.empty()) return p;
    if (Choice.DataFile.empty()) return "Please choose a data file.";
    std::optional<TStudy> study;
    if (!Choice.Study.empty()) {
        TStudyRead read = ReadStudy(Choice.Study);
        if (!read.Study) return read.Error;
        study = std::move(read.Study);
    }
    const size_t slash = Choice.DataFile.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = Choice.DataFile.substr(0, slash);
        if (const int err = MakeFolders(folder))
            return "Cannot make the folder " + ShownText(folder) + " for the data file: " + std::generic_category().message(err);
    }
    TTrialRecorder::TOpened opened = TTrialRecorder::Open(
        Choice.DataFile, Choice.Participant,
        Choice.Session.empty() ? std::nullopt : std::optional<std::string>(Choice.Session), ProgramVersion);
    if (!opened.Recorder) return opened.Error;
    Recorder = std::move(opened.Recorder);
    Study = std::move(study);
    return {};
}
