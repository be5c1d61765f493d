#pragma once
// What the window tests share: recording stand-ins for the message boxes, the file
// dialogs and the address opener; a fresh settings folder per test; waiting helpers.

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "ui/QtServices.h"

namespace quenza::test {

class TRecordingMessages : public TMessageService, public TQuestionService {
 public:
  void ShowMessage(const std::string& title, const std::string& text) override {
    Messages.push_back(title + ": " + text);
  }
  bool AskYesNo(const std::string& title, const std::string& text) override {
    Questions.push_back(title + ": " + text);
    if (OnQuestion) OnQuestion();
    return Answer;
  }
  bool Answer = true;
  std::function<void()> OnQuestion;
  std::vector<std::string> Messages;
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
  bool OpenUrl(const QUrl& url) override {
    Opened.push_back(url);
    return true;
  }
  std::vector<QUrl> Opened;
};

// A home and settings folder of the test's own: the settings file and the default
// output folder live there.
class TFreshProfile {
 public:
  TFreshProfile() : Temp_("quenza-ui") {
    setenv("HOME", Temp_.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Temp_.File("config").c_str(), 1);
  }
  const TTempFolder& Temp() const { return Temp_; }
  std::string Home() const { return Temp_.Path(); }
  std::string SettingsFile() const { return Temp_.File("config") + "/quenza/quenzarevovizozozozirizi.ini"; }

 private:
  TTempFolder Temp_;
};

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 120000) {
  return QTest::qWaitFor(done, timeoutMs);
}

}  // namespace quenza::test
