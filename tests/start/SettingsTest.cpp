// The start dialog's memory: where it lives by the XDG rules, and what survives a round trip.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Settings.h"

namespace {

// Sets (or with nullopt, unsets) an environment variable for as long as it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* Name, std::optional<std::string> Value) : FName(Name) {
        if (const char* old = std::getenv(Name)) FOld = old;
        if (Value) setenv(Name, Value->c_str(), 1);
        else unsetenv(Name);
    }
    ~ScopedVariable() {
        if (FOld) setenv(FName, FOld->c_str(), 1);
        else unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FOld;
};

TEST(Settings, LiveWhereTheXdgRulesSay) {
    const struct {
        std::optional<std::string> ConfigHome, Home;
        std::string Path;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/pvelmar/start.conf"},
        {std::nullopt, "/home/u", "/home/u/.config/pvelmar/start.conf"},
        {"relative/cfg", "/home/u", "/home/u/.config/pvelmar/start.conf"},  // relative: ignored
        {"", "/home/u", "/home/u/.config/pvelmar/start.conf"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const ScopedVariable config("XDG_CONFIG_HOME", c.ConfigHome), home("HOME", c.Home);
        EXPECT_EQ(SettingsPath(), c.Path) << c.ConfigHome.value_or("(unset)");
    }
}

TEST(Settings, RoundTripMakingTheFolderAndNeverAParticipant) {
    std::string dir = testing::TempDir() + "settings.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/deeper/pvelmar/start.conf";
    EXPECT_EQ(LoadSettings(path).DataFile, "");  // nothing yet
    ASSERT_EQ(SaveSettings(path, {"/data/study 1, 山田.csv", TLanguage::English, "/studies/example=1.study"}), "");
    TStartSettings read = LoadSettings(path);
    EXPECT_EQ(read.DataFile, "/data/study 1, 山田.csv");
    EXPECT_EQ(read.Language, TLanguage::English);
    EXPECT_EQ(read.Study, "/studies/example=1.study");
    ASSERT_EQ(SaveSettings(path, {"/data/b.csv", TLanguage::Japanese, ""}), "");  // replaced as a whole
    read = LoadSettings(path);
    EXPECT_EQ(read.DataFile, "/data/b.csv");
    EXPECT_EQ(read.Language, TLanguage::Japanese);
    EXPECT_EQ(read.Study, "");
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "data_file=/data/b.csv\nlanguage=ja\n");
    // A line break would make the file say something else when read back.
    EXPECT_NE(SaveSettings(path, {"/data/a\nlanguage=xx", TLanguage::Japanese, ""}), "");
    EXPECT_NE(SaveSettings(path, {"/data/a.csv", TLanguage::Japanese, "s\ndata_file=/x"}), "");
    EXPECT_EQ(LoadSettings(path).DataFile, "/data/b.csv");
    EXPECT_NE(SaveSettings("", {"/data/b.csv", TLanguage::Japanese, ""}), "");
    // Lines ended in CR LF read as the same values.
    std::ofstream(path) << "data_file=/data/c.csv\r\nlanguage=en\r\n";
    read = LoadSettings(path);
    EXPECT_EQ(read.DataFile, "/data/c.csv");
    EXPECT_EQ(read.Language, TLanguage::English);
    // An unknown language in the file is not taken.
    std::ofstream(path) << "language=de\ndata_file=/x.csv\nnoise\n";
    read = LoadSettings(path);
    EXPECT_EQ(read.Language, std::nullopt);
    EXPECT_EQ(read.DataFile, "/x.csv");
    // No language remembered is written as an empty value, as before there was a language type.
    ASSERT_EQ(SaveSettings(path, {"/data/d.csv", std::nullopt, ""}), "");
    std::ifstream again(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
              "data_file=/data/d.csv\nlanguage=\n");
    EXPECT_EQ(LoadSettings(path).Language, std::nullopt);
    std::filesystem::remove_all(dir);
}

std::string FileText(const std::string& Path) {
    std::ifstream in(Path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Settings, KeepEachScreensCardAndTheDistanceThroughASaveOfTheRest) {
    std::string dir = testing::TempDir() + "settings.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/start.conf";
    TStartSettings s{"/data/a.csv", TLanguage::Japanese, ""};
    s.ViewingDistanceMm = 573.5;
    // Names as systems give them: a connector, a weston output, one with "=" and a blank, none.
    s.CardPixelsPerMm = {{"HDMI-1", 3.7795}, {"screen1", 12.5}, {"DP=2 left", 4}, {"", 3.504673}};
    ASSERT_EQ(SaveSettings(path, s), "");
    EXPECT_EQ(FileText(path), "data_file=/data/a.csv\nlanguage=ja\nviewing_distance_mm=573.5\n"
                              "card_px_per_mm.=3.504673\ncard_px_per_mm.DP=2 left=4\n"
                              "card_px_per_mm.HDMI-1=3.7795\ncard_px_per_mm.screen1=12.5\n");
    TStartSettings read = LoadSettings(path);
    EXPECT_EQ(read.CardPixelsPerMm, s.CardPixelsPerMm);
    EXPECT_EQ(read.ViewingDistanceMm, 573.5);

    // The start dialog saves a new data file over what it loaded: the calibrations stay.
    read.DataFile = "/data/b.csv";
    read.ViewingDistanceMm.reset();
    ASSERT_EQ(SaveSettings(path, read), "");
    read = LoadSettings(path);
    EXPECT_EQ(read.DataFile, "/data/b.csv");
    EXPECT_EQ(read.ViewingDistanceMm, std::nullopt);
    EXPECT_EQ(read.CardPixelsPerMm, s.CardPixelsPerMm);

    // A screen name with a line break would turn into another line.
    read.CardPixelsPerMm["HDMI-1\ndata_file=/x"] = 3;
    EXPECT_NE(SaveSettings(path, read), "");

    // Values that are not plain positive numbers are skipped, the rest read.
    const struct {
        std::string Value;
        std::optional<double> Read;
    } values[] = {{"3.7795", 3.7795}, {"4", 4.0},          {"0", std::nullopt},  {"-3.7", std::nullopt},
                  {"3,7795", std::nullopt}, {"3.", std::nullopt}, {"", std::nullopt}, {"1e3", std::nullopt},
                  {"3.7.1", std::nullopt}, {"nan", std::nullopt}};
    for (const auto& v : values) {
        std::ofstream(path) << "card_px_per_mm.S=" << v.Value << "\nviewing_distance_mm=" << v.Value << "\n";
        read = LoadSettings(path);
        EXPECT_EQ(read.ViewingDistanceMm, v.Read) << v.Value;
        const auto card = read.CardPixelsPerMm.find("S");
        EXPECT_EQ(card == read.CardPixelsPerMm.end() ? std::nullopt : std::optional<double>(card->second), v.Read)
            << v.Value;
    }
    std::filesystem::remove_all(dir);
}

TEST(Settings, MeasuresOutsideWhatScreensAndRoomsHaveAreIgnoredWithTheReason) {
    std::string dir = testing::TempDir() + "settings.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/start.conf";
    const struct {
        std::string Value;
        std::optional<double> Card, Distance;
    } values[] = {
        {"0.000000001", std::nullopt, 0.000000001},
        {"0.499999", std::nullopt, 0.499999},
        {"0.5", 0.5, 0.5},
        {"3.7795", 3.7795, 3.7795},
        {"100", 100.0, 100.0},
        {"100.000001", std::nullopt, 100.000001},
        {"10000", std::nullopt, 10000.0},
        {"10000.1", std::nullopt, std::nullopt},
        {"0", std::nullopt, std::nullopt},
    };
    for (const auto& v : values) {
        std::ofstream(path) << "data_file=/d.csv\ncard_px_per_mm.S=" << v.Value << "\nviewing_distance_mm=" << v.Value << "\n";
        const TStartSettings read = LoadSettings(path);
        EXPECT_EQ(read.DataFile, "/d.csv");
        EXPECT_EQ(read.ViewingDistanceMm, v.Distance) << v.Value;
        const auto card = read.CardPixelsPerMm.find("S");
        EXPECT_EQ(card == read.CardPixelsPerMm.end() ? std::nullopt : std::optional<double>(card->second), v.Card)
            << v.Value;
        // Each value passed over says which line, what it held and why.
        std::vector<std::string> ignored;
        if (!v.Card) {
            ignored.push_back(path + ":2: 'card_px_per_mm.S=" + v.Value +
                              "' ignored: pixels per millimetre must be a plain number from 0.5 to 100, as real screens have");
        }
        if (!v.Distance) {
            ignored.push_back(path + ":3: 'viewing_distance_mm=" + v.Value +
                              "' ignored: the viewing distance must be a plain number of millimetres above 0 and up to 10000");
        }
        EXPECT_EQ(read.Ignored, ignored) << v.Value;
    }
    std::filesystem::remove_all(dir);
}

TEST(Settings, SomethingOtherThanAFileAtTheirPathIsNeverWaitedOn) {
    std::string dir = testing::TempDir() + "settings.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/start.conf";
    EXPECT_EQ(LoadSettings(path).Ignored, std::vector<std::string>());  // none yet: the first start

    // A FIFO without a writer blocks a plain open for ever; at the temporary's name it would
    // block the save the same way.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    TStartSettings read = LoadSettings(path);
    EXPECT_EQ(read.Ignored,
              std::vector<std::string>{path + ": is a named pipe (FIFO), not a regular file; no setting taken from it"});
    EXPECT_EQ(read.DataFile, "");
    ASSERT_EQ(mkfifo((path + ".new").c_str(), 0600), 0);
    EXPECT_EQ(SaveSettings(path, TStartSettings{"/d.csv"}), "cannot write " + path + ".new: it is not a regular file");

    // Once the way is clear, the save replaces the FIFO with the file.
    std::filesystem::remove(path + ".new");
    ASSERT_EQ(SaveSettings(path, TStartSettings{"/d.csv"}), "");
    read = LoadSettings(path);
    EXPECT_EQ(read.DataFile, "/d.csv");
    EXPECT_EQ(read.Ignored, std::vector<std::string>());
    std::filesystem::remove_all(dir);
}

}  // namespace
