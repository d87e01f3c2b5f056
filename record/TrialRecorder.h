// The data file: one CSV row per trial, appended and flushed to stable storage before the
// result is shown, so that no trial is ever lost and no earlier row is ever touched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Columns.h"
#include "TrialSink.h"

// Which columns a row has: the data file's, or the page's (the data file's, then the browser's
// own measures).
enum class TColumns { File, Page };

class TTrialRecorder final : public TTrialSink {
public:
    struct TOpened {
        std::unique_ptr<TTrialRecorder> Recorder;  // empty on failure
        std::string Error;                         // one line naming the file and the reason
    };

    // Opens Path for appending, creating it if missing; never truncates or replaces it. A new or
    // empty file gets the header row. An existing file must start with a header this program
    // writes or wrote (a file begun by an earlier version keeps its columns) and end with a
    // complete row, else rows would land under the wrong columns or be glued
    // to a broken line. Refuses anything that is not a regular file. Ignores SIGXFSZ for the
    // process, so that a file-size limit comes back as a write error instead of ending the run.
    static TOpened Open(const std::string& Path, std::string Participant,
                        std::optional<std::string> Session, std::string ProgramVersion);

    ~TTrialRecorder() override;
    TTrialRecorder(const TTrialRecorder&) = delete;
    TTrialRecorder& operator=(const TTrialRecorder&) = delete;

    // Writes Record's row with one write under an exclusive lock on the file, so that other
    // programs recording to the same file never interleave within a row, then flushes it to
    // stable storage. Returns "" when the row is on disk, else the error naming the file and
    // the system's reason; a partly written row is then cut off again, so the next row starts
    // on a line of its own. The file as it is at that moment decides how the row begins: one
    // emptied meanwhile gets a new file's header first, and a last line left without its line
    // end (an editor saving the file) is ended before the row, never joined to it.
    std::string Append(const TTrialRecord& Record) override;

    // The header row of a new file (or of the page's rows), newline included.
    static const std::string& Header(TColumns Columns = TColumns::File);
    // Record's row as Append writes it (or as the page hands it on), newline included: the one
    // place the columns are filled, for the data file and for the browser's rows alike.
    static std::string Row(const TTrialRecord& Record, const std::string& Participant,
                           const std::optional<std::string>& Session, const std::string& ProgramVersion,
                           TColumns Columns = TColumns::File);
    const std::string& Path() const { return FilePath; }

private:
    TTrialRecorder(int Fd, std::string Path, std::string Participant,
                   std::optional<std::string> Session, std::string ProgramVersion);
    std::string Row(const TTrialRecord& Record) const;

    int Fd;
    std::string FilePath;
    std::string Participant;
    std::optional<std::string> Session;
    std::string ProgramVersion;
    int Layout;  // which of the program's column layouts the file has
};
