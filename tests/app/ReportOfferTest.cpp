// The report offered at the end of a study: the session's page found among the report's files,
// and the offer driven as the experimenter answers it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReportOffer.h"

namespace {

TEST(ReportOffer, TheSessionsPageIsFoundAmongTheReportsFiles) {
    const std::string out =
        "/d/pvelmar-3-P07-session-2.html\n/d/pvelmar-3-XP07-session-2.html\n/d/pvelmar-3-a-P07.html\n"
        "/d/pvelmar-3-P07.html\n/d/pvelmar-3-summary.csv\n";
    const struct {
        std::string Participant;
        std::optional<std::string> Session;
        std::string Page;
    } cases[] = {
        {"P07", "2", "/d/pvelmar-3-P07-session-2.html"},
        {"XP07", "2", "/d/pvelmar-3-XP07-session-2.html"},
        {"P07", std::nullopt, "/d/pvelmar-3-P07.html"},
        {"a-P07", std::nullopt, "/d/pvelmar-3-a-P07.html"},
        {"P08", "2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Participant);
        EXPECT_EQ(PageOfSession(out, c.Participant, c.Session), c.Page);
    }
    EXPECT_EQ(PageOfSession("/d/pvelmar-P07.html\n", "P07", std::nullopt), "/d/pvelmar-P07.html");
    EXPECT_EQ(PageOfSession("/d/pvelmar-x-P07.html\n", "P07", std::nullopt), "");
}

// Answers the message boxes that come up, one after the other, with Buttons in turn, and keeps
// their texts; stops with the last answer.
void Answer(std::vector<QMessageBox::StandardButton> Buttons, std::vector<std::string>& Texts) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    auto next = std::make_shared<size_t>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, Buttons, next, &Texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || *next >= Buttons.size()) return;
        QAbstractButton* button = box->button(Buttons[*next]);
        if (!button) return;
        Texts.push_back(box->text().toStdString());
        ++*next;
        if (*next == Buttons.size()) poll->deleteLater();
        button->click();
    });
    poll->start();
}

TEST(ReportOffer, YesMakesTheReportAndOpensThePageNoDoesNeither) {
    std::vector<std::string> made, opened, texts;
    const auto make = [&](const std::string& File) {
        made.push_back(File);
        return TReportMade{true, "/d/pvelmar-P07-session-1.html\n/d/pvelmar-summary.csv\n", ""};
    };
    const auto open = [&](const std::string& Page) { opened.push_back(Page); };
    Answer({QMessageBox::No}, texts);
    OfferReport("/d/trials.csv", "P07", "1", make, open);
    EXPECT_TRUE(made.empty());
    Answer({QMessageBox::Yes}, texts);
    OfferReport("/d/trials.csv", "P07", "1", make, open);
    EXPECT_EQ(made, std::vector<std::string>{"/d/trials.csv"});
    EXPECT_EQ(opened, std::vector<std::string>{"/d/pvelmar-P07-session-1.html"});
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find("/d/trials.csv"), std::string::npos);
}

TEST(ReportOffer, AReportThatCannotBeMadeSaysWhyAndOpensNothing) {
    std::vector<std::string> opened, texts;
    Answer({QMessageBox::Yes, QMessageBox::Ok}, texts);
    OfferReport(
        "/d/trials.csv", "P07", std::nullopt,
        [](const std::string&) { return TReportMade{false, "", "PVelmar report: trials.csv:4: the row has 3 fields\n"}; },
        [&](const std::string& Page) { opened.push_back(Page); });
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find("trials.csv:4: the row has 3 fields"), std::string::npos) << texts[1];
}

}  // namespace
