#include "ReportOffer.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include <exception>

#include "MakeReport.h"

void OfferReport(const std::string& DataFile, const std::string& Participant, const std::optional<std::string>& Session,
                 const std::string& Version, const std::function<void(const std::string& Page)>& Open) {
    const QString question = QStringLiteral("The study has ended and every trial is in %1.\n\nOpen the report?")
                                 .arg(QString::fromStdString(DataFile));
    if (QMessageBox::question(nullptr, QStringLiteral("PVelmar"), question) != QMessageBox::Yes) return;
    // The trials are safe in the data file by now: a report that cannot be made, even for want
    // of memory, is told in the box and must not take the program down with it.
    std::string page, why;
    try {
        const TReport report = MakeReport({DataFile}, std::nullopt, Version);
        page = report.PageOf(Participant, Session);
        why = report.Error.empty() ? "the report named no page for this session" : report.Error;
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (page.empty()) {
        QMessageBox::warning(nullptr, QStringLiteral("PVelmar"),
                             QStringLiteral("The report could not be made:\n%1").arg(QString::fromStdString(why)));
        return;
    }
    Open(page);
}

void OpenInBrowser(const std::string& Page) { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(Page))); }
