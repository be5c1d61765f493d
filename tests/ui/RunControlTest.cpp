// Controlling a run from the windows, with real conversions: Cancel and Skip in the
// progress window, the run's times, each row's result, "Retry Failed", and the
// after-conversion options acting when the run ends (not when its last file does, and
// not when the user stopped it). Outputs are written under a temporary name and take
// their final name only when they converted.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "MainWindowFixture.h"
#include "app/OutputFiles.h"
#include "ui/dialogs/WinProgress.h"

namespace quenza::test {
namespace {

using ui_RunControl = ui_MainWindow;

// Calls act(progress window) once, on the first turn of the event loop where ready()
// holds while the progress window shows the run.
class TUserInRun {
 public:
  TUserInRun(TfrmMain& window, std::function<bool()> ready, std::function<void(TfrmProgress&)> act)
      : Window_(window), Ready_(std::move(ready)), Act_(std::move(act)) {
    QObject::connect(&Timer_, &QTimer::timeout, [this] {
      TfrmProgress* progress = Window_.ProgressWindow();
      if (Done_ || !progress || !progress->isVisible() || !Ready_()) return;
      Done_ = true;
      Timer_.stop();
      Act_(*progress);
    });
    Timer_.start(20);
  }
  bool Done() const { return Done_; }

 private:
  TfrmMain& Window_;
  std::function<bool()> Ready_;
  std::function<void(TfrmProgress&)> Act_;
  QTimer Timer_;
  bool Done_ = false;
};

bool IsClock(const QString& text) { return QRegularExpression("^\\d+:\\d\\d:\\d\\d$").match(text).hasMatch(); }

// Cancel in the middle of the second file: the first stays whole under its final name;
// the second leaves nothing, neither its final name nor its temporary. The user stopped
// the run, which did not end: neither after-conversion option acts.
TEST_F(ui_RunControl, CancelInTheMiddleOfAFileLeavesNothingUnderItsName) {
  const auto shortClip = Copies(SmallClip(1.0), 1, "short");
  const auto longClip = Copies(SmallClip(30.0, 320, 240), 1, "long");
  AddThroughButton({shortClip[0], longClip[0]});
  std::string stopped;
  TUserInRun user(
      *Window, [&] { return Cell(0, 4) == "100%" && !Cell(1, 4).isEmpty(); },
      [&](TfrmProgress& progress) {
        stopped = Window->Files().Entry(1)->DestFile;
        EXPECT_EQ(Window->Files().Partial(1), PartialOutputName(stopped));
        EXPECT_TRUE(fs::exists(PartialOutputName(stopped)));
        EXPECT_FALSE(fs::exists(stopped)) << "a final name while its file converts";
        EXPECT_TRUE(IsClock(Part<QLabel>(progress, "lblElapsed")->text()));
        QTest::mouseClick(Part<QCheckBox>(progress, "ckShutDown"), Qt::LeftButton);
        QTest::mouseClick(Part<QPushButton>(progress, "btnCancel"), Qt::LeftButton);
      });
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  ASSERT_TRUE(user.Done()) << "the run ended before the user cancelled it";
  const std::string finished = Window->Files().Entry(0)->DestFile;
  EXPECT_NEAR(static_cast<double>(ReadMediaInfo(finished).durationUs) / 1e6, 1.0, 0.2);
  EXPECT_FALSE(fs::exists(stopped));
  EXPECT_FALSE(fs::exists(PartialOutputName(stopped)));
  EXPECT_FALSE(fs::exists(PartialOutputName(finished)));
  EXPECT_EQ(Window->Files().State(0), TRowState::Done);
  EXPECT_EQ(Window->Files().State(1), TRowState::Stopped);
  EXPECT_EQ(Window->Files().Partial(1), "");
  EXPECT_NE(Cell(1, 4), "100%");
  EXPECT_EQ(PowerOff.Requests, 0);
  EXPECT_TRUE(Opener.Opened.empty());
}

// Skip during the second of three files: it stops and counts as stopped, the run goes on
// with the third and ends by itself, so the computer is shut down as asked.
TEST_F(ui_RunControl, SkipStopsTheFileAndTheRunGoesOn) {
  const auto shortClips = Copies(SmallClip(1.0), 2, "short");
  const auto longClip = Copies(SmallClip(30.0, 320, 240), 1, "long");
  AddThroughButton({shortClips[0], longClip[0], shortClips[1]});
  QString percentAtSkip;
  TUserInRun user(
      *Window, [&] { return Cell(0, 4) == "100%" && !Cell(1, 4).isEmpty(); },
      [&](TfrmProgress& progress) {
        QTest::mouseClick(Part<QCheckBox>(progress, "ckShutDown"), Qt::LeftButton);
        Shoot(progress, "progress-window");
        percentAtSkip = Cell(1, 4);
        QTest::mouseClick(Part<QPushButton>(progress, "btnSkip"), Qt::LeftButton);
      });
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  ASSERT_TRUE(user.Done());
  const TFileListModel& files = Window->Files();
  EXPECT_EQ(files.State(0), TRowState::Done);
  EXPECT_EQ(files.State(1), TRowState::Stopped);
  EXPECT_EQ(files.State(2), TRowState::Done);
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_NE(Cell(1, 4), "100%");
  EXPECT_EQ(Cell(2, 4), "100%");
  EXPECT_FALSE(fs::exists(files.Entry(1)->DestFile));
  EXPECT_FALSE(fs::exists(PartialOutputName(files.Entry(1)->DestFile)));
  for (int row : {0, 2})
    EXPECT_NEAR(static_cast<double>(ReadMediaInfo(files.Entry(row)->DestFile).durationUs) / 1e6, 1.0, 0.2);
  EXPECT_EQ(PowerOff.Requests, 1);
  EXPECT_EQ(Opener.Opened, (std::vector<std::string>{"file://" + OutputFolder()}));
  EXPECT_TRUE(Messages.Shown().empty());
}

// The last file fails (the disk fills up under it): the run still ends, so the output
// folder opens and the computer shuts down as asked; the row keeps the reason. "Retry
// Failed", the last item of the list's context menu, then converts only that row.
TEST_F(ui_RunControl, AFailedLastFileEndsTheRunAndIsRetried) {
  const auto small = Copies(SmallClip(1.0), 1, "small");
  const auto large = Copies(SmallClip(8.0, 640, 480), 1, "large");
  AddThroughButton({small[0], large[0]});
  TUserInRun user(
      *Window, [] { return true; },
      [&](TfrmProgress& progress) { QTest::mouseClick(Part<QCheckBox>(progress, "ckShutDown"), Qt::LeftButton); });
  // The small output fits in 300 kB, the large one does not.
  ASSERT_TRUE(RunWithFileSizeLimit(300 * 1024, [&] { Click("btnStart"); }));
  TFileListModel& files = Window->Files();
  EXPECT_EQ(files.State(0), TRowState::Done);
  ASSERT_EQ(files.State(1), TRowState::Failed);
  EXPECT_FALSE(files.Reason(1).empty());
  EXPECT_NE(Window->LogText().toStdString().find(files.Reason(1)), std::string::npos);
  const std::string failed = files.Entry(1)->DestFile;
  EXPECT_FALSE(fs::exists(failed));
  EXPECT_FALSE(fs::exists(PartialOutputName(failed)));
  EXPECT_EQ(PowerOff.Requests, 1);
  EXPECT_EQ(Opener.Opened.size(), 1u);

  // The list's context menu, as a right click opens it.
  QMenu* menu = Child<QMenu>("suiPopupMenuEdit");
  const QPoint at = RowRect(0).center();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, List()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(List()->viewport(), &rightClick);
  ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }, 5000));
  QAction* retry = menu->actions().last();
  EXPECT_EQ(retry->text(), "Retry Failed");
  ASSERT_TRUE(retry->isEnabled());
  ASSERT_TRUE(RunTo([&] { QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(retry).center()); }));
  EXPECT_EQ(CheckState(0), Qt::Unchecked);
  EXPECT_EQ(CheckState(1), Qt::Checked);
  EXPECT_EQ(Window->TaskMap(), (std::vector<int>{1}));
  EXPECT_EQ(files.State(1), TRowState::Done);
  EXPECT_EQ(files.Reason(1), "");
  EXPECT_NEAR(static_cast<double>(ReadMediaInfo(files.Entry(1)->DestFile).durationUs) / 1e6, 8.0, 0.3);
  emit menu->aboutToShow();
  EXPECT_FALSE(retry->isEnabled()) << "no failed row is left";
}

}  // namespace
}  // namespace quenza::test
