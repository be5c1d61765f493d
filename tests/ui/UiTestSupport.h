#pragma once
// Helpers of the widget tests: waiting while the event loop runs, and pictures of
// windows saved for a look (into the build tree's ui-shots folder).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QDir>
#include <QImage>
#include <QString>
#include <QThread>
#include <QWidget>
#include <functional>

namespace quenza::test {

// Runs the event loop until done() is true or the time is up; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Runs the event loop for a while.
inline void PumpFor(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// Runs open(), which shows a modal window and returns when it has closed, with user()
// acting on that window once it is the active modal window; a dialog the actions left
// open is rejected afterwards. False when no modal window appeared within the time.
inline bool WithModal(const std::function<void()>& open, const std::function<void(QWidget&)>& user,
                      int timeoutMs = 20000) {
  bool seen = false;
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, [&] {
    QPointer<QWidget> window;
    PumpUntil([&] { return (window = QApplication::activeModalWidget()) != nullptr; }, timeoutMs);
    if (!window) return;
    seen = true;
    user(*window);
    if (auto* dialog = qobject_cast<QDialog*>(window.data()); dialog && dialog->isVisible()) dialog->reject();
  });
  start.start(0);
  open();
  start.stop();
  return seen;
}

// The widget as drawn, saved as <name>.png in the shots folder.
inline QImage Shoot(QWidget& widget, const QString& name) {
  QImage picture = widget.grab().toImage();
  QDir().mkpath(QStringLiteral(QUENZA_UI_SHOTS));
  picture.save(QStringLiteral(QUENZA_UI_SHOTS) + "/" + name + ".png");
  return picture;
}

}  // namespace quenza::test

#include <QStringList>
#include <QUrl>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/RecordingMessages.h"
#include "support/TempFolder.h"
#include "ui/QtServices.h"
#include "ui/desktop/DesktopNotifier.h"
#include "ui/desktop/PowerOff.h"
#include "ui/desktop/SleepInhibitor.h"

namespace quenza::test {

// Messages and Yes/No questions: recorded, questions answered with Answer.
class TRecordingPrompts : public TRecordingMessages, public TQuestionService {
 public:
  bool AskYesNo(const std::string& title, const std::string& text) override {
    Questions.push_back(title + ": " + text);
    return Answer;
  }
  // The messages as "title: text".
  std::vector<std::string> Shown() const {
    std::vector<std::string> lines;
    for (const TRecordedMessage& m : Messages) lines.push_back(m.Title + ": " + m.Text);
    return lines;
  }
  bool Answer = true;
  std::vector<std::string> Questions;
};

class TScriptedDialogs : public TFileDialogs {
 public:
  QStringList GetOpenFileNames(QWidget*, const QString&, const QString& filter) override {
    ++Opened;
    LastFilter = filter;
    return Files;
  }
  QString GetExistingDirectory(QWidget*, const QString&, const QString&) override { return Folder; }
  QStringList Files;
  QString Folder;
  QString LastFilter;
  int Opened = 0;
};

class TRecordingOpener : public TUrlOpener {
 public:
  bool OpenUrl(const std::string& address) override {
    Opened.push_back(address);
    return true;
  }
  std::vector<std::string> Opened;
};

// Counts the requests instead of powering anything off.
class TRecordingPowerOff : public TPowerOffService {
 public:
  void ShutDown() override { ++Requests; }
  int Requests = 0;
};

// Hands out locks that count their release instead of asking logind.
class TRecordingInhibitor : public TSleepInhibitor {
 public:
  std::unique_ptr<TInhibitorLock> Inhibit(const std::string& why) override {
    Reasons.push_back(why);
    return std::make_unique<TLock>(*this);
  }
  int Holding() const { return static_cast<int>(Reasons.size()) - Released; }
  std::vector<std::string> Reasons;  // one per inhibitor asked for
  int Released = 0;

 private:
  class TLock : public TInhibitorLock {
   public:
    explicit TLock(TRecordingInhibitor& owner) : Owner_(owner) {}
    ~TLock() override { ++Owner_.Released; }
    bool Held() const override { return true; }

   private:
    TRecordingInhibitor& Owner_;
  };
};

// Keeps the notifications instead of showing them.
class TRecordingNotifier : public TDesktopNotifier {
 public:
  void Notify(const TNotification& note) override { Notes.push_back(note); }
  std::vector<TNotification> Notes;
};

// A home and settings folder of the test's own: the settings file, the saved file list
// and the default output folder live there.
class TFreshProfile {
 public:
  TFreshProfile() : Temp_("quenza-ui-home") {
    setenv("HOME", Temp_.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Temp_.File("config").c_str(), 1);
    setenv("XDG_STATE_HOME", Temp_.File("state").c_str(), 1);
  }
  const TTempFolder& Temp() const { return Temp_; }
  std::string Home() const { return Temp_.Path(); }

 private:
  TTempFolder Temp_;
};

}  // namespace quenza::test

namespace quenza::test {

// A window's control found by its object name (the windows keep their controls
// private); fails the test when there is none.
template <typename T>
T* Part(const QObject& window, const char* name) {
  T* part = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(part, nullptr) << "no control named " << name;
  return part;
}

}  // namespace quenza::test
