// The experimenter's start dialog, driven as the experimenter drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "StartCheck.h"
#include "StartDialog.h"

namespace {

// Runs Steps one after another on the dialog while AskStart has it up, each once it is there.
std::optional<TStartChoice> Drive(const TStartChoice& Initial,
                                  const std::function<std::string(const TStartChoice&)>& Check,
                                  std::vector<std::function<void(QDialog&)>> Steps,
                                  const std::function<std::string()>& Calibrate = {}) {
    size_t next = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || next >= Steps.size()) return;
        Steps[next++](*dialog);
    });
    poll.start();
    std::optional<TStartChoice> result = AskStart(Initial, Check, Calibrate);
    EXPECT_EQ(next, Steps.size()) << "the dialog closed before every step was taken";
    return result;
}

QLineEdit* Field(QDialog& d, const char* Name) { return d.findChild<QLineEdit*>(QLatin1String(Name)); }
QLabel* Problem(QDialog& d) { return d.findChild<QLabel*>(QStringLiteral("Problem")); }
void Press(QDialog& d, QDialogButtonBox::StandardButton Which) {
    d.findChild<QDialogButtonBox*>()->button(Which)->click();
}

TEST(StartDialog, ARefusedChoiceKeepsItOpenWithTheReasonAndOKTakesTheCorrectedOne) {
    std::vector<TStartChoice> checked;
    const auto check = [&](const TStartChoice& c) -> std::string {
        checked.push_back(c);
        return c.Participant == "P07" ? "" : "Please enter the participant.";
    };
    const std::optional<TStartChoice> choice = Drive(
        {"P01 of the last run", "2", "/data/study.csv", TLanguage::English, "", std::nullopt}, check,
        {[](QDialog& d) {
             // The participant is never filled in from before; the rest is.
             EXPECT_EQ(Field(d, "Participant")->text(), "");
             EXPECT_EQ(Field(d, "Session")->text(), "2");
             EXPECT_EQ(Field(d, "DataFile")->text(), "/data/study.csv");
             EXPECT_EQ(d.findChild<QComboBox*>()->currentData().toString(), "en");
             EXPECT_TRUE(Field(d, "Participant")->hasFocus());
             EXPECT_TRUE(Problem(d)->isHidden());
             Press(d, QDialogButtonBox::Ok);
         },
         [](QDialog& d) {
             EXPECT_TRUE(d.isVisible());
             EXPECT_FALSE(Problem(d)->isHidden());
             EXPECT_EQ(Problem(d)->text(), "Please enter the participant.");
             Field(d, "Participant")->setText(QStringLiteral("P07"));
             d.findChild<QComboBox*>()->setCurrentIndex(0);
             Press(d, QDialogButtonBox::Ok);
         }});
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->Participant, "P07");
    EXPECT_EQ(choice->Session, "2");
    EXPECT_EQ(choice->DataFile, "/data/study.csv");
    EXPECT_EQ(choice->Language, TLanguage::Japanese);
    ASSERT_EQ(checked.size(), 2u);
    EXPECT_EQ(checked[0].Participant, "");
}

TEST(StartDialog, CancelGivesNothingAndChecksNothing) {
    int checks = 0;
    const std::optional<TStartChoice> choice =
        Drive({"", "", "/data/study.csv", TLanguage::Japanese, "", std::nullopt}, [&](const TStartChoice&) { return ++checks, std::string(); },
              {[](QDialog& d) {
                  Field(d, "Participant")->setText(QStringLiteral("P01"));
                  Press(d, QDialogButtonBox::Cancel);
              }});
    EXPECT_FALSE(choice);
    EXPECT_EQ(checks, 0);
}

// After a refusal the reason is about what was there when OK was pressed: changing any field
// takes it away, so that a corrected choice never stands beside a reason that no longer holds.
TEST(StartDialog, TheReasonGoesAwayAsSoonAsAFieldIsChanged) {
    const struct {
        const char* Name;
        std::function<void(QDialog&)> Change;
    } cases[] = {
        {"participant typed", [](QDialog& d) { QTest::keyClicks(Field(d, "Participant"), QStringLiteral("P07")); }},
        {"session typed", [](QDialog& d) { QTest::keyClicks(Field(d, "Session"), QStringLiteral("2")); }},
        {"data file typed", [](QDialog& d) { QTest::keyClicks(Field(d, "DataFile"), QStringLiteral("x")); }},
        {"language chosen", [](QDialog& d) { d.findChild<QComboBox*>()->setCurrentIndex(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int checks = 0;
        const auto check = [&](const TStartChoice&) { return ++checks, std::string("Please enter the participant."); };
        const std::optional<TStartChoice> choice =
            Drive({"", "", "/data/study.csv", TLanguage::Japanese, "", std::nullopt}, check,
                  {[](QDialog& d) { Press(d, QDialogButtonBox::Ok); },
                   [&](QDialog& d) {
                       ASSERT_FALSE(Problem(d)->isHidden());
                       c.Change(d);
                       EXPECT_TRUE(Problem(d)->isHidden()) << Problem(d)->text().toStdString();
                       Press(d, QDialogButtonBox::Ok);  // refused again: the reason is back
                   },
                   [](QDialog& d) {
                       EXPECT_FALSE(Problem(d)->isHidden());
                       EXPECT_EQ(Problem(d)->text(), "Please enter the participant.");
                       Press(d, QDialogButtonBox::Cancel);
                   }});
        EXPECT_FALSE(choice);
        EXPECT_EQ(checks, 2);
    }
}

// A folder of the test's own, removed with everything in it.
struct TempDir {
    TempDir() {
        std::string pattern = testing::TempDir() + "start-dialog.XXXXXX";
        if (mkdtemp(pattern.data())) Path = pattern;
    }
    ~TempDir() {
        if (Path.empty()) return;
        std::error_code ignored;
        std::filesystem::permissions(Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(Path, ignored);
    }
    std::string Path;
};

// Sets the process's umask for as long as it lives.
struct ScopedUmask {
    explicit ScopedUmask(mode_t Mask) : Old(umask(Mask)) {}
    ~ScopedUmask() { umask(Old); }
    mode_t Old;
};

std::string ReadFile(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t ModeOf(const std::string& Path) {
    struct stat st {};
    return stat(Path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The participant typed and OK pressed, with the program's own check, as the program runs the
// dialog; then AfterOk, if given, on the dialog still up.
std::optional<TStartChoice> OkWith(const std::string& DataFile, std::function<std::string(const TStartChoice&)> Check,
                                   std::function<void(QDialog&)> AfterOk = {}) {
    std::vector<std::function<void(QDialog&)>> steps = {[](QDialog& d) {
        QTest::keyClicks(Field(d, "Participant"), QStringLiteral("P01"));
        Press(d, QDialogButtonBox::Ok);
    }};
    if (AfterOk) steps.push_back(std::move(AfterOk));
    return Drive({"", "", DataFile, TLanguage::Japanese, "", std::nullopt}, Check, std::move(steps));
}

// A data file the experimenter typed into a folder not made yet: the folder is made, with its
// parents, as the user's umask allows (as `mkdir -p` would), and the file gets its header.
TEST(StartDialog, AChosenDataFilesMissingFoldersAreMadeWithTheirParents) {
    const TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const ScopedUmask mask(027);
    const std::string file = dir.Path + "/study/2026 spring/trials.csv";
    std::unique_ptr<TTrialRecorder> recorder;
    std::string refused = "(not checked)";
    // Whatever the check says, the dialog closes: a refusal is reported, not waited on.
    const std::optional<TStartChoice> choice = OkWith(file, [&](const TStartChoice& c) {
        std::optional<TStudy> study;
        refused = OpenChosenDataFile(c, "1.0.0", recorder, study);
        return std::string();
    });
    EXPECT_EQ(refused, "");
    ASSERT_TRUE(choice);
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->Path(), file);
    EXPECT_EQ(ReadFile(file), TTrialRecorder::Header());
    EXPECT_EQ(ModeOf(dir.Path + "/study"), 0750u);
    EXPECT_EQ(ModeOf(dir.Path + "/study/2026 spring"), 0750u);
}

// A folder that cannot be made is named in the reason, and the dialog stays open for another
// choice; nothing is left behind.
TEST(StartDialog, AFolderThatCannotBeMadeIsNamedAndTheDialogStaysOpen) {
    const TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const std::string plain = dir.Path + "/notes.txt";  // a file where a folder would have to be
    std::ofstream(plain) << "notes\n";
    const struct {
        const char* Name;
        std::string DataFile, Folder;
    } cases[] = {
        {"the folder is a file", plain + "/trials.csv", plain},
        {"a parent is a file", plain + "/sub/trials.csv", plain + "/sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TTrialRecorder> recorder;
        std::string shown;
        std::optional<TStudy> study;
        const auto check = [&](const TStartChoice& Choice) { return OpenChosenDataFile(Choice, "1.0.0", recorder, study); };
        const std::optional<TStartChoice> choice = OkWith(c.DataFile, check, [&](QDialog& d) {
            EXPECT_TRUE(d.isVisible());
            if (!Problem(d)->isHidden()) shown = Problem(d)->text().toStdString();
            Press(d, QDialogButtonBox::Cancel);
        });
        EXPECT_FALSE(choice);
        EXPECT_EQ(recorder, nullptr);
        EXPECT_EQ(shown, "Cannot make the folder " + c.Folder + " for the data file: Not a directory");
    }
    EXPECT_EQ(ReadFile(plain), "notes\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) left.push_back(entry.path().string());
    EXPECT_EQ(left, std::vector<std::string>{plain});
}

// The study chosen in the dialog is read when OK is pressed: one that cannot be used keeps the
// dialog open with its line and reason, before any data file is made; a usable one comes back.
TEST(StartDialog, AStudyIsCheckedBeforeTheDataFileIsMade) {
    const TempDir dir;
    ASSERT_FALSE(dir.Path.empty());
    const std::string bad = dir.Path + "/bad.study", good = dir.Path + "/example.study";
    std::ofstream(bad) << "trials = 8\nstarts = -20, 20\nfeedback = maybe\n";
    std::ofstream(good) << "trials = 8\nstarts = -20, 20\nseed = 3\n";
    const std::string data = dir.Path + "/trials.csv";
    std::unique_ptr<TTrialRecorder> recorder;
    std::optional<TStudy> study;
    std::string shown;
    const auto check = [&](const TStartChoice& c) { return OpenChosenDataFile(c, "1.0.0", recorder, study); };
    const std::optional<TStartChoice> choice = Drive({"", "", data, TLanguage::Japanese, bad, std::nullopt}, check, {
        [](QDialog& d) {
            QTest::keyClicks(Field(d, "Participant"), QStringLiteral("P01"));
            Press(d, QDialogButtonBox::Ok);
        },
        [&](QDialog& d) {
            shown = Problem(d)->isHidden() ? "" : Problem(d)->text().toStdString();
            EXPECT_FALSE(std::filesystem::exists(data));
            Field(d, "Study")->setText(QString::fromStdString(good));
            Press(d, QDialogButtonBox::Ok);
        },
    });
    EXPECT_EQ(shown, bad + ":3: feedback must be lengths or none, not 'maybe'");
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->Study, good);
    ASSERT_TRUE(study);
    EXPECT_EQ(study->Name, "example");
    EXPECT_EQ(study->Seed, 3u);
    ASSERT_NE(recorder, nullptr);
}

// The distance is optional; one typed must be millimetres above 0 and up to 10000, or the dialog
// says so without asking the check.
TEST(StartDialog, AViewingDistanceTypedIsTakenOrRefusedBeforeTheCheck) {
    const struct {
        const char* Typed;
        std::optional<double> Taken;
        bool Refused;
    } cases[] = {{"", std::nullopt, false}, {"573.5", 573.5, false}, {" 600 ", 600.0, false},
                 {"0", std::nullopt, true}, {"60 cm", std::nullopt, true}, {"10001", std::nullopt, true}};
    for (const auto& c : cases) {
        int checks = 0;
        const auto check = [&](const TStartChoice&) {
            ++checks;
            return std::string();
        };
        std::vector<std::function<void(QDialog&)>> steps = {[&](QDialog& d) {
            EXPECT_EQ(Field(d, "ViewingDistance")->text(), "450");  // as remembered
            Field(d, "Participant")->setText(QStringLiteral("P01"));
            Field(d, "ViewingDistance")->setText(QString::fromUtf8(c.Typed));
            Press(d, QDialogButtonBox::Ok);
        }};
        if (c.Refused) {
            steps.push_back([](QDialog& d) {
                EXPECT_TRUE(Problem(d)->text().contains(QStringLiteral("viewing distance"))) << Problem(d)->text().toStdString();
                Press(d, QDialogButtonBox::Cancel);
            });
        }
        TStartChoice initial{"", "", "/data/a.csv", TLanguage::English, "", std::nullopt};
        initial.ViewingDistanceMm = 450;
        const std::optional<TStartChoice> choice = Drive(initial, check, steps);
        EXPECT_EQ(choice.has_value(), !c.Refused) << c.Typed;
        EXPECT_EQ(checks, c.Refused ? 0 : 1) << c.Typed;
        if (choice) {
            EXPECT_EQ(choice->ViewingDistanceMm, c.Taken) << c.Typed;
        }
    }
}

// The button is there only when the program can calibrate, and shows what the calibration says.
TEST(StartDialog, CalibrateScreenRunsTheCalibrationAndShowsItsLine) {
    int calibrations = 0;
    const auto calibrate = [&] {
        ++calibrations;
        return std::string("screen S: 3.7850 px/mm from the card.");
    };
    Drive({}, [](const TStartChoice&) { return std::string(); },
          {[](QDialog& d) {
              EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("Calibrate")), nullptr);
              Press(d, QDialogButtonBox::Cancel);
          }});
    const std::optional<TStartChoice> choice =
        Drive({}, [](const TStartChoice&) { return std::string(); },
              {[](QDialog& d) {
                  auto* button = d.findChild<QPushButton*>(QStringLiteral("Calibrate"));
                  ASSERT_NE(button, nullptr);
                  button->click();
                  EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("Calibration"))->text(),
                            "screen S: 3.7850 px/mm from the card.");
                  EXPECT_TRUE(d.isVisible());
                  Press(d, QDialogButtonBox::Cancel);
              }},
              calibrate);
    EXPECT_EQ(calibrations, 1);
    EXPECT_FALSE(choice.has_value());
}

// Whether the whole of Field's text shows at once: the text does not scroll when the cursor
// goes from its start to its end.
bool ShowsWhole(QLineEdit& Field) {
    const auto cursor = [&Field] { return Field.inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    Field.home(false);
    const int start = cursor().center().x();
    Field.end(false);
    const int end = cursor().center().x();
    return end - start >= QFontMetrics(Field.font()).horizontalAdvance(Field.text()) - 1 &&
           cursor().right() <= Field.contentsRect().right();
}

// A desktop at 192 dpi doubles the font (its points become twice the pixels) and nothing else:
// the data file's and the study's paths must still show whole, at either size.
TEST(StartDialog, ThePathsShowWholeAtTheDesktopsFontSize) {
    const QFont before = QApplication::font();
    QFont doubled = before;
    doubled.setPointSizeF(before.pointSizeF() * 2);
    // Paths two fifths as wide as the screen in the larger font, whatever face the system has:
    // wider than the 360 pixels the fields once had, with room left for the labels and buttons.
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    std::string folder = "/home/lab/";
    while (QFontMetrics(doubled).horizontalAdvance(QString::fromStdString(folder + "trials.csv")) < screenWidth * 2 / 5)
        folder += "pilot/";
    for (const double scale : {1.0, 2.0}) {
        QApplication::setFont(scale == 1 ? before : doubled);
        const TStartChoice initial{"", "", folder + "trials.csv", TLanguage::English, folder + "pilot.study", std::nullopt};
        Drive(initial, [](const TStartChoice&) { return std::string(); },
              {[scale](QDialog& d) {
                  for (const char* name : {"DataFile", "Study"}) {
                      QLineEdit* field = Field(d, name);
                      EXPECT_TRUE(ShowsWhole(*field)) << name << " at " << scale << "x: " << field->width() << " px for "
                                                      << QFontMetrics(field->font()).horizontalAdvance(field->text());
                  }
                  // The dialog stays on the screen.
                  EXPECT_LE(d.frameGeometry().width(), d.screen()->availableGeometry().width());
                  Press(d, QDialogButtonBox::Cancel);
              }});
    }
    QApplication::setFont(before);
}

}  // namespace
