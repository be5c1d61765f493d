// The progress window driving real conversions of generated clips, with the main
// window's part (progress texts, the preview frame, the terminate events) played by a
// small owner as the main window plays it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ProgressRun.h"
#include "app/ProgressTexts.h"
#include "app/Snapshot.h"
#include "media/FFmpegVCL.h"
#include "support/RecordingMessages.h"
#include "ui/ConversionFixture.h"
#include "ui/widgets/PictureBox.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/WinProgress.h"

namespace quenza::test {
namespace {

namespace fs = std::filesystem;

// The main window's side of a run.
class TRunOwner {
 public:
  // Members are built in declaration order, and that order suits this list. The converter comes
  // first, then Run on it, Messages before the store and rules that use it, and Window last, built
  // with Run and Writer.
  explicit TRunOwner(const std::string& folder)
      : Store(folder + "/settings.ini"),
        Rules(Store, Messages, folder + "/default", folder + "/user"),
        Writer(Store, Rules, Messages),
        Window(Run, Writer) {
    // Snapshots go to snaps under the given folder. The folder is not created here, which lets the
    // snapshot test see it missing before any picture.
    Store.SetSnapOutPutDir(folder + "/snaps");
    Converter.SetPreview(true);
    Converter.SetPreviewBitmap(true);
    Converter.SetProgressInterval(100);
    Converter.OnPreviewBitmap = [this](TCustomFFmpegVCL*, const TPreviewInfo& info) { Run.KeepPreview(info); };
    // Each report is turned into the window's texts with the task count and the task's source,
    // shown, and its percent copied into Rows. Sources and Rows are indexed by TaskIndex, so they
    // must grow in step with AddTask, as Add does.
    Converter.OnProgress = [this](TCustomFFmpegVCL*, PProgressInfo info) {
      const TProgressTexts texts =
          MakeProgressTexts(*info, static_cast<int>(Sources.size()), Sources[info->TaskIndex]);
      Window.ShowProgress(texts);
      Rows[info->TaskIndex] = std::to_string(texts.Percent) + "%";
      if (OnProgress) OnProgress(*info);
    };
    // Delivered on another thread; the work is done on the main thread.
    Converter.OnTerminate = [this](TCustomFFmpegVCL*, const TTerminateInfo& info) {
      QMetaObject::invokeMethod(&Window, [this, info] { Terminated(info); }, Qt::QueuedConnection);
    };
  }
  ~TRunOwner() {
    // Stops every task and clears them when nothing is working or all are done. It then pumps
    // events for 50 ms, so calls queued on Window still run while the owner is alive.
    Converter.StopTasks(true);
    if (!Converter.Working() || Converter.AllDone()) Converter.ClearTasks();  // delivers what is pending
    PumpFor(50);
  }

  void Add(const std::string& source, const std::string& output, bool realTime) {
    TInputOptions in = RealTimeInput();
    TOutputOptions out = Mpeg4Output();
    // Real-time tasks get RealTimeInput options, others none; the source and an empty row are
    // recorded only once the task and its output are accepted.
    const int task = Converter.AddTask(source, realTime ? &in : nullptr);
    ASSERT_GE(task, 0) << Converter.LastError();
    ASSERT_TRUE(Converter.SetOutputFile(task, output, &out)) << Converter.LastError();
    Sources.push_back(source);
    Rows.emplace_back();
  }
  // A new run: the tasks of the last one are cleared (after the window has closed).
  void Clear() {
    Converter.ClearTasks();
    Sources.clear();
    Rows.clear();
    Terminations.clear();
    // FinalSeen is reset so a test can wait for the next run's end, and the kept preview is
    // dropped so the picture starts empty.
    FinalSeen = false;
    Run.ClearPreview();
  }
  bool PictureShown() const {
    // A picture counts as shown when the centre of the preview box differs from the background
    // colour.
    return Part<TPictureBox>(Window, "imgPreview")->Picture().pixelColor(TfrmProgress::kPictureWidth / 2, TfrmProgress::kPictureHeight / 2) !=
           TfrmProgress::PictureBackground();
  }

  TFFmpegVCL Converter;
  TConverterRun Run{Converter};
  TRecordingMessages Messages;
  TSettingsStore Store;
  TFolderRules Rules;
  TSnapshotWriter Writer;
  TfrmProgress Window;
  std::vector<std::string> Sources;
  std::vector<std::string> Rows;  // the list's "Progress" column
  std::vector<TTerminateInfo> Terminations;
  bool FinalSeen = false;
  std::function<void(const TProgressInfo&)> OnProgress;

 private:
  void Terminated(const TTerminateInfo& info) {
    // A negative TaskIndex is the end of the run and closes the window. Per-task ends are kept in
    // order, and only a finished one sets its row to 100% and calls ShowFileDone.
    if (info.TaskIndex < 0) {
      FinalSeen = true;
      Window.close();
      return;
    }
    Terminations.push_back(info);
    if (info.Finished) {
      Rows[info.TaskIndex] = "100%";
      Window.ShowFileDone();
    }
  }
};

class ProgressWindow : public ConversionFixture {};

TEST_F(ProgressWindow, ShowsTheRunAndPausesIt) {
  // The long folder name makes the source path long enough that the file label shows it shortened.
  const std::string longFolder = File("a-folder-with-a-rather-long-name-for-the-file-label");
  fs::create_directories(longFolder);
  const std::string source = longFolder + "/clip.mp4";
  fs::copy_file(Clip(2.0), source);
  TRunOwner owner(temp_.Path());
  TfrmProgress& win = owner.Window;
  EXPECT_EQ(win.windowTitle(), "Progress");
  EXPECT_EQ(win.size(), QSize(420, 460));
  EXPECT_FALSE(Part<QCheckBox>(win, "ckShutDown")->isChecked());
  EXPECT_EQ(Part<QToolButton>(win, "imgbtnSnap")->toolTip(), "Save snapshot picture");
  owner.Add(source, File("one.avi"), true);
  owner.Add(Clip(0.5), File("two.avi"), false);

  win.open();
  // Waits for a drawn frame while the first of the two tasks is being reported.
  ASSERT_TRUE(PumpUntil([&] { return owner.PictureShown() && Part<QLabel>(win, "lblProgress")->text() == "[1/2]"; }));
  const QRegularExpression seconds("^\\d+ Second$"), kb("^\\d+ kb$");
  EXPECT_TRUE(seconds.match(Part<QLabel>(win, "lblTime")->text()).hasMatch()) << Part<QLabel>(win, "lblTime")->text().toStdString();
  EXPECT_TRUE(seconds.match(Part<QLabel>(win, "lblLength")->text()).hasMatch()) << Part<QLabel>(win, "lblLength")->text().toStdString();
  EXPECT_TRUE(kb.match(Part<QLabel>(win, "lblSize")->text()).hasMatch()) << Part<QLabel>(win, "lblSize")->text().toStdString();
  EXPECT_EQ(Part<QLabel>(win, "lblOutput")->text().toStdString(), ShortenSourcePath(source));
  EXPECT_LT(Part<QLabel>(win, "lblOutput")->text().size(), static_cast<int>(source.size()));
  // A 320 x 240 frame is drawn 280 x 210 with 46 pixels left and right.
  const QImage picture = Part<TPictureBox>(win, "imgPreview")->Picture();
  // Scaled to the box height, a 320 x 240 frame becomes 320 * 210 / 240 = 280 wide. Since (372 -
  // 280) / 2 = 46, columns 46 to 325 hold the frame, while columns 45 and 326 are margin.
  ASSERT_EQ(picture.size(), QSize(372, 210));
  for (int y : {10, 105, 200}) {
    EXPECT_EQ(picture.pixelColor(45, y), TfrmProgress::PictureBackground()) << y;
    EXPECT_EQ(picture.pixelColor(326, y), TfrmProgress::PictureBackground()) << y;
  }
  EXPECT_NE(picture.pixelColor(50, 105), TfrmProgress::PictureBackground());
  EXPECT_NE(picture.pixelColor(321, 60), TfrmProgress::PictureBackground());

  // Pause and Resume enable each other and pause or resume the running task, task 0 here.
  QTest::mouseClick(Part<QPushButton>(win, "btnPause"), Qt::LeftButton);
  EXPECT_FALSE(Part<QPushButton>(win, "btnPause")->isEnabled());
  EXPECT_TRUE(Part<QPushButton>(win, "btnResume")->isEnabled());
  EXPECT_TRUE(owner.Converter.Task(0)->Paused());
  Shoot(win, "progress-window-paused");
  QTest::mouseClick(Part<QPushButton>(win, "btnResume"), Qt::LeftButton);
  EXPECT_TRUE(Part<QPushButton>(win, "btnPause")->isEnabled());
  EXPECT_FALSE(Part<QPushButton>(win, "btnResume")->isEnabled());
  EXPECT_FALSE(owner.Converter.Task(0)->Paused());

  // The final terminate event closes the window; both rows reach 100%, and the open-folder option
  // stays at its default, checked.
  ASSERT_TRUE(PumpUntil([&] { return owner.FinalSeen && !win.isVisible(); }));
  EXPECT_FALSE(win.RunShown());
  EXPECT_EQ(owner.Rows, (std::vector<std::string>{"100%", "100%"}));
  EXPECT_EQ(Part<QProgressBar>(win, "progbarFile")->value(), 100);
  EXPECT_TRUE(win.OpenFolderChecked());
  EXPECT_FALSE(win.ShutDownChecked());
  ASSERT_EQ(owner.Terminations.size(), 2u);
  for (const TTerminateInfo& t : owner.Terminations) EXPECT_TRUE(t.Finished) << t.ExceptionMsg;
  EXPECT_GT(fs::file_size(File("one.avi")), 0u);
}

TEST_F(ProgressWindow, CancelDuringTheSecondOfThreeTasks) {
  TRunOwner owner(temp_.Path());
  TfrmProgress& win = owner.Window;
  for (int i = 0; i < 3; ++i) owner.Add(Clip(1.5), File("out" + std::to_string(i) + ".avi"), true);
  // The user pauses as soon as the second task reports progress, so that it cannot end
  // before Cancel is pressed.
  bool pausedInSecond = false;
  // The pause is clicked from inside the progress callback, on the first report of task 1 that
  // carries a FileIndex, and only once.
  owner.OnProgress = [&](const TProgressInfo& info) {
    if (info.TaskIndex == 1 && info.FileIndex >= 0 && !pausedInSecond) {
      pausedInSecond = true;
      QTest::mouseClick(Part<QPushButton>(win, "btnPause"), Qt::LeftButton);
    }
  };
  win.open();
  // Both boxes are clicked on their indicator: shutdown goes on and open-folder goes off.
  QTest::mouseClick(Part<QCheckBox>(win, "ckShutDown"), Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
  QTest::mouseClick(Part<QCheckBox>(win, "ckOpen"), Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
  EXPECT_TRUE(win.ShutDownChecked());
  EXPECT_FALSE(win.OpenFolderChecked());
  ASSERT_TRUE(PumpUntil([&] { return pausedInSecond && owner.Converter.Task(1)->Paused(); }));
  EXPECT_EQ(Part<QLabel>(win, "lblProgress")->text(), "[2/3]");
  QTest::mouseClick(Part<QPushButton>(win, "btnCancel"), Qt::LeftButton);
  EXPECT_FALSE(win.isVisible());
  // Cancel hides the window and leaves no task running. The paused second task and the
  // never-started third end unfinished, and the third row stays empty because no progress ever
  // reached it.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(owner.Converter.Task(i)->Running()) << "stopped with waiting";
  ASSERT_TRUE(PumpUntil([&] { return owner.FinalSeen; }));
  ASSERT_EQ(owner.Terminations.size(), 3u);
  EXPECT_TRUE(owner.Terminations[0].Finished);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(owner.Terminations[i].TaskIndex, i);
    EXPECT_FALSE(owner.Terminations[i].Finished);
    EXPECT_NE(owner.Rows[i], "100%");
  }
  EXPECT_EQ(owner.Rows[0], "100%");
  EXPECT_EQ(owner.Rows[2], "") << "the third task never ran";

  // Opened again: the folder option is checked again, shutting down keeps its choice,
  // the texts start empty and Pause is offered again.
  owner.Clear();
  owner.Add(Clip(1.5), File("again.avi"), true);
  // The run was cleared only after the window had closed. Reopening resets open-folder to checked
  // but keeps the shutdown choice.
  win.open();
  EXPECT_TRUE(win.OpenFolderChecked());
  EXPECT_TRUE(win.ShutDownChecked());
  EXPECT_TRUE(Part<QLabel>(win, "lblTime")->text().isEmpty());
  EXPECT_TRUE(Part<QLabel>(win, "lblProgress")->text().isEmpty());
  EXPECT_EQ(Part<QProgressBar>(win, "progbarFile")->value(), 0);
  EXPECT_TRUE(Part<QPushButton>(win, "btnPause")->isEnabled());
  EXPECT_FALSE(Part<QPushButton>(win, "btnResume")->isEnabled());
  EXPECT_FALSE(owner.PictureShown());
  // The close box stops the run too.
  win.close();
  // Closing the window stops the run just as Cancel does; its one task ends unfinished.
  EXPECT_FALSE(win.isVisible());
  EXPECT_FALSE(owner.Converter.Task(0)->Running());
  ASSERT_TRUE(PumpUntil([&] { return owner.FinalSeen; }));
  ASSERT_EQ(owner.Terminations.size(), 1u);
  EXPECT_FALSE(owner.Terminations[0].Finished);
}

TEST_F(ProgressWindow, SnapshotOfTheConvertedPicture) {
  TRunOwner owner(temp_.Path());
  TfrmProgress& win = owner.Window;
  const std::string snaps = temp_.Path() + "/snaps";
  // With no picture yet, the snapshot button saves nothing, not even the folder.
  QTest::mouseClick(Part<QToolButton>(win, "imgbtnSnap"), Qt::LeftButton);
  EXPECT_FALSE(fs::exists(snaps)) << "no picture yet, nothing saved";

  owner.Add(Clip(2.0), File("snap.avi"), true);
  win.open();
  ASSERT_TRUE(PumpUntil([&] { return owner.PictureShown(); }));
  QTest::mouseClick(Part<QPushButton>(win, "btnPause"), Qt::LeftButton);
  PumpFor(3 * TfrmProgress::kRefreshMs);  // the last frame reaches the picture
  Shoot(win, "progress-window-snapshot");
  QTest::mouseClick(Part<QToolButton>(win, "imgbtnSnap"), Qt::LeftButton);
  EXPECT_TRUE(owner.Messages.Messages.empty());
  const QImage full(QString::fromStdString(snaps + "/" + kSnapshotFullBmp));
  const QImage small(QString::fromStdString(snaps + "/" + kSnapshotSmallBmp));
  // The full snapshot has the frame's own size, and the small one has the box's 372 x 210 with its
  // margins, equal pixel for pixel to what is shown. JPEG copies of both are written too.
  EXPECT_EQ(full.size(), QSize(320, 240));
  ASSERT_EQ(small.size(), QSize(372, 210));
  EXPECT_EQ(small.pixelColor(10, 105), TfrmProgress::PictureBackground()) << "margins included, as displayed";
  EXPECT_EQ(small, Part<TPictureBox>(win, "imgPreview")->Picture().convertToFormat(small.format()));
  EXPECT_TRUE(fs::exists(snaps + "/" + kSnapshotFullJpg));
  EXPECT_TRUE(fs::exists(snaps + "/" + kSnapshotSmallJpg));
  QTest::mouseClick(Part<QPushButton>(win, "btnCancel"), Qt::LeftButton);
  EXPECT_FALSE(win.isVisible());
}

}  // namespace
}  // namespace quenza::test
