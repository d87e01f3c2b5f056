/*
 * Asks Qt for the writable documents location, as a standard string.
 */
#include "DocumentsFolder.h"

#include <QStandardPaths>

std::string DocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}
