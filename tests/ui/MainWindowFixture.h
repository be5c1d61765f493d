/*
 * Builds a fresh main window for each test, with every outside service pointed at a recording or
 * scripted member, so tests can read what the window showed, asked, opened or requested without
 * touching the desktop. SetUp applies the style sheet before opening, and TearDown closes the
 * window and then clears the style sheet. The helpers find named children, read and click the file
 * list through its model and viewport, and feed paths to the scripted add dialog. RunTo and
 * RunWithFileSizeLimit pump events until the window signals that a run has finished.
 */
#pragma once
// Fixture of the main window tests: a window of its own with recorded messages and
// scripted dialogs, helpers that click its buttons and rows, and generated clips.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QTest>
#include <QTreeView>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

#include "ConversionFixture.h"
#include "support/TestMedia.h"
#include "ui/Application.h"
#include "ui/UiTestSupport.h"
#include "ui/winMain.h"

namespace quenza::test {

namespace fs = std::filesystem;

// Returns the path MakeMedia gives for a short mp4 with H.264 video and AAC audio at the given
// length and size.
inline std::string SmallClip(double seconds, int width = 160, int height = 120) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.width = width;
  s.height = height;
  s.duration = seconds;
  return MakeMedia(s);
}

class ui_MainWindow : public ConversionFixture {
 protected:
  void SetUp() override {
    qApp->setStyleSheet(LoadStyleSheet());
    Open();
  }
  void TearDown() override {
    CloseWithoutQuestion();
    qApp->setStyleSheet(QString());
  }

  void Open() {
    TMainWindowServices services;
    services.Messages = &Messages;
    // One member both records messages and answers questions, so setting Messages.Answer decides
    // the exit question.
    services.Questions = &Messages;
    services.Dialogs = &Dialogs;
    services.Opener = &Opener;
    services.PowerOff = &PowerOff;
    services.Inhibitor = &Inhibitor;
    services.Notifier = &Notifier;
    Window = std::make_unique<TfrmMain>(services);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }
  void CloseWithoutQuestion() {
    if (!Window) return;
    // Answers the exit question yes so the close is not held back; the window is destroyed either
    // way.
    Messages.Answer = true;
    Window->close();
    Window.reset();
  }

  template <typename T>
  T* Child(const char* name) {
    T* w = Window->findChild<T*>(name);
    // A missing child records a failure that names it, but the test goes on.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QTreeView* List() { return Child<QTreeView>("lvFIles"); }
  int Rows() { return List()->model()->rowCount(); }
  QString Cell(int row, int column) { return List()->model()->index(row, column).data().toString(); }
  Qt::CheckState CheckState(int row) {
    return static_cast<Qt::CheckState>(List()->model()->index(row, 0).data(Qt::CheckStateRole).toInt());
  }
  QRect RowRect(int row) { return List()->visualRect(List()->model()->index(row, 0)); }
  void Click(const char* button) {
    QWidget* w = Child<QWidget>(button);
    ASSERT_TRUE(w->isEnabled()) << button;
    QTest::mouseClick(w, Qt::LeftButton);
  }
  // A click on the row's first column; at the drawn check box when box is true.
  void ClickRow(int row, bool box = false) {
    const QRect r = RowRect(row);
    // The offset of 8 lands on the drawn check box and 60 on the text, both at the row's vertical
    // centre; for a row starting at x 0, the click goes to 8 or 60.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, QPoint(r.x() + (box ? 8 : 60), r.center().y()));
  }
  int SelectedRow() {
    const QModelIndexList rows = List()->selectionModel()->selectedRows();
    // Returns -1 when nothing is selected, and otherwise only the first selected row.
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  // Copies of a clip under names of their own (the list refuses the same path twice).
  std::vector<QString> Copies(const std::string& clip, int count, const char* stem = "clip") {
    std::vector<QString> paths;
    for (int i = 0; i < count; ++i) {
      // Names run stem1.mp4, stem2.mp4 and so on; copying over an existing file lets repeated
      // calls with the same stem reuse it.
      const std::string p = Profile.Temp().File(std::string(stem) + std::to_string(i + 1) + ".mp4");
      fs::copy_file(clip, p, fs::copy_options::overwrite_existing);
      paths.push_back(QString::fromStdString(p));
    }
    return paths;
  }
  void AddThroughButton(const std::vector<QString>& paths) {
    // Cleared so paths scripted earlier are not handed over again.
    Dialogs.Files.clear();
    for (const QString& p : paths) Dialogs.Files << p;
    Click("btnAdd");
  }
  bool RunTo(const std::function<void()>& start) {
    bool finished = false;
    // Connected before start, so a run that ends inside start still sets the flag; the wait lasts
    // at most 120000 ms.
    auto c = QObject::connect(Window.get(), &TfrmMain::RunFinished, [&] { finished = true; });
    start();
    const bool ok = PumpUntil([&] { return finished; }, 120000);
    // The lambda captures the local flag by reference, so it must not outlive this call.
    QObject::disconnect(c);
    return ok;
  }
  // RunTo with files that may not grow past maxBytes meanwhile (the disk fills up:
  // writes beyond it fail rather than raise SIGXFSZ).
  bool RunWithFileSizeLimit(rlim_t maxBytes, const std::function<void()>& start) {
    rlimit saved{};
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0) {
      ADD_FAILURE() << "getrlimit";
      return false;
    }
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Only the soft limit changes; the hard limit stays as saved.
    tight.rlim_cur = maxBytes;
    bool ended = false;
    if (setrlimit(RLIMIT_FSIZE, &tight) == 0)
      ended = RunTo(start);
    else
      ADD_FAILURE() << "setrlimit";
    // The limit comes back before the handler, so no write in between can raise the signal.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    return ended;
  }
  std::string OutputFolder() { return Window->Settings().OutPutDir(); }

  TFreshProfile Profile;
  TRecordingPrompts Messages;
  TScriptedDialogs Dialogs;
  TRecordingOpener Opener;
  TRecordingPowerOff PowerOff;
  TRecordingInhibitor Inhibitor;
  TRecordingNotifier Notifier;
  std::unique_ptr<TfrmMain> Window;
};

}  // namespace quenza::test
