// The Qt layer's services: message boxes as the user sees them, and the exception
// reporter of the application object.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "engine/FFmpegException.h"
#include "ui/Application.h"
#include "ui/QtServices.h"
#include "ui/UiTestSupport.h"

namespace quenza::test {
namespace {

struct TSeenBox {
  QString Title, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QStringList Buttons;
};

// Runs action, which opens a modal message box; the box is read and answered with the
// button whose text is answer.
TSeenBox AnswerBox(const std::function<void()>& action, const QString& answer) {
  TSeenBox seen;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    timer.stop();
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    for (QAbstractButton* b : box->buttons()) {
      seen.Buttons << b->text().remove('&');
      if (b->text().remove('&') == answer) b->click();
    }
  });
  timer.start();
  action();
  return seen;
}

TEST(ui_Services, MessageBoxesHaveTheirTitlesIconsAndButtons) {
  TQtMessageService service;
  TSeenBox box = AnswerBox([&] { service.ShowMessage("Warning", "Please select a file by clicking the check box!"); }, "OK");
  EXPECT_EQ(box.Title, "Warning");
  EXPECT_EQ(box.Text, "Please select a file by clicking the check box!");
  EXPECT_EQ(box.Icon, QMessageBox::Warning);
  EXPECT_EQ(box.Buttons, QStringList({"OK"}));

  bool answer = false;
  box = AnswerBox([&] { answer = service.AskYesNo("Warning", "Do you really want to exit?"); }, "Yes");
  EXPECT_TRUE(answer);
  EXPECT_EQ(box.Icon, QMessageBox::Question);
  EXPECT_EQ(box.Buttons.size(), 2);
  box = AnswerBox([&] { answer = service.AskYesNo("Warning", "Do you really want to exit?"); }, "No");
  EXPECT_FALSE(answer);
}

// An object whose posted events raise what it is given. (A mouse press that raises is
// reported the same way, but Qt does not free its copy of the event point when a handler
// raises through its mouse delivery, so the leak checker would object to the test.)
class TThrowingObject : public QObject {
 public:
  std::function<void()> Raise;
  int Handled = 0;

 protected:
  void customEvent(QEvent*) override {
    ++Handled;
    if (Raise) Raise();
  }
};

void Post(TThrowingObject& target) {
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::sendPostedEvents(&target, QEvent::User);
}

// Exceptions from event handlers are reported with the full-stop rule, the warning
// icon for engine errors and the error icon for others; the application goes on.
TEST(ui_Services, ExceptionReporter) {
  auto* app = static_cast<TQuenzaApplication*>(QApplication::instance());
  std::vector<TExceptionReport> reports;
  app->SetReportPresenter([&](const TExceptionReport& r) { reports.push_back(r); });
  TThrowingObject target;

  struct Case {
    std::function<void()> raise;
    TExceptionReport::TIcon icon;
    std::string text;
  };
  const Case cases[] = {
      {[] { throw FFmpegException("Cannot open output file"); }, TExceptionReport::TIcon::Warning, "Cannot open output file."},
      {[] { throw std::runtime_error("Bad value!"); }, TExceptionReport::TIcon::Error, "Bad value!"},
      {[] { throw std::runtime_error("Ends with a stop."); }, TExceptionReport::TIcon::Error, "Ends with a stop."},
      {[] { throw std::runtime_error("path /tmp/x"); }, TExceptionReport::TIcon::Error, "path /tmp/x."},
      {[] { throw std::runtime_error(""); }, TExceptionReport::TIcon::Error, ""},
      {[] { throw 42; }, TExceptionReport::TIcon::Error, "Unknown exception."},
  };
  for (const Case& c : cases) {
    target.Raise = c.raise;
    Post(target);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().Text, c.text);
    EXPECT_EQ(reports.back().Icon, c.icon) << c.text;
    EXPECT_EQ(reports.back().Title, QApplication::applicationDisplayName().toStdString());
  }
  EXPECT_EQ(reports.size(), std::size(cases));
  target.Raise = nullptr;
  Post(target);
  EXPECT_EQ(target.Handled, static_cast<int>(std::size(cases)) + 1);
  EXPECT_EQ(reports.size(), std::size(cases));

  // Without a presenter the report is a message box with the same icon.
  app->SetReportPresenter(nullptr);
  target.Raise = [] { throw FFmpegException("Engine trouble"); };
  TSeenBox box = AnswerBox([&] { Post(target); }, "OK");
  EXPECT_EQ(box.Icon, QMessageBox::Warning);
  EXPECT_EQ(box.Text, "Engine trouble.");
  target.Raise = [] { throw std::logic_error("Plain trouble"); };
  box = AnswerBox([&] { Post(target); }, "OK");
  EXPECT_EQ(box.Icon, QMessageBox::Critical);
  EXPECT_EQ(box.Title, QApplication::applicationDisplayName());
}

}  // namespace
}  // namespace quenza::test
