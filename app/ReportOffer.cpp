#include "ReportOffer.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "MakeReport.h"

void OfferReport(const std::string& DataFile, const std::string& Participant, const std::optional<std::string>& Session,
                 const std::string& Version, const std::function<void(const std::string& Page)>& Open) {
    const QString question = QStringLiteral("The study has ended and every trial is in %1.\n\nOpen the report?")
                                 .arg(QString::fromStdString(DataFile));
    if (QMessageBox::question(nullptr, QStringLiteral("PVelmar"), question) != QMessageBox::Yes) return;
    const TReport report = MakeReport({DataFile}, std::nullopt, Version);
    const std::string page = report.PageOf(Participant, Session);
    if (page.empty()) {
        const std::string why = report.Error.empty() ? "the report named no page for this session" : report.Error;
        QMessageBox::warning(nullptr, QStringLiteral("PVelmar"),
                             QStringLiteral("The report could not be made:\n%1").arg(QString::fromStdString(why)));
        return;
    }
    Open(page);
}

void OpenInBrowser(const std::string& Page) { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(Page))); }
