/*
 * Opens addresses with the desktop's default handlers. A folder becomes an encoded file URL and
 * goes through the overridable OpenUrl, so a test replacement also sees folder opens.
 */
#include "app/UrlOpener.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace quenza {

bool TUrlOpener::OpenFolder(const std::string& folder) {
  return OpenUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder))).toEncoded().toStdString());
}

bool TDesktopUrlOpener::OpenUrl(const std::string& address) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace quenza
