// A session that a study file plans, on the headless backend: each trial's lower bar starts where
// the plan says, Show writes where the subject is instead of the lengths when the study gives no
// feedback, the pauses and the end come when they are due, and every row says which trial of the
// plan it was.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ProgramForm.h"
#include "StudyRun.h"
#include "TrialLog.h"
#include "TrialRecorder.h"

namespace {

std::vector<std::string> Fields(const std::string& Line) {
    std::vector<std::string> fields;
    std::stringstream in(Line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    return fields;
}

// The data file as a table of rows, each a column name → value map.
std::vector<std::vector<std::pair<std::string, std::string>>> Rows(const std::string& Path) {
    std::ifstream in(Path);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = Fields(line);
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        EXPECT_EQ(f.size(), header.size()) << line;
        auto& row = rows.emplace_back();
        for (size_t i = 0; i < header.size() && i < f.size(); ++i) row.emplace_back(header[i], f[i]);
    }
    return rows;
}

std::string Value(const std::vector<std::pair<std::string, std::string>>& Row, const std::string& Column) {
    for (const auto& [name, value] : Row)
        if (name == Column) return value;
    return "<no column " + Column + ">";
}

std::vector<std::string> TextsOf(const std::vector<Headless::TDrawnText>& Drawn) {
    std::vector<std::string> texts;
    for (const Headless::TDrawnText& d : Drawn) texts.push_back(d.Text);
    return texts;
}

class StudySession : public testing::Test {
protected:
    StudySession() : FProgram(Headless::TScreen{1024, 705}) {}
    // Runs the program with the study Text and a new data file.
    void Start(const std::string& Text) {
        const TStudyRead read = ParseStudy(Text, "/studies/example.study");
        ASSERT_TRUE(read.Study) << read.Error;
        FPath = testing::TempDir() + "/pvelmar-study-" + std::to_string(getpid()) + ".csv";
        std::remove(FPath.c_str());
        TTrialRecorder::TOpened opened = TTrialRecorder::Open(FPath, "P01", "1", "test");
        ASSERT_TRUE(opened.Recorder) << opened.Error;
        FRecorder = std::move(opened.Recorder);
        FLog.emplace(*FRecorder);
        TrialLog = &*FLog;
        StudyRun = &FRun.emplace(*read.Study);
        FProgram.Open();
    }
    void TearDown() override {
        FProgram.Close();
        TrialLog = nullptr;
        StudyRun = nullptr;
        FLog.reset();
        FRecorder.reset();
        std::remove(FPath.c_str());
    }
    ProgramForm FProgram;
    std::string FPath;
    std::unique_ptr<TTrialRecorder> FRecorder;
    std::optional<TTrialLog> FLog;
    std::optional<TStudyRun> FRun;
};

// 8 starts in 2 blocks after 2 practice trials, no feedback, a pause after 8 recorded trials.
TEST_F(StudySession, RunsThePlanToItsEndWithoutShowingALength) {
    const std::string study =
        "trials = 16\npractice = 2\nstarts = -40, -30, -20, -10, 10, 20, 30, 40\n"
        "order = shuffled\nseed = 20261215\nfeedback = none\nbreak_every = 8\n";
    Start(study);
    const std::vector<StudyPlan::TPlannedTrial> plan = StudyPlan::Plan(
        {{-40}, {-30}, {-20}, {-10}, {10}, {20}, {30}, {40}}, 16, 2, true, 20261215, 0);
    ASSERT_EQ(plan.size(), 18u);
    const std::string pause = "休憩です。準備ができたらGOボタンを押して下さい。";
    const std::string end = "これで終わりです。ありがとうございました。";

    for (size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "trial " << i + 1);
        ASSERT_TRUE(Form1->GOButton->Visible());
        ProgramForm::Click(Form1->GOButton);
        EXPECT_EQ(Trial.Adjustment, plan[i].Adjustment);  // the bar as drawn, not the last trial's
        // Full screen, and no pointer over the figure while the subject adjusts.
        EXPECT_EQ(Form1->WindowState(), wsFullScreen);
        EXPECT_EQ(Headless::CursorAt(*Form1, Form1->ClientWidth() / 2, Form1->ClientHeight() / 2), crNone);
        ProgramForm::Type(std::string(i % 3, 'm') + "n");
        Headless::TakeDrawnTexts();
        ProgramForm::Click(Form1->ShowButton);
        const std::vector<std::string> texts = TextsOf(Headless::TakeDrawnTexts());
        EXPECT_EQ(Headless::CursorAt(*Form1, Form1->ClientWidth() / 2, Form1->ClientHeight() / 2), crDefault);
        std::vector<std::string> expected = {i < 2 ? "練習 " + std::to_string(i + 1) + " / 2"
                                                   : std::to_string(i - 1) + " / 16"};
        if (i == 9) expected.push_back(pause);
        if (i == 17) expected.push_back(end);
        EXPECT_EQ(texts, expected);
    }
    EXPECT_FALSE(Form1->GOButton->Visible());
    EXPECT_FALSE(Form1->ShowButton->Visible());
    EXPECT_TRUE(Form1->ExitButton->Focused());
    // The figure is gone: the session is over, and only the closing lines are on the screen.
    const Headless::TImage shown = FProgram.Shown();
    int ink = 0;
    for (int y = Form1->ClientHeight() / 5; y < shown.Height; ++y)
        for (int x = 0; x < shown.Width; ++x) ink += Dark(shown, x, y);
    EXPECT_EQ(ink, 0);
    ProgramForm::Type("\r");
    EXPECT_TRUE(Headless::QuitAsked());

    const auto rows = Rows(FPath);
    ASSERT_EQ(rows.size(), 18u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i + 1);
        const int32_t start = plan[i].Adjustment;
        const int32_t endAt = start + static_cast<int32_t>(i % 3) - 1;
        const std::pair<const char*, std::string> expected[] = {
            {"trial", std::to_string(i + 1)},
            {"study", "example"},
            {"study_digest", StudyDigest(study)},
            {"study_seed", "20261215"},
            {"block", std::to_string(plan[i].Block)},
            {"practice", i < 2 ? "1" : "0"},
            {"start", std::to_string(start)},
            {"series", start < 0 ? "ascending" : "descending"},
            {"adjustment_start", std::to_string(start)},
            {"adjustment_end", std::to_string(endAt)},
            {"lower_px", std::to_string(256 + 2 * endAt)},
            {"upper_px", "256"},
        };
        for (const auto& [column, value] : expected) EXPECT_EQ(Value(rows[i], column), value) << column;
    }
}

// Starts as a share of the upper bar, in the order given, with the lengths shown after each trial.
TEST_F(StudySession, PercentStartsFollowTheUpperBarAndLengthsAreShownWhenAsked) {
    Start("trials = 4\nstarts = -30%, -15%, 15%, 30%\norder = fixed\nfeedback = lengths\n");
    Language = TLanguage::English;
    // The upper bar's half length is 128 on this screen: 30 % of it is 38.4 pixels, 15 % 19.2.
    const int32_t starts[] = {-38, -19, 19, 38};
    for (const int32_t start : starts) {
        SCOPED_TRACE(start);
        ProgramForm::Click(Form1->GOButton);
        EXPECT_EQ(Trial.Adjustment, start);
        Headless::TakeDrawnTexts();
        ProgramForm::Click(Form1->ShowButton);
        const std::vector<std::string> texts = TextsOf(Headless::TakeDrawnTexts());
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0], "Upper length = 256 pixels     Lower length = " + std::to_string(256 + 2 * start) + " pixels");
    }
    EXPECT_FALSE(Form1->GOButton->Visible());
    Language = TLanguage::Japanese;
    const auto rows = Rows(FPath);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Value(rows[0], "start"), "-30%");
    EXPECT_EQ(Value(rows[0], "study_seed"), "NA");  // a fixed order has no seed
    EXPECT_EQ(Value(rows[3], "series"), "descending");
    EXPECT_EQ(Value(rows[3], "adjustment_start"), "38");
}

// Without a seed each session draws its own: participants get different orders, and the seed in
// the rows gives each order back.
TEST(StudyRunSeed, ASessionWithoutASeedDrawsOneAndItGivesTheOrderBack) {
    const TStudyRead read = ParseStudy("trials = 16\nstarts = -40, -30, -20, -10, 10, 20, 30, 40\n", "s.study");
    ASSERT_TRUE(read.Study) << read.Error;
    TStudyRun first(*read.Study), second(*read.Study);
    ASSERT_TRUE(first.Study().Seed && second.Study().Seed);
    EXPECT_NE(*first.Study().Seed, *second.Study().Seed);
    const std::vector<StudyPlan::TPlannedTrial> again = StudyPlan::Plan(
        {{-40}, {-30}, {-20}, {-10}, {10}, {20}, {30}, {40}}, 16, 0, true, *first.Study().Seed, 0);
    for (const StudyPlan::TPlannedTrial& t : again) {
        EXPECT_EQ(first.Current().Start, t.Start);
        first.Advance();
    }
    EXPECT_TRUE(first.Finished());
}

}  // namespace
