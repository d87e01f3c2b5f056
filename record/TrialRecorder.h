// The data file: one CSV row per trial, appended and flushed to stable storage before the
// result is shown, so that no trial is ever lost and no earlier row is ever touched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Language.h"
#include "TimeStamp.h"
#include "TrialSink.h"

// One trial's result as the form measured it; the recorder writes it as it is.
struct TTrialRecord {
    int64_t Trial = 0;  // 1-based within the run
    // The study the trial belongs to (--study); Study is empty without one, and its columns NA.
    std::string Study;        // the study's name
    std::string StudyDigest;  // the digest of the study file's bytes
    std::optional<uint64_t> Seed;  // the seed its order was drawn from; none for a fixed order
    int32_t Block = 0;        // 1-based among recorded trials; 0 for a practice trial
    bool Practice = false;    // a practice trial: shown, recorded, not counted
    std::string Start;        // the starting adjustment as the study gives it: "-20" or "-15%"
    std::string Series;       // ascending, descending or equal
    TTimeStamp StartedAt;  // GO
    TTimeStamp ShownAt;    // Show
    int32_t ClientWidth = 0;
    int32_t ClientHeight = 0;
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    std::optional<int32_t> ScreenWidthMm;   // empty when the system does not know: NA
    std::optional<int32_t> ScreenHeightMm;
    std::string Platform;     // the window system: x11 or wayland
    double DesktopScale = 1;  // the scale the desktop applies to programs (1.25, 2, ...)
    std::string ScreenName;   // the screen's name as the system gives it (HDMI-1); NA when none
    // The screen in millimetres and the subject's distance from it, each with how it was known:
    // px/mm from a card matched on the screen ("card") or the system's physical size
    // ("display"); the distance given by the experimenter ("given") or measured in the browser
    // ("blind_spot", "virtual_chinrest"). Unknown: NA.
    std::optional<double> PixelsPerMm;
    std::string PixelsPerMmSource;
    std::optional<double> ViewingDistanceMm;
    std::string ViewingDistanceSource;
    TLanguage Language = TLanguage::Japanese;  // of the texts the subject saw
    int64_t Upper = 0;  // both lengths in pixels, as the result line shows them
    int64_t Lower = 0;
    int32_t AdjustmentStart = 0;  // the adjustment at GO and at Show
    int32_t AdjustmentEnd = 0;
    int64_t ShorterPresses = 0;
    int64_t LongerPresses = 0;
    // The browser's own measures, which the client size in device pixels came from; in the
    // page's rows only (NA there when not known).
    std::optional<double> DevicePixelRatio;
    std::optional<int32_t> ViewportCssWidth;
    std::optional<int32_t> ViewportCssHeight;
    // The recruiting panel's IDs from the page's address, in the page's rows only (NA when not
    // given): Prolific's participant, study and session, MTurk's worker, assignment and HIT.
    std::string ProlificPid, ProlificStudyId, ProlificSessionId;
    std::string MturkWorkerId, MturkAssignmentId, MturkHitId;
};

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
