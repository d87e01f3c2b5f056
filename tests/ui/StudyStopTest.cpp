// A study the experimenter can trust: a row that cannot be written stops the session at its trial
// until the experimenter acts, and Exit before the last trial asks first, going on unless told
// otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ProgramForm.h"
#include "StudyRun.h"
#include "TrialLog.h"

namespace {

// Rows kept in memory; while Error is set every row is refused with it, as by a full disk.
class TFlakySink final : public TTrialSink {
public:
    std::string Error;
    std::vector<int64_t> Trials;
    std::string Append(const TTrialRecord& Record) override {
        if (!Error.empty()) return Error;
        Trials.push_back(Record.Trial);
        return {};
    }
};

const char kFull[] = "Cannot write to /data/trials.csv: No space left on device";

std::vector<std::string> TextsOf(const std::vector<Headless::TDrawnText>& Drawn) {
    std::vector<std::string> texts;
    for (const Headless::TDrawnText& d : Drawn) texts.push_back(d.Text);
    return texts;
}

bool Contains(const std::vector<std::string>& Texts, const std::string& Part) {
    for (const std::string& t : Texts)
        if (t.find(Part) != std::string::npos) return true;
    return false;
}

class StudyStop : public testing::Test {
protected:
    StudyStop() : FProgram(Headless::TScreen{1024, 705}) {}
    // Four trials in a fixed order, no feedback; rows go to Sink.
    void Start(bool WithStudy = true) {
        const TStudyRead read =
            ParseStudy("trials = 4\nstarts = -20, -10, 10, 20\norder = fixed\nfeedback = none\n", "/studies/example.study");
        ASSERT_TRUE(read.Study) << read.Error;
        FLog.emplace(Sink);
        TrialLog = &*FLog;
        if (WithStudy) StudyRun = &FRun.emplace(*read.Study);
        FProgram.Open();
    }
    void TearDown() override {
        FProgram.Close();
        TrialLog = nullptr;
        StudyRun = nullptr;
        ChooseDataFile = nullptr;
        Language = TLanguage::Japanese;
    }
    // GO, one press longer, Show: what Show drew and said on standard error.
    std::pair<std::vector<std::string>, std::string> RunTrial() {
        ProgramForm::Click(Form1->GOButton);
        EXPECT_TRUE(Trial.Adjusting);
        ProgramForm::Type("m");
        Headless::TakeDrawnTexts();
        testing::internal::CaptureStderr();
        ProgramForm::Click(Form1->ShowButton);
        const std::string err = testing::internal::GetCapturedStderr();
        return {TextsOf(Headless::TakeDrawnTexts()), err};
    }
    // Answers the open question with the answer of that caption, and returns what followed on
    // standard error.
    std::string Choose(const std::string& Caption) {
        const std::optional<Headless::TQuestionBox> q = Headless::Question();
        EXPECT_TRUE(q);
        if (!q) return {};
        int index = -1;
        for (size_t i = 0; i < q->Answers.size(); ++i)
            if (q->Answers[i] == Caption) index = static_cast<int>(i);
        EXPECT_GE(index, 0) << Caption;
        testing::internal::CaptureStderr();
        Headless::Answer(index);
        return testing::internal::GetCapturedStderr();
    }
    TFlakySink Sink;
    ProgramForm FProgram;
    std::optional<TTrialLog> FLog;
    std::optional<TStudyRun> FRun;
};

// The trial whose row fails stays on the screen with its lengths and the reason, one line on
// standard error says the same, and nothing goes on while the question waits: no GO, and keys
// and clicks reach only the question.
TEST_F(StudyStop, AFailedRowStopsTheStudyWithItsLengthsAndTheReason) {
    Language = TLanguage::English;
    Start();
    RunTrial();
    Sink.Error = kFull;
    const auto [texts, err] = RunTrial();
    // Trial 2 starts at -10 and went one longer: 256 + 2 * -9.
    const std::string lengths = "Upper length = 256 pixels     Lower length = 238 pixels";
    EXPECT_TRUE(Contains(texts, lengths)) << testing::PrintToString(texts);
    EXPECT_TRUE(Contains(texts, std::string("The row could not be written: ") + kFull)) << testing::PrintToString(texts);
    EXPECT_FALSE(Contains(texts, "2 / 4"));  // the study has not gone on
    EXPECT_EQ(err, std::string("PVelmar: trial 2 (upper 256 px, lower 238 px) could not be written, the study waits "
                               "for the experimenter: ") + kFull + "\n");
    const std::optional<Headless::TQuestionBox> q = Headless::Question();
    ASSERT_TRUE(q);
    EXPECT_NE(q->Text.find(kFull), std::string::npos) << q->Text;
    EXPECT_NE(q->Text.find(lengths), std::string::npos) << q->Text;
    // Without a way to choose another file (the page), that answer is not offered.
    EXPECT_EQ(q->Answers, (std::vector<std::string>{"Retry", "End the session"}));
    EXPECT_EQ(q->Answers[static_cast<size_t>(q->Default)], "Retry");
    EXPECT_FALSE(Form1->GOButton->Visible());
    ProgramForm::Click(Form1->ExitButton);
    EXPECT_TRUE(Headless::Visible(*Form1));
    EXPECT_EQ(Sink.Trials, (std::vector<int64_t>{1}));
}

// Each of the experimenter's ways on: the file works again, another file, or the end. The rows
// that waited are written first and in order, as soon as they can be, and the study goes on
// from the trial it stopped at; ended, the end screen and standard error say how many rows
// were never written.
TEST_F(StudyStop, TheStudyGoesOnOnlyOnceTheExperimenterHasActed) {
    struct TCase {
        const char* Name;
        bool Japanese;
        std::vector<std::string> Answers;  // in turn
        bool FileFixedBeforeLast;
        bool Chooses;  // another file is chosen (the answer "Another file…")
        bool ChoiceCancelledFirst;
        std::vector<int64_t> FirstFile, SecondFile;  // rows in each once the study has gone on
        bool Ended;
    };
    const TCase cases[] = {
        {"retry twice, the file fixed before the second", false, {"Retry", "Retry"}, true, false, false, {1, 2, 3, 4, 5}, {}, false},
        {"another file, once cancelled", false, {"Another file\xe2\x80\xa6", "Another file\xe2\x80\xa6"}, false, true, true, {1}, {2, 3, 4, 5}, false},
        {"the end after a retry", false, {"Retry", "End the session"}, false, false, false, {1}, {}, true},
        {"the end, in Japanese", true, {"終了する"}, false, false, false, {1}, {}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Sink = TFlakySink{};
        TFlakySink other;
        int choices = 0;
        if (c.Chooses) {
            ChooseDataFile = [&]() -> TDataFileChoice {
                if (c.ChoiceCancelledFirst && choices++ == 0) return {};
                return {&other, ""};
            };
        }
        if (c.Japanese) Language = TLanguage::Japanese;
        else Language = TLanguage::English;
        // Six trials: each row must land once, in order, whatever the experimenter did.
        const TStudyRead read = ParseStudy("trials = 6\nstarts = -20, -10, 10\norder = fixed\nfeedback = none\n", "p.study");
        ASSERT_TRUE(read.Study);
        FLog.emplace(Sink);
        TrialLog = &*FLog;
        StudyRun = &FRun.emplace(*read.Study);
        FProgram.Open();
        RunTrial();
        Sink.Error = kFull;
        const auto [texts, err] = RunTrial();
        ASSERT_TRUE(Headless::Question());
        if (c.Chooses) {
            ASSERT_EQ(Headless::Question()->Answers.size(), 3u);
            EXPECT_EQ(Headless::Question()->Answers[1], "Another file\xe2\x80\xa6");
        }
        for (size_t i = 0; i < c.Answers.size(); ++i) {
            SCOPED_TRACE(c.Answers[i]);
            const bool last = i + 1 == c.Answers.size();
            if (last && c.FileFixedBeforeLast) Sink.Error.clear();
            if (last) Headless::TakeDrawnTexts();
            const std::string said = Choose(c.Answers[i]);
            if (!last) {
                // Still stopped: asked again, GO not back; a retry that failed says so again, a
                // cancelled choice only asks again.
                EXPECT_TRUE(Headless::Question());
                EXPECT_FALSE(Form1->GOButton->Visible());
                EXPECT_EQ(said.empty(), c.Chooses) << said;
            }
        }
        EXPECT_FALSE(Headless::Question());
        if (c.Ended) {
            EXPECT_TRUE(StudyRun->Finished());
            EXPECT_FALSE(Form1->GOButton->Visible());
            EXPECT_FALSE(Form1->ShowButton->Visible());
            EXPECT_TRUE(Form1->ExitButton->Focused());
            const std::vector<std::string> end = TextsOf(Headless::TakeDrawnTexts());
            EXPECT_EQ(end, c.Japanese ? (std::vector<std::string>{"これで終わりです。ありがとうございました。", "書き込めなかった記録: 1"})
                                      : (std::vector<std::string>{"The session is over. Thank you.", "Rows not written: 1"}));
            EXPECT_EQ(TrialLog->Unwritten(), 1u);
            // Ended, Exit ends at once.
            ProgramForm::Type("\r");
            EXPECT_FALSE(Headless::Question());
            EXPECT_TRUE(Headless::QuitAsked());
        } else {
            // Gone on: where the subject is, and GO for the next trial.
            EXPECT_TRUE(Contains(TextsOf(Headless::TakeDrawnTexts()), "2 / 6"));
            ASSERT_TRUE(Form1->GOButton->Visible());
            for (int t = 3; t <= 5; ++t) RunTrial();
            EXPECT_FALSE(Headless::Question());
            EXPECT_EQ(TrialLog->Unwritten(), 0u);
        }
        EXPECT_EQ(Sink.Trials, c.FirstFile);
        EXPECT_EQ(other.Trials, c.SecondFile);
        FProgram.Close();
        StudyRun = nullptr;
        TrialLog = nullptr;
        ChooseDataFile = nullptr;
        Headless::ResetQuit();
    }
}

TEST_F(StudyStop, EndedWithRowsNotWrittenStandardErrorSaysHowMany) {
    Language = TLanguage::English;
    Start();
    Sink.Error = kFull;
    RunTrial();
    EXPECT_EQ(Choose("End the session"), "PVelmar: the session was ended with 1 rows not written\n");
    EXPECT_TRUE(Sink.Trials.empty());
}

// Exit in a study before its last trial, in every way a hand can reach it: the question first,
// and Return, Space and Escape on it keep the session. Only the answer "end" ends it.
TEST_F(StudyStop, ExitBeforeTheLastTrialAsksAndTheKeyboardKeepsTheSession) {
    struct TWay {
        const char* Name;
        std::function<void()> Exit;
    };
    const TWay ways[] = {
        {"a click on Exit", [] { ProgramForm::Click(Form1->ExitButton); }},
        {"Tab to Exit, Return",
         [] {
             // One Tab from the figure; round the tab stops when an earlier answer left the focus on Exit.
             for (int i = 0; i < 3 && (i == 0 || !Form1->ExitButton->Focused()); ++i) Headless::Tab();
             ASSERT_TRUE(Form1->ExitButton->Focused());
             Headless::Type("\r");
         }},
        {"the close box", [] { Headless::CloseBox(*Form1); }},
    };
    Start();
    RunTrial();
    ProgramForm::Click(Form1->GOButton);  // mid-trial: the subject adjusting
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.Name);
        for (const char* key : {"\r", " ", "\x1b"}) {
            SCOPED_TRACE(testing::PrintToString(std::string(key)));
            way.Exit();
            const std::optional<Headless::TQuestionBox> q = Headless::Question();
            ASSERT_TRUE(q);
            EXPECT_EQ(q->Text, "セッションはまだ終わっていません。終了しますか？");
            EXPECT_EQ(q->Answers, (std::vector<std::string>{"続ける", "終了する"}));
            EXPECT_EQ(q->Title, "Pvelmar");
            // Another way to Exit while the question is open asks nothing more.
            Headless::CloseBox(*Form1);
            // The box stood over the figure: the desktop repaints what it uncovers with the
            // background, and the figure must be whole again once the subject goes on.
            Headless::Uncover(*Form1, 0, 0, Form1->ClientWidth(), Form1->ClientHeight());
            ProgramForm::Type(key);
            EXPECT_TRUE(Black(FProgram.Shown(), Trial.CenterX, Trial.UpperY));
            EXPECT_TRUE(Black(FProgram.Shown(), Trial.CenterX, Trial.LowerY));
            EXPECT_FALSE(Headless::Question());
            EXPECT_FALSE(Headless::QuitAsked());
            EXPECT_TRUE(Headless::Visible(*Form1));
            EXPECT_TRUE(Trial.Adjusting);
        }
    }
    // The session goes on: this trial's Show still records it.
    ProgramForm::Click(Form1->ShowButton);
    EXPECT_EQ(Sink.Trials, (std::vector<int64_t>{1, 2}));
    ProgramForm::Click(Form1->ExitButton);
    Choose("終了する");
    EXPECT_TRUE(Headless::QuitAsked());
    EXPECT_FALSE(Headless::Visible(*Form1));
}

// After the last trial, and without a study, Exit ends at once, as it always has.
TEST_F(StudyStop, ExitAfterTheEndOrWithoutAStudyEndsAtOnce) {
    for (const bool withStudy : {true, false}) {
        SCOPED_TRACE(withStudy ? "after the study's end" : "without a study");
        Start(withStudy);
        for (int t = 0; t < 4; ++t) RunTrial();
        if (withStudy) EXPECT_TRUE(StudyRun->Finished());
        ProgramForm::Click(Form1->ExitButton);
        EXPECT_FALSE(Headless::Question());
        EXPECT_TRUE(Headless::QuitAsked());
        FProgram.Close();
        StudyRun = nullptr;
        Headless::ResetQuit();
        Sink = TFlakySink{};
    }
}

}  // namespace
