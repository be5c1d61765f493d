/*
 * When an exception escapes an event handler, notify turns it into a report and gives it to the
 * presenter if one is set, otherwise to a modal message box. The file also reads the style sheet.
 */
#include "ui/Application.h"

#include <QFile>
#include <QMessageBox>

namespace quenza {

void ShowExceptionReport(const TExceptionReport& report) {
  const auto icon = report.Icon == TExceptionReport::TIcon::Warning ? QMessageBox::Warning : QMessageBox::Critical;
  QMessageBox box(icon, QString::fromStdString(report.Title), QString::fromStdString(report.Text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

TQuenzaApplication::TQuenzaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQuenzaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const TExceptionReport report =
        MakeExceptionReport(std::current_exception(), applicationDisplayName().toStdString());
    if (Presenter_)
      Presenter_(report);
    else
      ShowExceptionReport(report);
  }
  // This is reached only after an exception, and the event then counts as not handled.
  return false;
}

void TQuenzaApplication::SetReportPresenter(std::function<void(const TExceptionReport&)> presenter) {
  Presenter_ = std::move(presenter);
}

QString LoadStyleSheet() {
  QFile file(QString::fromStdString(FindInstalledDataFile("quenza.qss")));
  // A missing or unreadable file gives an empty style sheet.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace quenza
