#include "DataFileChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

std::string ChooseAnotherDataFile(const std::string& Current) {
    // Over the active window, the full-screen trial window among them, so that it is not hidden
    // behind it. A data file is appended to, never replaced: choosing an existing one is not
    // overwriting.
    const QString path = QFileDialog::getSaveFileName(
        QApplication::activeWindow(), QStringLiteral("Another data file"),
        QFileInfo(QString::fromStdString(Current)).absolutePath(), QStringLiteral("CSV files (*.csv);;All files (*)"),
        nullptr, QFileDialog::DontConfirmOverwrite);
    return path.toStdString();
}
