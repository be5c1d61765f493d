// The trim dialog with a real player on generated clips, driven with the mouse: marks
// set by presses on the range bar (left of the middle the start, right of it the end),
// a drag to the end, the seek a release makes, OK's microseconds and the "Trimmed
// Length" column, reopening an entry, Default, Cancel, a source of no whole second and
// a source that cannot be played.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "app/FileListModel.h"
#include "app/GlobalUnit.h"
#include "app/QtDispatcher.h"
#include "media/player/FFPlay.h"
#include "support/RecordingMessages.h"
#include "support/TempFolder.h"
#include "support/TestDispatcher.h"
#include "support/TestMedia.h"
#include "ui/Application.h"
#include "ui/DialogDrivers.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/WinTrim.h"
#include "ui/widgets/PlayerView.h"
#include "ui/widgets/Tracker2.h"

namespace quenza::test {
namespace {

constexpr int64_t kSecond = 1000000;

// A clip with a key frame every second (seeks land on whole seconds).
std::string TrimClip(double seconds) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.width = 160;
  s.height = 120;
  s.frameRate = {10, 1};
  s.gopSize = 10;
  s.duration = seconds;
  return MakeMedia(s);
}

class ui_TrimDialog : public ::testing::Test {
 protected:
  // The player's events reach the dialog on the main thread, as in the program.
  TQtMainThreadDispatcher Dispatcher;
  TDispatcherInstall DispatcherInstalled{&Dispatcher};

  void SetUp() override { qApp->setStyleSheet(LoadStyleSheet()); }
  void TearDown() override {
    if (Dialog) Dialog->reject();
    Dialog.reset();
    qApp->setStyleSheet(QString());
  }

  int AddRow(const std::string& source, int64_t duration) {
    return Files.Add(*MakeFileRecord(source, Temp.File("out.avi"), "lbox"), duration);
  }
  // Loads the row and shows the dialog (one instance, as the main window keeps it).
  bool OpenFor(int row) {
    if (!Dialog) Dialog = std::make_unique<TfrmTrim>(Files, Settings, Messages);
    if (!Dialog->Load(row)) return false;
    Dialog->open();
    return QTest::qWaitForWindowExposed(Dialog.get());
  }
  TTrackBar2* RangeBar() { return Part<TTrackBar2>(*Dialog, "trcPosition"); }
  TTrackBar2* PositionBar() { return Part<TTrackBar2>(*Dialog, "trcPreview"); }
  QString Box(const char* name) { return Part<QLineEdit>(*Dialog, name)->text(); }
  void ClickRange(int x) { ClickBar(RangeBar(), x); }
  void DragRange(int from, int to) { DragBar(RangeBar(), from, to); }
  void Click(const char* button) {
    QWidget* w = Part<QWidget>(*Dialog, button);
    ASSERT_TRUE(w->isEnabled()) << button;
    QTest::mouseClick(w, Qt::LeftButton);
  }
  // Seconds of lblTime ("H:MM:SS"), -1 for any other text.
  int ShownSeconds() {
    const QStringList parts = Part<QLabel>(*Dialog, "lblTime")->text().split(':');
    if (parts.size() != 3 || parts[0].size() > 1) return -1;
    return parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt();
  }
  const TlvFilesRecord& Entry(int row) { return *Files.Entry(row); }
  QString Column(int row) { return Files.index(row, TFileListModel::colTrimmedLength).data().toString(); }

  TTempFolder Temp;
  TSettingsStore Settings{Temp.File("settings.ini")};
  TFileListModel Files;
  TRecordingMessages Messages;
  std::unique_ptr<TfrmTrim> Dialog;
};

// 10 s to 20 s of a 100 s source, set with presses as a user halves the way to a
// point: each press left of the middle moves the start marker only, each press right
// of it the end marker only; the release seeks the picture to the marked time, and
// then the position bar follows the playing time again.
TEST_F(ui_TrimDialog, TenToTwentySecondsOfAHundred) {
  const int row = AddRow(TrimClip(100), 100 * kSecond);
  ASSERT_TRUE(OpenFor(row));
  EXPECT_EQ(Dialog->DurationSeconds(), 100);
  EXPECT_EQ(RangeBar()->geometry(), QRect(32, 473, 838, 20));
  EXPECT_EQ(Dialog->RangeBar().Usable, 826);
  EXPECT_EQ(Dialog->Marks(), (TTrimMarks{0, 100, 0, 826}));
  EXPECT_EQ(Box("edtStart"), "0:00:00");
  EXPECT_EQ(Box("edtTrimLength"), "0:01:40");
  EXPECT_EQ(PositionBar()->Max(), 100) << "the position bar counts seconds";
  EXPECT_FALSE(Part<QWidget>(*Dialog, "imgbtnPlay")->isEnabled());
  EXPECT_TRUE(Part<QWidget>(*Dialog, "imgbtnpause")->isEnabled());

  // Left of the middle (413): the start marker, 84 px = 10 s of 838.
  ClickRange(90);
  EXPECT_EQ(Dialog->Marks(), (TTrimMarks{10, 100, 84, 826}));
  EXPECT_EQ(Box("edtStart"), "0:00:10");
  EXPECT_EQ(Box("edtTrimLength"), "0:01:40");
  // The release sought the player to 10 s; the bar then follows the playing time.
  ASSERT_TRUE(PumpUntil([&] { return ShownSeconds() >= 10 && ShownSeconds() <= 12; }, 20000))
      << Part<QLabel>(*Dialog, "lblTime")->text().toStdString();
  ASSERT_TRUE(PumpUntil([&] { return PositionBar()->PositionL() >= 11; }, 20000)) << PositionBar()->PositionL();

  // Right of the middle each time: the end marker comes nearer, over U = 826 px.
  for (const auto& [x, end] : {std::pair{456, 54}, std::pair{268, 31}, std::pair{174, 20}}) {
    ClickRange(x);
    EXPECT_EQ(Dialog->Marks().Start, 10) << x;
    EXPECT_EQ(Dialog->Marks().StartX, 84) << x;
    EXPECT_EQ(Dialog->Marks().End, end) << x;
    EXPECT_EQ(Dialog->Marks().EndX, x - 6) << x;
  }
  EXPECT_EQ(Box("edtTrimLength"), "0:00:20");
  // Quick presses: each seek waits for the one before it; the last one wins.
  ASSERT_TRUE(PumpUntil([&] { return ShownSeconds() >= 20 && ShownSeconds() <= 22; }, 20000))
      << Part<QLabel>(*Dialog, "lblTime")->text().toStdString();
  Shoot(*Dialog, "trim-dialog");

  Click("btnOk");
  EXPECT_EQ(Dialog->result(), QDialog::Accepted);
  EXPECT_EQ(Entry(row).TrimStart, 10 * kSecond);
  EXPECT_EQ(Entry(row).TrimLength, 10 * kSecond);
  EXPECT_EQ(Column(row), "10");
  EXPECT_EQ(Dialog->Player().State(), psStop) << "closing stops the player";
}

// Start 0 and end at the duration is the whole file; reopening an entry shows its
// marks; Default followed by OK clears the trim and shows the whole duration.
TEST_F(ui_TrimDialog, WholeFileReopeningAndDefault) {
  const int row = AddRow(TrimClip(100), 100 * kSecond);
  ASSERT_TRUE(OpenFor(row));
  Click("btnOk");
  EXPECT_EQ(Entry(row).TrimStart, 0);
  EXPECT_EQ(Entry(row).TrimLength, 0);
  EXPECT_EQ(Column(row), "100");

  auto entry = *Files.CopyEntry(row);
  entry.TrimStart = 5 * kSecond;
  entry.TrimLength = 0;
  Files.SetEntry(row, entry);
  ASSERT_TRUE(OpenFor(row));
  EXPECT_EQ(Box("edtStart"), "0:00:05");
  EXPECT_EQ(Box("edtTrimLength"), "0:01:40");
  EXPECT_EQ(Dialog->Marks(), (TTrimMarks{5, 100, 41, 826}));

  Click("btnDefault");
  EXPECT_EQ(Box("edtStart"), "00:00:00");
  EXPECT_TRUE(Box("edtTrimLength").startsWith("00:01:40.")) << Box("edtTrimLength").toStdString();
  EXPECT_EQ(Dialog->Marks(), (TTrimMarks{0, 100, 0, 826})) << "the markers show the whole source";
  Click("btnOk");
  EXPECT_EQ(Entry(row).TrimStart, 0);
  EXPECT_EQ(Entry(row).TrimLength, 0);
  EXPECT_EQ(Column(row), "100");
}

// Stop and Play keep the marks; dragging the end marker past the usable width takes it
// to the very end while the start marker stays; Cancel and the close button write
// nothing.
TEST_F(ui_TrimDialog, DragStopPlayAndCancel) {
  const int row = AddRow(TrimClip(100), 100 * kSecond);
  ASSERT_TRUE(OpenFor(row));
  ClickRange(90);
  Click("imgbtnStop");
  EXPECT_EQ(Dialog->Player().State(), psStop);
  Click("imgbtnPlay");
  EXPECT_TRUE(Part<QWidget>(*Dialog, "imgbtnpause")->isEnabled()) << "playing again";
  EXPECT_EQ(Dialog->DurationSeconds(), 100);
  EXPECT_EQ(Dialog->Marks(), (TTrimMarks{10, 100, 84, 826}));
  EXPECT_EQ(Box("edtStart"), "0:00:10");

  ClickRange(456);
  ASSERT_EQ(Dialog->Marks(), (TTrimMarks{10, 54, 84, 450}));
  DragRange(456, 826 + 6);
  EXPECT_EQ(Dialog->Marks(), (TTrimMarks{10, 100, 84, 826}));
  EXPECT_EQ(Box("edtTrimLength"), "0:01:40");

  Click("btnCancel");
  EXPECT_EQ(Dialog->result(), QDialog::Rejected);
  EXPECT_EQ(Entry(row).TrimStart, 0);
  EXPECT_EQ(Column(row), "100");

  // The marks of a cancelled use are not kept: the next opening reads the entry.
  ASSERT_TRUE(OpenFor(row));
  EXPECT_EQ(Dialog->Marks(), (TTrimMarks{0, 100, 0, 826}));
  ClickRange(90);
  Click("btnClose");
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Entry(row).TrimStart, 0);
  EXPECT_EQ(Entry(row).TrimLength, 0);
}

// A source shorter than half a second has no whole second to mark: the range bar is
// disabled and OK leaves the whole file and the column alone.
TEST_F(ui_TrimDialog, ASourceOfNoWholeSecond) {
  const int row = AddRow(TrimClip(0.3), 300000);
  ASSERT_TRUE(OpenFor(row));
  EXPECT_EQ(Dialog->DurationSeconds(), 0);
  EXPECT_FALSE(RangeBar()->isEnabled());
  QTest::mouseClick(RangeBar(), Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_EQ(Dialog->Marks(), (TTrimMarks{0, 0, 0, 826}));
  Click("btnOk");
  EXPECT_EQ(Entry(row).TrimStart, 0);
  EXPECT_EQ(Entry(row).TrimLength, 0);
  EXPECT_EQ(Column(row), "0");
}

// A source that cannot be played is reported and the dialog is not shown; nothing is
// written into the entry.
TEST_F(ui_TrimDialog, ASourceThatCannotBePlayed) {
  const std::string gone = Temp.File("gone.mp4");
  std::filesystem::copy_file(TrimClip(2), gone);
  const int row = AddRow(gone, 2 * kSecond);
  std::filesystem::remove(gone);
  Dialog = std::make_unique<TfrmTrim>(Files, Settings, Messages);
  EXPECT_FALSE(Dialog->Execute(row));
  EXPECT_FALSE(Dialog->isVisible());
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Title, "Warning");
  EXPECT_EQ(Messages.Messages[0].Text.rfind("Cannot play " + gone + ": ", 0), 0u) << Messages.Messages[0].Text;
  EXPECT_EQ(Entry(row).TrimStart, 0);
  EXPECT_FALSE(Dialog->Load(7)) << "no such row";
}

}  // namespace
}  // namespace quenza::test
