// The experimenter's start dialog, driven as the experimenter drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "StartDialog.h"

namespace {

// Runs Steps one after another on the dialog while AskStart has it up, each once it is there.
std::optional<TStartChoice> Drive(const TStartChoice& Initial,
                                  const std::function<std::string(const TStartChoice&)>& Check,
                                  std::vector<std::function<void(QDialog&)>> Steps) {
    size_t next = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || next >= Steps.size()) return;
        Steps[next++](*dialog);
    });
    poll.start();
    std::optional<TStartChoice> result = AskStart(Initial, Check);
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
        {"P01 of the last run", "2", "/data/study.csv", TLanguage::English}, check,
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
        Drive({"", "", "/data/study.csv", TLanguage::Japanese}, [&](const TStartChoice&) { return ++checks, std::string(); },
              {[](QDialog& d) {
                  Field(d, "Participant")->setText(QStringLiteral("P01"));
                  Press(d, QDialogButtonBox::Cancel);
              }});
    EXPECT_FALSE(choice);
    EXPECT_EQ(checks, 0);
}

}  // namespace
