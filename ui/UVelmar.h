// The program's one window: the figure, the adjust keys and the GO, Show and Exit buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Forms.h"
#include "Language.h"
#include "TrialState.h"

class TForm1 : public TForm {
public:
    TForm1();

    TLabel* MsgLabel = nullptr;
    TButton* GOButton = nullptr;
    TButton* ExitButton = nullptr;
    TButton* ShowButton = nullptr;

    void ExitButtonClick(TObject* Sender);
    void FormKeyPress(TObject* Sender, char& Key);
    void GOButtonClick(TObject* Sender);
    void FormActivate(TObject* Sender);
    void ShowButtonClick(TObject* Sender);
    // In a study, Exit (or the close box) before the last trial asks first; after it, or
    // without a study, the form closes at once.
    void FormCloseQuery(TObject* Sender, bool& CanClose);

    // Paints out the lower bar at the current adjustment, stores the new one, draws it again.
    void RedrawLowerBar(int32_t NewAdjustment);

private:
    // After Show: the result, a pause or the end, and GO for the next trial.
    void GoOnAfterShow();
    // A study's row could not be written (Why): the study waits at this trial, its lengths and
    // the reason on the screen, until the experimenter retries, chooses another file or ends.
    // Say: the line on standard error too (not when the same question is only asked again).
    void StopForTheRow(const std::string& Why, bool Say = true);
    // The waiting rows were written after all: the study goes on from where it stopped.
    void GoOnAfterStop();
    // The experimenter ended the session with rows not written.
    void EndWithRowsUnwritten();

    bool FAsking = false;  // a question of the form's is open
    bool FEnding = false;  // the experimenter has confirmed ending the session
};

// The whole figure, for the client size as it stands.
void DrawFigure(TForm1& Form);
// Both lengths, below the instruction line.
void DrawResult(TForm1& Form);
// A line of the session's own (where the subject is, a pause, the end) in the result's place
// (Line 0) or the line below it (Line 1). Text is code page 932.
void DrawNote(TForm1& Form, int Line, const std::string& Text);

// The language of the texts the subject sees; chosen before the form is created.
extern TLanguage Language;

// Code page 932 texts.
extern const std::string PromptText;       // GOボタンを押して下さい
extern const std::string InstructionText;  // キーＮ --> 短くなる;  キーＭ --> 長くなる (six spaces)
extern const std::string FaceName;         // ＭＳ Ｐゴシック, the face the form is designed in
extern const std::string EnglishPromptText;       // Press the GO button
extern const std::string EnglishInstructionText;  // Key N --> shorter;  Key M --> longer (six spaces)
// A study's pause and end, in UTF-8: the form converts them when it draws them.
extern const std::string BreakText;         // 休憩です。準備ができたらGOボタンを押して下さい。
extern const std::string EndText;           // これで終わりです。ありがとうございました。
extern const std::string EnglishBreakText;  // Take a break. Press GO when you are ready.
extern const std::string EnglishEndText;    // The session is over. Thank you.
// The experimenter's questions and notes in a study, in UTF-8 as the ones above.
extern const std::string EndQuestionText;          // セッションはまだ終わっていません。終了しますか？
extern const std::string EnglishEndQuestionText;   // The session is not over yet. End it now?
extern const std::string NotWrittenText;           // 記録を書き込めませんでした:
extern const std::string EnglishNotWrittenText;    // The row could not be written:
extern const std::string UnwrittenCountText;       // 書き込めなかった記録:
extern const std::string EnglishUnwrittenCountText;  // Rows not written:

class TTrialLog;
class TTrialSink;
class TStudyRun;

extern TForm1* Form1;
// Where each trial's row goes; none when the program runs without a data file.
extern TTrialLog* TrialLog;
// What the program knows of the screen in millimetres and of the subject's distance, for the
// rows: a card's calibration for a screen by its name (none when that screen has none), and the
// viewing distance with how it was known ("given", "blind_spot", "virtual_chinrest").
struct TDisplayMeasures {
    std::function<std::optional<double>(const std::string& ScreenName)> CardPixelsPerMm;
    std::optional<double> ViewingDistanceMm;
    std::string ViewingDistanceSource = "given";
};
extern TDisplayMeasures DisplayMeasures;

// Another data file, chosen by the experimenter when a study's row cannot be written: the sink the
// rows go to from then on, or none with the reason it could not be used ("" when the choice was
// cancelled). Unset where there is no other file to choose (the page): the choice is not offered.
struct TDataFileChoice {
    TTrialSink* Sink = nullptr;
    std::string Error;
};
extern std::function<TDataFileChoice()> ChooseDataFile;

// The session a study plans; none when the program runs trial after trial without one.
extern TStudyRun* StudyRun;
// The trial, held once for the run of the program.
extern TTrialState Trial;
