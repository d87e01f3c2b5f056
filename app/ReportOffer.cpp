#include "ReportOffer.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include <sstream>

#include "OutputNames.h"

std::string PageOfSession(const std::string& ReportOutput, const std::string& Participant,
                          const std::optional<std::string>& Session) {
    const std::string tail = PageStem(Participant, Session.value_or("NA")) + ".html";
    std::istringstream lines(ReportOutput);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(line.find_last_of('/') + 1);
        if (name == "pvelmar-" + tail) return line;
        // A numbered set: pvelmar-N-<stem>.html.
        if (name.starts_with("pvelmar-") && name.ends_with("-" + tail)) {
            const std::string number = name.substr(8, name.size() - 8 - tail.size() - 1);
            if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) return line;
        }
    }
    return {};
}

void OfferReport(const std::string& DataFile, const std::string& Participant, const std::optional<std::string>& Session,
                 const std::function<TReportMade(const std::string& DataFile)>& Make,
                 const std::function<void(const std::string& Page)>& Open) {
    const QString question = QStringLiteral("The study has ended and every trial is in %1.\n\nOpen the report?")
                                 .arg(QString::fromStdString(DataFile));
    if (QMessageBox::question(nullptr, QStringLiteral("PVelmar"), question) != QMessageBox::Yes) return;
    const TReportMade made = Make(DataFile);
    const std::string page = made.Ok ? PageOfSession(made.Out, Participant, Session) : std::string();
    if (page.empty()) {
        const std::string why = made.Err.empty() ? "the report named no page for this session" : made.Err;
        QMessageBox::warning(nullptr, QStringLiteral("PVelmar"),
                             QStringLiteral("The report could not be made:\n%1").arg(QString::fromStdString(why)));
        return;
    }
    Open(page);
}

TReportMade MakeReport(const std::string& ProgramPath, const std::string& DataFile) {
    QProcess report;
    report.start(QString::fromStdString(ProgramPath), {QStringLiteral("report"), QString::fromStdString(DataFile)});
    TReportMade made;
    if (!report.waitForFinished(-1)) {
        made.Err = report.errorString().toStdString();
        return made;
    }
    made.Out = report.readAllStandardOutput().toStdString();
    made.Err = report.readAllStandardError().toStdString();
    made.Ok = report.exitStatus() == QProcess::NormalExit && report.exitCode() == 0;
    return made;
}

void OpenInBrowser(const std::string& Page) { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(Page))); }
