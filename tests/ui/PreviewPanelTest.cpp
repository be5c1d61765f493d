// The main window's preview panel with real playback of generated clips: pictures in
// pan1, the time labels, pause and resume, seeking with the position bar, the end of a
// file, Previous/Next and double clicks, volume and mute, snapshots, and the preview
// stopping for Start, Clear and closing.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "MainWindowFixture.h"
#include "media/player/FFPlay.h"
#include "ui/widgets/PlayerView.h"
#include "ui/widgets/Tracker2.h"
#include "ui/dialogs/WinProgress.h"

namespace quenza::test {
namespace {

// A clip of the given length with a picture of 320 x 240 and sound, a key frame every
// second (seeks land on key frames).
std::string PreviewClip(double seconds) {
  MediaSpec s;
  s.gopSize = 25;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.duration = seconds;
  return MakeMedia(s);
}

// Share of the picture's pixels that are not black.
double LitShare(const QImage& image) {
  if (image.isNull()) return 0;
  int lit = 0;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4)
      if (qGray(image.pixel(x, y)) > 24) ++lit;
  return lit / ((image.width() / 4.0) * (image.height() / 4.0));
}

// Calls OnShow when a progress window is shown.
class TShowWatcher : public QObject {
 public:
  std::function<void()> OnShow;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<TfrmProgress*>(watched) && OnShow) OnShow();
    return false;
  }
};

// Frame counter of the generated clip's picture as pan1 shows it (a 4:3 picture fills
// the panel's height, centred); -1 when it does not read.
int PanelFrameCounter(const QImage& panel) {
  if (panel.isNull()) return -1;
  const int height = panel.height();
  const int width = height * 4 / 3;
  const int left = (panel.width() - width) / 2;
  const double cell = width / 16.0;
  auto level = [&](int i, int band) {
    return qGray(panel.pixel(left + static_cast<int>((i + 0.5) * cell), static_cast<int>((band + 0.5) * height / 12.0)));
  };
  if (level(0, 0) < level(0, 1) || level(15, 0) > level(15, 1)) return -1;  // the markers
  int n = 0;
  for (int i = 1; i <= 14; ++i) n = n * 2 + (level(i, 0) > level(i, 1) ? 1 : 0);
  return n;
}

class ui_PreviewPanel : public ui_MainWindow {
 protected:
  TPlayerView* Panel() { return Child<TPlayerView>("pan1"); }
  TTrackBar2* PositionBar() { return Child<TTrackBar2>("trcPreview"); }
  TTrackBar2* VolumeBar() { return Child<TTrackBar2>("trcVolume"); }
  QString Text(const char* label) { return Child<QLabel>(label)->text(); }
  bool Enabled(const char* name) { return Child<QWidget>(name)->isEnabled(); }
  // Seconds shown by lblTime ("H:MM:SS"), -1 for the idle text.
  int ShownSeconds() {
    const QStringList parts = Text("lblTime").split(':');
    if (parts.size() != 3 || Text("lblTime") == "00:00:00") return -1;
    return parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt();
  }
  bool Playing() { return !Window->PreviewStopped() && !Window->PreviewPaused(); }
  void ExpectStoppedLook() {
    EXPECT_TRUE(Window->PreviewStopped());
    EXPECT_EQ(Text("lblTime"), "00:00:00");
    EXPECT_EQ(Text("lblPTS"), "00:00:00");
    EXPECT_EQ(PositionBar()->PositionL(), 0);
    EXPECT_FALSE(PositionBar()->isEnabled());
    EXPECT_TRUE(Enabled("imgbtnPlay"));
    EXPECT_FALSE(Enabled("imgbtnPause"));
    EXPECT_FALSE(Enabled("imgbtnStop"));
    EXPECT_FALSE(Enabled("imgbtnSnap"));
  }
  // A left press and release on the position bar at x; with dragTo the pointer moves
  // there with the button held before the release.
  void SeekWithBar(int x, int dragTo = -1) {
    TTrackBar2* bar = PositionBar();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(x, 10));
    int at = x;
    if (dragTo >= 0) {
      at = dragTo;
      QMouseEvent move(QEvent::MouseMove, QPointF(at, 10), bar->mapToGlobal(QPointF(at, 10)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(bar, &move);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(at, 10));
  }
  void Restart() {
    CloseWithoutQuestion();
    Open();
  }
};

// Play with no row selected plays the first row: pictures arrive, the clock advances,
// pause holds it, Play resumes, the bar seeks, Stop returns to the idle look.
TEST_F(ui_PreviewPanel, PlaysPausesSeeksAndStops) {
  AddThroughButton({QString::fromStdString(PreviewClip(8))});
  ASSERT_EQ(Rows(), 1);
  ExpectStoppedLook();
  Click("imgbtnPlay");
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(Text("lblPTS"), "0:00:08");
  EXPECT_TRUE(Window->LogText().contains("duration: 8.0"));
  EXPECT_TRUE(Window->LogText().contains("frame size: 320x240"));
  EXPECT_FALSE(Enabled("imgbtnPlay"));
  EXPECT_TRUE(Enabled("imgbtnPause") && Enabled("imgbtnStop") && Enabled("imgbtnSnap"));
  EXPECT_TRUE(PositionBar()->isEnabled());
  EXPECT_EQ(PositionBar()->Max(), 380);

  ASSERT_TRUE(PumpUntil([&] { return ShownSeconds() >= 1 && LitShare(Panel()->Snapshot()) > 0.5; }, 30000))
      << Text("lblTime").toStdString();
  const QImage first = Panel()->Snapshot();
  ASSERT_TRUE(PumpUntil([&] { return Panel()->Snapshot() != first; }, 10000)) << "the picture does not move";
  EXPECT_GT(PositionBar()->PositionL(), 0);
  Shoot(*Window, "main-window-preview");

  Click("imgbtnPause");
  EXPECT_TRUE(Window->PreviewPaused());
  EXPECT_TRUE(Window->Player().IsPaused());
  EXPECT_TRUE(Enabled("imgbtnPlay") && Enabled("imgbtnStop") && Enabled("imgbtnSnap"));
  EXPECT_FALSE(Enabled("imgbtnPause"));
  PumpFor(300);
  const QString held = Text("lblTime");
  const int heldBar = PositionBar()->PositionL();
  PumpFor(1200);
  EXPECT_EQ(Text("lblTime"), held);
  EXPECT_EQ(PositionBar()->PositionL(), heldBar);

  // Seeking while paused: pressed near the start, dragged to three quarters and
  // released, the picture goes to the key frame at 5 or 6 s of 8 and stays there.
  const int frameBefore = PanelFrameCounter(Panel()->Snapshot());
  EXPECT_GE(frameBefore, 0);
  EXPECT_LT(frameBefore, 100);
  SeekWithBar(20, 285);
  EXPECT_EQ(PositionBar()->PositionL(), 290);  // 285 / (380 - 7) * 380, truncated
  ASSERT_TRUE(PumpUntil([&] { return PanelFrameCounter(Panel()->Snapshot()) >= 125; }, 20000))
      << PanelFrameCounter(Panel()->Snapshot());
  EXPECT_LE(PanelFrameCounter(Panel()->Snapshot()), 152);
  EXPECT_TRUE(Window->Player().IsPaused());
  ASSERT_TRUE(PumpUntil([&] { return ShownSeconds() >= 5; }, 20000)) << Text("lblTime").toStdString();
  EXPECT_GE(PositionBar()->PositionL(), 237);  // 5 s of 8

  Click("imgbtnPlay");
  EXPECT_TRUE(Playing());
  EXPECT_FALSE(Window->Player().IsPaused());
  ASSERT_TRUE(PumpUntil([&] { return ShownSeconds() >= 7; }, 20000)) << Text("lblTime").toStdString();

  Click("imgbtnStop");
  ExpectStoppedLook();
  EXPECT_EQ(Window->Player().State(), psStop);
  PumpFor(100);
  EXPECT_LT(LitShare(Panel()->Snapshot()), 0.01) << "the panel goes black";
}

// At the end the bar returns to 0, Play is enabled and the labels read 00:00:00; Play
// then plays the file again.
TEST_F(ui_PreviewPanel, EndOfFileReturnsToTheStoppedLook) {
  AddThroughButton({QString::fromStdString(PreviewClip(1.5))});
  Click("imgbtnPlay");
  EXPECT_EQ(Text("lblPTS"), "0:00:02");  // 1.5 s rounds to even
  ASSERT_TRUE(PumpUntil([&] { return Window->PreviewStopped(); }, 30000));
  ExpectStoppedLook();
  PumpFor(300);
  EXPECT_EQ(Text("lblTime"), "00:00:00") << "positions after the end leave the idle text";
  Click("imgbtnPlay");
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Text("lblPTS"), "0:00:02");
}

// A file without video shows its waveform; it has no picture to snapshot.
TEST_F(ui_PreviewPanel, AudioOnlyFileShowsItsWaveform) {
  MediaSpec spec;
  spec.container = "wav";
  spec.audioCodec = "pcm_s16le";
  spec.duration = 3;
  const std::string folder = Profile.Temp().File("snaps");
  Window->Settings().SetSnapOutPutDir(folder);
  AddThroughButton({QString::fromStdString(MakeMedia(spec))});
  Click("imgbtnPlay");
  EXPECT_EQ(Text("lblPTS"), "0:00:03");
  EXPECT_TRUE(Window->LogText().contains("frame size: -1x-1"));
  ASSERT_TRUE(PumpUntil([&] { return ShownSeconds() >= 1; }, 30000));
  const double lit = LitShare(Panel()->Snapshot());
  EXPECT_GT(lit, 0.0) << "white waveform lines";
  EXPECT_LT(lit, 0.5) << "on black";
  Click("imgbtnSnap");
  EXPECT_FALSE(fs::exists(folder + "/Snapshot_full.bmp"));
  EXPECT_TRUE(Opener.Opened.empty());
  ASSERT_TRUE(PumpUntil([&] { return Window->PreviewStopped(); }, 30000));
  ExpectStoppedLook();
}

// Play on an empty list opens the add dialog and plays what was added; an Add that
// adds nothing does not ask again.
TEST_F(ui_PreviewPanel, PlayOnAnEmptyListAddsThenPlays) {
  const std::string junk = Profile.Temp().File("notes.mp4");
  std::ofstream(junk) << "not a video";
  Dialogs.Files = {QString::fromStdString(junk)};
  Click("imgbtnPlay");
  EXPECT_EQ(Dialogs.Opened, 1);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Window->PreviewStopped());

  Dialogs.Files = {QString::fromStdString(PreviewClip(3))};
  Click("imgbtnPlay");
  EXPECT_EQ(Dialogs.Opened, 2);
  ASSERT_EQ(Rows(), 1);
  EXPECT_TRUE(Playing());
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(Text("lblPTS"), "0:00:03");
}

// Next and Previous move the selection and play that row, also from a paused one;
// a double click plays the row clicked. The clips' lengths tell which one plays.
TEST_F(ui_PreviewPanel, PreviousNextAndDoubleClickPlayTheirRow) {
  std::vector<QString> paths;
  for (double seconds : {3.0, 4.0, 5.0}) paths.push_back(QString::fromStdString(PreviewClip(seconds)));
  AddThroughButton(paths);
  ASSERT_EQ(Rows(), 3);
  ClickRow(1);
  EXPECT_TRUE(Enabled("imgbtnPre") && Enabled("imgbtnNext"));
  Click("imgbtnNext");
  EXPECT_EQ(SelectedRow(), 2);
  EXPECT_EQ(Text("lblPTS"), "0:00:05");
  EXPECT_TRUE(Playing());
  EXPECT_FALSE(Enabled("imgbtnNext"));

  Click("imgbtnPause");
  Click("imgbtnPre");
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(Text("lblPTS"), "0:00:04");
  EXPECT_TRUE(Playing());
  EXPECT_FALSE(Window->Player().IsPaused());

  const QRect r = RowRect(0);
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, QPoint(r.x() + 60, r.center().y()));
  ASSERT_TRUE(PumpUntil([&] { return Text("lblPTS") == "0:00:03"; }, 20000));
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_FALSE(Enabled("imgbtnPre"));
  EXPECT_TRUE(Playing());
}

// A stored volume outside 0..128 shows as 64; the bar and the mute button set the
// player and the settings.
TEST_F(ui_PreviewPanel, VolumeAndMute) {
  Window->Settings().SetVolume(300);
  Window->Settings().SetMute(true);
  Restart();
  EXPECT_EQ(VolumeBar()->PositionL(), 64);
  EXPECT_EQ(VolumeBar()->Max(), 128);
  EXPECT_EQ(Window->Settings().StoredVolume(), 300) << "showing 64 writes nothing";

  AddThroughButton({QString::fromStdString(PreviewClip(4))});
  Click("imgbtnPlay");
  EXPECT_EQ(Window->Player().AudioVolume(), 64);
  EXPECT_TRUE(Window->Player().Mute());

  // Dragging the volume: x / (83 - 5) * 128.
  QTest::mousePress(VolumeBar(), Qt::LeftButton, {}, QPoint(10, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(39, 10), VolumeBar()->mapToGlobal(QPointF(39, 10)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(VolumeBar(), &move);
  QTest::mouseRelease(VolumeBar(), Qt::LeftButton, {}, QPoint(39, 10));
  EXPECT_EQ(VolumeBar()->PositionL(), 64);
  QTest::mousePress(VolumeBar(), Qt::LeftButton, {}, QPoint(78, 10));
  QTest::mouseRelease(VolumeBar(), Qt::LeftButton, {}, QPoint(78, 10));
  EXPECT_EQ(VolumeBar()->PositionL(), 128);
  EXPECT_EQ(Window->Player().AudioVolume(), 128);
  EXPECT_EQ(Window->Settings().StoredVolume(), 128);

  QTest::mousePress(Child<QToolButton>("imgbtnMute"), Qt::LeftButton);
  QTest::mouseRelease(Child<QToolButton>("imgbtnMute"), Qt::LeftButton);
  EXPECT_FALSE(Window->Player().Mute());
  EXPECT_FALSE(Window->Settings().Mute());
  QTest::mousePress(Child<QToolButton>("imgbtnMute"), Qt::LeftButton);
  QTest::mouseRelease(Child<QToolButton>("imgbtnMute"), Qt::LeftButton);
  EXPECT_TRUE(Window->Player().Mute());
  EXPECT_TRUE(Window->Settings().Mute());
  Shoot(*Window, "main-window-preview-muted");
}

// The snapshot button writes the picture shown at its own size and at the panel's
// size, as BMP and JPEG, and opens the folder; the settings choose the files.
TEST_F(ui_PreviewPanel, SnapshotWritesTheShownPicture) {
  const std::string folder = Profile.Temp().File("snaps");
  Window->Settings().SetSnapOutPutDir(folder);
  AddThroughButton({QString::fromStdString(PreviewClip(4))});
  Click("imgbtnPlay");
  ASSERT_TRUE(PumpUntil([&] { return ShownSeconds() >= 1; }, 30000));
  Click("imgbtnPause");
  Click("imgbtnSnap");

  struct Expected {
    const char* name;
    QSize size;
  };
  for (const Expected& e : {Expected{"Snapshot_full.bmp", {320, 240}}, Expected{"Snapshot_small.bmp", {370, 240}},
                            Expected{"Snapshot_full.jpg", {320, 240}}, Expected{"Snapshot_small.jpg", {370, 240}}}) {
    const QImage image(QString::fromStdString(folder + "/" + e.name));
    ASSERT_FALSE(image.isNull()) << e.name;
    EXPECT_EQ(image.size(), e.size) << e.name;
    EXPECT_GT(LitShare(image), 0.5) << e.name << " shows the picture";
  }
  // The full picture is the frame itself, not the letterboxed panel: the counter row's
  // white marker cell is its top-left corner.
  EXPECT_GT(QImage(QString::fromStdString(folder + "/Snapshot_full.bmp")).pixelColor(5, 5).lightness(), 160);
  ASSERT_FALSE(Opener.Opened.empty());
  EXPECT_NE(Opener.Opened.back().find("snaps"), std::string::npos);

  for (const char* name : {"Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"})
    fs::remove(folder + "/" + name);
  Window->Settings().SetSnapSmallSize(false);
  Window->Settings().SetSnapBmp(false);
  Click("imgbtnSnap");
  EXPECT_TRUE(fs::exists(folder + "/Snapshot_full.jpg"));
  EXPECT_FALSE(fs::exists(folder + "/Snapshot_small.jpg"));
  EXPECT_FALSE(fs::exists(folder + "/Snapshot_full.bmp"));
  EXPECT_FALSE(fs::exists(folder + "/Snapshot_small.bmp"));
}

// Start stops the preview before the run; Clear stops it too.
TEST_F(ui_PreviewPanel, StartAndClearStopThePreview) {
  std::vector<QString> paths = Copies(SmallClip(1), 1);
  paths.push_back(QString::fromStdString(PreviewClip(6)));
  AddThroughButton(paths);
  ClickRow(1);
  Click("imgbtnPlay");
  ASSERT_TRUE(Playing());
  List()->model()->setData(List()->model()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);

  // Looks at the panel when the progress window shows.
  TShowWatcher watcher;
  int shown = 0;
  bool stoppedAtStart = false;
  watcher.OnShow = [&] {
    ++shown;
    stoppedAtStart = Window->PreviewStopped() && Window->Player().State() == psStop;
  };
  qApp->installEventFilter(&watcher);
  const bool finished = RunTo([&] { Click("btnStart"); });
  qApp->removeEventFilter(&watcher);
  ASSERT_TRUE(finished);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(stoppedAtStart);
  ExpectStoppedLook();
  EXPECT_EQ(Cell(0, 4), "100%");

  Click("imgbtnPlay");
  ASSERT_TRUE(Playing());
  Click("btnClear");
  ExpectStoppedLook();
  EXPECT_EQ(Window->Player().State(), psStop);
}

// Closing the window while a file plays ends the playback and the window at once.
TEST_F(ui_PreviewPanel, ClosingWhilePlayingExitsCleanly) {
  AddThroughButton({QString::fromStdString(PreviewClip(8))});
  Click("imgbtnPlay");
  ASSERT_TRUE(PumpUntil([&] { return ShownSeconds() >= 1; }, 30000));
  Messages.Answer = true;
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(Window->close());
  EXPECT_EQ(Window->Player().State(), psStop);
  Window.reset();
  EXPECT_LT(clock.elapsed(), 10000);
}

}  // namespace
}  // namespace quenza::test
