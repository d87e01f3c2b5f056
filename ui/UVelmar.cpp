#include "UVelmar.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "Cp932.h"
#include "FigureGeometry.h"
#include "StudyRun.h"
#include "TrialLog.h"

TForm1* Form1 = nullptr;
TTrialState Trial;
TTrialLog* TrialLog = nullptr;
TStudyRun* StudyRun = nullptr;
TDisplayMeasures DisplayMeasures;
std::function<TDataFileChoice()> ChooseDataFile;

const std::string PromptText =
    "GO\x83\x7b\x83\x5e\x83\x93\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";
const std::string InstructionText =
    "\x83\x4c\x81\x5b\x82\x6d\x20\x2d\x2d\x3e\x20\x92\x5a\x82\xad\x82\xc8\x82\xe9\x3b\x20\x20"
    "\x83\x4c\x81\x5b\x82\x6c\x20\x2d\x2d\x3e\x20\x92\xb7\x82\xad\x82\xc8\x82\xe9"
    "\x20\x20\x20\x20\x20\x20";

const std::string EnglishPromptText = "Press the GO button";
// The same shape as the Japanese line, six blanks at the end included: Show stands as far from it.
const std::string EnglishInstructionText = "Key N --> shorter;  Key M --> longer      ";

TLanguage Language = TLanguage::Japanese;

const std::string BreakText =
    "\xe4\xbc\x91\xe6\x86\xa9\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82\xe6\xba\x96\xe5\x82\x99\xe3\x81\x8c"
    "\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\x9f\xe3\x82\x89GO\xe3\x83\x9c\xe3\x82\xbf\xe3\x83\xb3\xe3\x82\x92"
    "\xe6\x8a\xbc\xe3\x81\x97\xe3\x81\xa6\xe4\xb8\x8b\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82";
const std::string EndText =
    "\xe3\x81\x93\xe3\x82\x8c\xe3\x81\xa7\xe7\xb5\x82\xe3\x82\x8f\xe3\x82\x8a\xe3\x81\xa7\xe3\x81\x99"
    "\xe3\x80\x82\xe3\x81\x82\xe3\x82\x8a\xe3\x81\x8c\xe3\x81\xa8\xe3\x81\x86\xe3\x81\x94\xe3\x81\x96"
    "\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82";
const std::string EnglishBreakText = "Take a break. Press GO when you are ready.";
const std::string EnglishEndText = "The session is over. Thank you.";
const std::string EndQuestionText = "\xe3\x82\xbb\xe3\x83\x83\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3\xe3\x81\xaf\xe3\x81\xbe\xe3\x81\xa0\xe7\xb5\x82\xe3\x82\x8f\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x80\x82\xe7\xb5\x82\xe4\xba\x86\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x81\x8b\xef\xbc\x9f";
const std::string EnglishEndQuestionText = "The session is not over yet. End it now?";
const std::string NotWrittenText = "\xe8\xa8\x98\xe9\x8c\xb2\xe3\x82\x92\xe6\x9b\xb8\xe3\x81\x8d\xe8\xbe\xbc\xe3\x82\x81\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\xe3\x81\xa7\xe3\x81\x97\xe3\x81\x9f: ";
const std::string EnglishNotWrittenText = "The row could not be written: ";
const std::string UnwrittenCountText = "\xe6\x9b\xb8\xe3\x81\x8d\xe8\xbe\xbc\xe3\x82\x81\xe3\x81\xaa\xe3\x81\x8b\xe3\x81\xa3\xe3\x81\x9f\xe8\xa8\x98\xe9\x8c\xb2: ";
const std::string EnglishUnwrittenCountText = "Rows not written: ";

const std::string FaceName = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

namespace {

// The experimenter's answers, UTF-8.
const char* const ContinueAnswer[] = {"\xe7\xb6\x9a\xe3\x81\x91\xe3\x82\x8b", "Continue"};
const char* const EndAnswer[] = {"\xe7\xb5\x82\xe4\xba\x86\xe3\x81\x99\xe3\x82\x8b", "End the session"};
const char* const RetryAnswer[] = {"\xe5\x86\x8d\xe8\xa9\xa6\xe8\xa1\x8c", "Retry"};
const char* const AnotherFileAnswer[] = {"\xe5\x88\xa5\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe2\x80\xa6", "Another file\xe2\x80\xa6"};

bool English() { return Language == TLanguage::English; }
// One of the pairs above in the subject's language, as code page 932.
std::string Said(const char* const (&Texts)[2]) { return Cp932::FromUtf8(Texts[English() ? 1 : 0]); }
std::string Said(const std::string& Japanese, const std::string& InEnglish) {
    return Cp932::FromUtf8(English() ? InEnglish : Japanese);
}

const std::string& Prompt() { return Language == TLanguage::English ? EnglishPromptText : PromptText; }
const std::string& Instruction() {
    return Language == TLanguage::English ? EnglishInstructionText : InstructionText;
}

TFormDesign Design(TForm1* Self) {
    TFormDesign d;
    d.Name = "Form1";
    d.Left = 200;
    d.Top = 107;
    d.Width = 435;
    d.Height = 300;
    d.Caption = "Form1";
    d.Color = clBtnFace;
    d.Font = {FaceName, -12, clWindowText, SHIFTJIS_CHARSET};
    d.PixelsPerInch = 96;
    d.TextHeight = 12;
    d.OnActivate = [Self](TObject* Sender) { Self->FormActivate(Sender); };
    d.OnKeyPress = [Self](TObject* Sender, char& Key) { Self->FormKeyPress(Sender, Key); };
    d.OnCloseQuery = [Self](TObject* Sender, bool& CanClose) { Self->FormCloseQuery(Sender, CanClose); };
    d.Controls = {
        {TControlClass::Label, "MsgLabel", 104, 32, 62, 16, "MsgLabel",
         TFontDesign{FaceName, -16, clBlack, SHIFTJIS_CHARSET}, -1, nullptr},
        {TControlClass::Button, "GOButton", 56, 152, 75, 25, "GO", std::nullopt, 0,
         [Self](TObject* Sender) { Self->GOButtonClick(Sender); }},
        {TControlClass::Button, "ExitButton", 312, 152, 75, 25, "Exit", std::nullopt, 1,
         [Self](TObject* Sender) { Self->ExitButtonClick(Sender); }},
        {TControlClass::Button, "ShowButton", 184, 152, 75, 25, "Show", std::nullopt, 2,
         [Self](TObject* Sender) { Self->ShowButtonClick(Sender); }},
    };
    return d;
}

// Writes the trial's row; returns the error to show, or "" when the row is on disk.
std::string RecordTrial(TForm1& Form) {
    TTrialRecord& row = TrialLog->Row();
    const TScreenInfo screen = Form.Screen();
    row.ScreenWidth = screen.Width;
    row.ScreenHeight = screen.Height;
    row.ScreenWidthMm = screen.WidthMm;
    row.ScreenHeightMm = screen.HeightMm;
    row.Platform = screen.Platform;
    row.DesktopScale = screen.Scale;
    row.ScreenName = screen.Name;
    // A card matched on this very screen beats what the system says of its size.
    if (DisplayMeasures.CardPixelsPerMm) {
        if (const std::optional<double> card = DisplayMeasures.CardPixelsPerMm(screen.Name)) {
            row.PixelsPerMm = *card;
            row.PixelsPerMmSource = "card";
        }
    }
    if (!row.PixelsPerMm && screen.WidthMm && *screen.WidthMm > 0) {
        row.PixelsPerMm = static_cast<double>(screen.Width) / *screen.WidthMm;
        row.PixelsPerMmSource = "display";
    }
    row.ViewingDistanceMm = DisplayMeasures.ViewingDistanceMm;
    row.ViewingDistanceSource = DisplayMeasures.ViewingDistanceSource;
    row.Language = Language;
    row.Upper = Trial.UpperLength();
    row.Lower = Trial.LowerLength();
    row.AdjustmentEnd = Trial.Adjustment;
    return TrialLog->Write();
}

// The study's side of the row, at GO: which trial of the plan this is.
void RecordStudyTrial(TTrialRecord& Row) {
    const TStudy& study = StudyRun->Study();
    Row.Study = study.Name;
    Row.StudyDigest = study.Digest;
    if (study.Order == TOrder::Shuffled) Row.Seed = study.Seed;
    Row.Block = StudyRun->Current().Block;
    Row.Practice = StudyRun->Current().Practice;
    Row.Start = StudyRun->StartText();
    Row.Series = StudyRun->SeriesText();
}

// The end of a study: the figure and Show go, so that the subject sees that the session is over.
void ClearForTheEnd(TForm1& Form) {
    Form.ShowButton->SetVisible(false);
    Form.Update();  // the button's place repainted before the white goes over it
    TCanvas& c = Form.Canvas();
    c.Pen.SetColor(clWhite);
    c.Brush.SetColor(clWhite);
    c.Rectangle(0, 0, Form.ClientWidth(), Form.ClientHeight());
}

// The closing line, and below it how many rows could not be written when some could not.
void DrawEnd(TForm1& Form, int Line) {
    DrawNote(Form, Line, Said(EndText, EnglishEndText));
    if (TrialLog && TrialLog->Unwritten() > 0)
        DrawNote(Form, Line + 1, Said(UnwrittenCountText, EnglishUnwrittenCountText) + std::to_string(TrialLog->Unwritten()));
}

// Show in a study: the lengths or where the subject is, then a pause or the end when one is due.
// At the end the figure and Show go, so that the subject sees that the session is over. True
// when the session has ended.
bool ShowStudyResult(TForm1& Form) {
    const bool english = Language == TLanguage::English;
    const bool lengths = StudyRun->Study().Feedback == TFeedback::Lengths;
    const std::string progress = Cp932::FromUtf8(StudyRun->ProgressText(english));
    StudyRun->Advance();
    const bool finished = StudyRun->Finished();
    if (finished) ClearForTheEnd(Form);
    if (lengths) {
        DrawResult(Form);
    } else {
        DrawNote(Form, 0, progress);
    }
    if (finished) {
        DrawEnd(Form, 1);
    } else if (StudyRun->BreakDue()) {
        DrawNote(Form, 1, Cp932::FromUtf8(english ? EnglishBreakText : BreakText));
    }
    return finished;
}

// The bar's ends in 64 bits: with the adjustment near its limits they lie far off the screen,
// and the canvas brings such lines in without changing what shows.
int Coord(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

TForm1::TForm1() : TForm(Design(this)) {
    MsgLabel = Find<TLabel>("MsgLabel");
    GOButton = Find<TButton>("GOButton");
    ExitButton = Find<TButton>("ExitButton");
    ShowButton = Find<TButton>("ShowButton");
}

void TForm1::ExitButtonClick(TObject*) { Close(); }

void TForm1::FormCloseQuery(TObject*, bool& CanClose) {
    if (!StudyRun || StudyRun->Finished() || FEnding) return;
    CanClose = false;
    if (FAsking) return;  // the question is open already
    FAsking = true;
    // Going on is the default: a stray Return, Space or Escape keeps the session.
    Application->Ask({Said(EndQuestionText, EnglishEndQuestionText), {Said(ContinueAnswer), Said(EndAnswer)}, 0},
                     [this](int Answer) {
                         FAsking = false;
                         if (Answer != 1) {
                             // The box went from over the figure; the subject goes on with all of it.
                             if (Trial.Adjusting) DrawFigure(*this);
                             return;
                         }
                         FEnding = true;
                         Close();
                     });
}

void TForm1::FormKeyPress(TObject*, char& Key) {
    if (!Trial.Adjusting) return;
    if (const std::optional<int32_t> next = Trial.NextAdjustment(Key)) {
        if (TrialLog) (*next < Trial.Adjustment ? TrialLog->Row().ShorterPresses : TrialLog->Row().LongerPresses) += 1;
        RedrawLowerBar(*next);
    }
}

void TForm1::GOButtonClick(TObject*) {
    const TTimeStamp pressed = TTimeStamp::Now();
    const int32_t adjustmentAtGO = Trial.Adjustment;
    ShowButton->SetEnabled(true);
    GOButton->SetVisible(false);  // the focus goes to the form: the keys reach FormKeyPress
    // A study's trials fill the whole screen, title bar and panels gone, so that nothing but the
    // figure is in view.
    SetWindowState(StudyRun ? wsFullScreen : wsMaximized);
    ExitButton->SetTop(0);
    ExitButton->SetLeft(0);
    MsgLabel->SetVisible(false);
    Update();  // the maximised background is painted before the figure, not over it
    const int W = ClientWidth();
    const int H = ClientHeight();
    Trial.StartTrial(W, H);
    // A study chooses where each trial's lower bar starts; without one it starts where the last
    // trial left it.
    if (StudyRun) Trial.Adjustment = StudyRun->StartInPixels(Trial.HalfLength);
    Canvas().Font.SetHeight(FigureGeometry::TextHeight(H));  // Show's place depends on it
    ShowButton->SetVisible(true);
    ShowButton->SetTop(0);
    ShowButton->SetLeft(Canvas().TextWidth(Instruction()) + 2 * ExitButton->Width());
    DrawFigure(*this);
    if (TrialLog) {
        TTrialRecord& row = TrialLog->Begin(pressed);
        row.AdjustmentStart = StudyRun ? Trial.Adjustment : adjustmentAtGO;
        if (StudyRun) RecordStudyTrial(row);
        row.ClientWidth = W;
        row.ClientHeight = H;
    }
    // No pointer over the figure while the subject adjusts; it comes back over the buttons.
    if (StudyRun) SetCursor(crNone);
    Trial.Adjusting = true;
}

void TForm1::FormActivate(TObject*) {
    MsgLabel->SetCaption(Prompt());
    ShowButton->SetVisible(false);
    GOButton->SetFocus();
    Trial.ResetAdjustment();
}

void TForm1::ShowButtonClick(TObject*) {
    Trial.EndTrial();
    SetCursor(crDefault);
    ShowButton->SetEnabled(false);
    // The row is on disk before the result shows. If it cannot be written the result still
    // shows, so that the numbers can be copied by hand, and then the error says why; a study
    // waits for the experimenter instead of going on without its rows.
    const std::string failure = TrialLog ? RecordTrial(*this) : std::string();
    if (StudyRun && !failure.empty()) {
        StopForTheRow(failure);
        return;
    }
    GoOnAfterShow();
    if (!failure.empty()) throw std::runtime_error(Cp932::FromUtf8(failure));
}

void TForm1::GoOnAfterShow() {
    if (StudyRun && ShowStudyResult(*this)) {
        // The session is over: no GO, and Exit takes Return as well as a click.
        ExitButton->SetFocus();
    } else {
        if (!StudyRun) DrawResult(*this);
        GOButton->SetTop(4 * ExitButton->Height());
        GOButton->SetLeft(0);
        GOButton->SetVisible(true);
    }
}

void TForm1::StopForTheRow(const std::string& Why, bool Say) {
    const std::string reason = Said(NotWrittenText, EnglishNotWrittenText) + Cp932::FromUtf8(Why);
    // The lengths, to be copied by hand whatever the study shows, and the reason below them.
    TCanvas& c = Canvas();
    const int top = 2 * ExitButton->Height();
    c.Pen.SetColor(clWhite);
    c.Brush.SetColor(clWhite);
    c.Rectangle(2 * ExitButton->Width(), top, ClientWidth(), top + 3 * c.Font.Height());
    DrawResult(*this);
    DrawNote(*this, 1, reason);
    if (Say) {
        std::fprintf(stderr,
                     "%s: trial %" PRId64 " (upper %" PRId64 " px, lower %" PRId64
                     " px) could not be written, the study waits for the experimenter: %s\n",
                     Application->ExeName().c_str(), TrialLog->Row().Trial, Trial.UpperLength(), Trial.LowerLength(),
                     Why.c_str());
        std::fflush(stderr);
    }
    std::vector<std::string> answers = {Said(RetryAnswer)};
    const int another = ChooseDataFile ? 1 : -1;
    if (ChooseDataFile) answers.push_back(Said(AnotherFileAnswer));
    const int end = static_cast<int>(answers.size());
    answers.push_back(Said(EndAnswer));
    FAsking = true;
    // Retrying is the default: no key ends the session or leaves the rows behind by accident.
    Application->Ask({reason + "\n" + Trial.ResultText(English()), answers, 0}, [this, another, end, Why](int Answer) {
        FAsking = false;
        if (Answer == end) {
            EndWithRowsUnwritten();
            return;
        }
        if (Answer == another) {
            const TDataFileChoice chosen = ChooseDataFile();
            if (!chosen.Sink) {
                // Cancelled: the same question again.
                StopForTheRow(chosen.Error.empty() ? Why : chosen.Error, !chosen.Error.empty());
                return;
            }
            TrialLog->SetSink(*chosen.Sink);
        }
        const std::string failure = TrialLog->Flush();
        if (failure.empty()) GoOnAfterStop();
        else StopForTheRow(failure);
    });
}

void TForm1::GoOnAfterStop() {
    // The lengths and the reason go: what follows is what Show shows in this study.
    DrawFigure(*this);
    GoOnAfterShow();
}

void TForm1::EndWithRowsUnwritten() {
    StudyRun->Stop();
    ClearForTheEnd(*this);
    DrawEnd(*this, 0);
    std::fprintf(stderr, "%s: the session was ended with %zu rows not written\n", Application->ExeName().c_str(),
                 TrialLog->Unwritten());
    std::fflush(stderr);
    ExitButton->SetFocus();
}

void TForm1::RedrawLowerBar(int32_t NewAdjustment) {
    TCanvas& c = Canvas();
    const int64_t left = int64_t{Trial.CenterX} - Trial.HalfLength;
    const int64_t right = int64_t{Trial.CenterX} + Trial.HalfLength;
    // The bar width left by the figure is in force for both strokes, so white covers black.
    c.Pen.SetColor(clWhite);
    c.MoveTo(Coord(left - Trial.Adjustment), Trial.LowerY);
    c.LineTo(Coord(right + Trial.Adjustment), Trial.LowerY);
    c.Pen.SetColor(clBlack);
    Trial.Adjustment = NewAdjustment;
    c.MoveTo(Coord(left - Trial.Adjustment), Trial.LowerY);
    c.LineTo(Coord(right + Trial.Adjustment), Trial.LowerY);
}

void DrawFigure(TForm1& Form) {
    using namespace FigureGeometry;
    TCanvas& c = Form.Canvas();
    c.Pen.SetColor(clWhite);
    c.Brush.SetColor(clWhite);
    c.Rectangle(0, 0, Form.ClientWidth(), Form.ClientHeight());
    c.TextOut(2 * Form.ExitButton->Width(), 0, Instruction());
    c.Pen.SetStyle(psSolid);
    c.Pen.SetColor(clBlack);
    c.Pen.SetWidth(LineWidth(Form.ClientHeight()));
    const int32_t x = Trial.CenterX;
    const int32_t top = TopOffset(x);
    const int32_t bottom = BottomOffset(x);
    c.MoveTo(x - top, Trial.TopY);
    c.LineTo(x - bottom, Trial.BottomY);
    c.MoveTo(x + top, Trial.TopY);
    c.LineTo(x + bottom, Trial.BottomY);
    c.Pen.SetWidth(BarWidth(Form.ClientHeight()));
    c.MoveTo(x - Trial.HalfLength, Trial.UpperY);
    c.LineTo(x + Trial.HalfLength, Trial.UpperY);
    Form.RedrawLowerBar(Trial.Adjustment);
}

void DrawResult(TForm1& Form) {
    Form.Canvas().TextOut(2 * Form.ExitButton->Width(), 2 * Form.ExitButton->Height(), Trial.ResultText(Language == TLanguage::English));
}

void DrawNote(TForm1& Form, int Line, const std::string& Text) {
    // The line below the result stands a cell and a half lower, clear of the result's text.
    const int y = 2 * Form.ExitButton->Height() + Line * (3 * Form.Canvas().Font.Height() / 2);
    Form.Canvas().TextOut(2 * Form.ExitButton->Width(), y, Text);
}
