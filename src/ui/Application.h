#pragma once
// The application object: the exception reporter for everything that reaches the event
// loop, and the application's style sheet.

#include <QApplication>
#include <functional>

#include "app/GlobalUnit.h"

namespace quenza {

// Shows a report: a message box with the report's icon and title and one OK button.
void ShowExceptionReport(const TExceptionReport& report);

class TQuenzaApplication : public QApplication {
 public:
  TQuenzaApplication(int& argc, char** argv);

  // An exception thrown by an event handler is reported (through the presenter) and
  // the application goes on.
  bool notify(QObject* receiver, QEvent* event) override;

  // Replaces the message box (tests record the reports instead); null restores it.
  void SetReportPresenter(std::function<void(const TExceptionReport&)> presenter);

 private:
  std::function<void(const TExceptionReport&)> Presenter_;
};

// The style sheet data/quenza.qss: the installed copy, else the source tree's; empty
// when neither can be read.
QString LoadStyleSheet();

}  // namespace quenza
