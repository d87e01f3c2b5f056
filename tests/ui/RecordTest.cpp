// The form with a data file: the row is on disk before the result shows, and a failure to
// write shows the error box while the result still appears and the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "ProgramForm.h"
#include "TrialLog.h"
#include "TrialRecorder.h"
#include "FormImpl.h"

namespace {

std::vector<std::string> Lines(const std::string& Path) {
    std::ifstream in(Path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& Line) {
    std::vector<std::string> fields;
    std::stringstream in(Line);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    return fields;
}

class Recording : public testing::Test {
protected:
    // The screen the recorded rows name.
    Recording() : FProgram(Headless::TScreen{1024, 705}) {}
    void Start(const std::string& Path) {
        TTrialRecorder::TOpened opened = TTrialRecorder::Open(Path, "P01", std::nullopt, "test");
        ASSERT_TRUE(opened.Recorder) << opened.Error;
        FRecorder = std::move(opened.Recorder);
        FLog.emplace(*FRecorder);
        TrialLog = &*FLog;
        FProgram.Open();
    }
    void TearDown() override {
        FProgram.Close();
        TrialLog = nullptr;
        FLog.reset();
        FRecorder.reset();
    }
    // Dark pixels where the result line goes.
    int ResultInk() {
        const Headless::TImage img = FProgram.Shown();
        int dark = 0;
        for (int y = 50; y < 50 + Form1->ClientHeight() / 30; ++y)
            for (int x = 150; x < 450; ++x) dark += Dark(img, x, y);
        return dark;
    }
    static void Click(TControl* C) { ProgramForm::Click(C); }
    static void TypeAll(const std::string& Keys) { ProgramForm::Type(Keys); }
    ProgramForm FProgram;
    std::unique_ptr<TTrialRecorder> FRecorder;
    std::optional<TTrialLog> FLog;
};

TEST_F(Recording, EachTrialWritesItsRowBeforeTheResultShows) {
    const std::string path = testing::TempDir() + "/pvelmar-record-" + std::to_string(getpid()) + ".csv";
    std::remove(path.c_str());
    Start(path);
    std::vector<std::string> header;
    int inkWhenWritten = -1;
    Click(Form1->GOButton);
    TypeAll("nnnnnMM");
    Click(Form1->ShowButton);
    Click(Form1->GOButton);
    TypeAll("mx");
    inkWhenWritten = ResultInk();
    Click(Form1->ShowButton);

    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 3u);
    header = Fields(lines[0]);
    auto column = [&](const std::string& Row, const std::string& Name) {
        const std::vector<std::string> f = Fields(Row);
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == Name) return i < f.size() ? f[i] : std::string("<missing>");
        return std::string("<no column ") + Name + ">";
    };
    const struct { const char* Column; std::string First, Second; } expected[] = {
        {"participant", "P01", "P01"},
        {"session", "NA", "NA"},
        {"trial", "1", "2"},
        {"client_width_px", "1024", "1024"},
        {"client_height_px", "705", "705"},
        {"screen_width_px", "1024", "1024"},
        {"upper_px", "256", "256"},
        {"lower_px", "250", "252"},
        {"adjustment_start", "0", "-3"},
        {"adjustment_end", "-3", "-2"},
        {"shorter_presses", "5", "0"},
        {"longer_presses", "2", "1"},
        {"program_version", "test", "test"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(column(lines[1], e.Column), e.First) << e.Column;
        EXPECT_EQ(column(lines[2], e.Column), e.Second) << e.Column;
    }
    EXPECT_EQ(inkWhenWritten, 0);  // the second GO had cleared the first result
    EXPECT_GT(ResultInk(), 20);
    std::remove(path.c_str());
}

TEST_F(Recording, AFailedWriteShowsTheErrorAndTheResultAndTheRunGoesOn) {
    const std::string path = testing::TempDir() + "/pvelmar-full-" + std::to_string(getpid()) + ".csv";
    std::remove(path.c_str());
    Start(path);
    // The file may not grow past its header: the row's write fails as on a full disk.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit full = saved;
    full.rlim_cur = static_cast<rlim_t>(TTrialRecorder::Header().size());
    setrlimit(RLIMIT_FSIZE, &full);
    Click(Form1->GOButton);
    TypeAll("nn");
    Click(Form1->ShowButton);
    setrlimit(RLIMIT_FSIZE, &saved);
    const std::vector<Headless::TErrorBox> boxes = Headless::TakeErrorBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find(path), std::string::npos) << boxes[0].Text;
    EXPECT_NE(boxes[0].Text.find("File too large"), std::string::npos) << boxes[0].Text;
    EXPECT_EQ(Lines(path).size(), 1u);  // the header, whole, and nothing half-written after it
    EXPECT_GT(ResultInk(), 20);  // the numbers are there to copy by hand
    EXPECT_TRUE(Form1->GOButton->Visible());
    Click(Form1->GOButton);
    EXPECT_TRUE(Trial.Adjusting);
    EXPECT_EQ(Trial.Adjustment, -2);
    std::remove(path.c_str());
}

// A GO that cannot draw its figure (no memory for the window's pixels) ends with the error box
// and begins no trial in the file: Show, left on the screen by it, writes no row, and the next GO
// that draws its figure is trial 1.
TEST_F(Recording, AGOThatCouldNotDrawItsFigureWritesNoRow) {
    const std::string path = testing::TempDir() + "/pvelmar-record-nodraw-" + std::to_string(getpid()) + ".csv";
    std::remove(path.c_str());
    Start(path);
    {
        Platform::PixelsLimit = size_t(Form1->ClientWidth()) * size_t(Form1->ClientHeight()) * 4;
        Click(Form1->GOButton);
        EXPECT_EQ(Headless::TakeErrorBoxes().size(), 1u);
        Platform::PixelsLimit = std::numeric_limits<size_t>::max();
    }
    ASSERT_TRUE(Form1->ShowButton->Visible() && Form1->ShowButton->Enabled());
    Click(Form1->ShowButton);
    EXPECT_EQ(Lines(path).size(), 1u);  // the header alone
    Click(Form1->GOButton);
    TypeAll("n");
    Click(Form1->ShowButton);
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Fields(lines[1]).at(2), "1");
    std::remove(path.c_str());
}

// What the program knows of the screen's millimetres and the subject's distance goes into each
// row: a card calibrated for this very screen (unnamed here) says so with its value, one for
// another screen does not, and the degrees come from both. 256 px at 4 px/mm is 64 mm, which at
// 32 mm from the eye spans exactly 90 degrees.
TEST_F(Recording, TheScreensCardAndTheDistanceGoIntoTheRow) {
    const std::string path = testing::TempDir() + "/pvelmar-measures-" + std::to_string(getpid()) + ".csv";
    const auto cardFor = [](std::string Screen, double Value) {
        return [=](const std::string& Name) { return Name == Screen ? std::optional(Value) : std::nullopt; };
    };
    const struct {
        std::function<std::optional<double>(const std::string&)> Card;
        std::optional<double> Distance;
        std::string Source;
        std::vector<std::pair<const char*, std::string>> Expected;
    } cases[] = {
        {cardFor("", 4.0), 32.0, "given",
         {{"px_per_mm", "4"}, {"px_per_mm_source", "card"}, {"viewing_distance_mm", "32"},
          {"viewing_distance_source", "given"}, {"upper_deg", "90"}}},
        {cardFor("", 3.7795), std::nullopt, "given",
         {{"px_per_mm", "3.7795"}, {"px_per_mm_source", "card"}, {"viewing_distance_mm", "NA"},
          {"viewing_distance_source", "NA"}, {"upper_deg", "NA"}}},
        {cardFor("HDMI-1", 4.0), 600.0, "blind_spot",
         {{"px_per_mm", "NA"}, {"px_per_mm_source", "NA"}, {"viewing_distance_mm", "600"},
          {"viewing_distance_source", "blind_spot"}, {"upper_deg", "NA"}}},
        {nullptr, std::nullopt, "given", {{"px_per_mm", "NA"}, {"px_per_mm_source", "NA"}, {"upper_deg", "NA"}}},
    };
    for (const auto& c : cases) {
        std::remove(path.c_str());
        DisplayMeasures = {c.Card, c.Distance, c.Source};
        Start(path);
        Click(Form1->GOButton);
        Click(Form1->ShowButton);
        const std::vector<std::string> lines = Lines(path);
        ASSERT_EQ(lines.size(), 2u);
        const std::vector<std::string> header = Fields(lines[0]), row = Fields(lines[1]);
        for (const auto& [column, value] : c.Expected) {
            const auto at = std::find(header.begin(), header.end(), column);
            ASSERT_NE(at, header.end()) << column;
            EXPECT_EQ(row.at(static_cast<size_t>(at - header.begin())), value) << column;
        }
        FProgram.Close();
        TrialLog = nullptr;
        FLog.reset();
        FRecorder.reset();
    }
    DisplayMeasures = {};
    std::remove(path.c_str());
}

}  // namespace
