#pragma once
// Fixture of the watermark dialog's tests: a file list with one generated clip, the
// dialog on it with recorded messages and scripted file dialogs, and helpers that drive
// its controls as a user does.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "ui/MainWindowFixture.h"
#include "app/FileListModel.h"
#include "app/GlobalUnit.h"
#include "ui/dialogs/WinWaterMark.h"
#include "ui/widgets/Tracker2.h"
#include "ui/widgets/WatermarkListBox.h"
#include "ui/widgets/WatermarkStage.h"

namespace quenza::test {

// A 320 x 240 clip with sound of the given length, a key frame every second.
inline std::string WatermarkClip(double seconds, int width = 320, int height = 240) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.gopSize = 25;
  s.width = width;
  s.height = height;
  s.duration = seconds;
  return MakeMedia(s);
}

// A BMP picture of w x h: red rises to the right, green downwards, blue 90.
inline std::string WriteGradientPicture(const std::string& path, int w, int h) {
  QImage picture(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.setPixel(x, y, qRgb(255 * x / std::max(1, w - 1), 255 * y / std::max(1, h - 1), 90));
  EXPECT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
  return path;
}

class ui_WatermarkDialog : public ConversionFixture {
 protected:
  void TearDown() override { Close(); }

  // A row for the file, with these watermark items stored.
  int AddRow(const std::string& file, TWatermarkList items = {}, int64_t durationUs = 0) {
    TlvFilesRecord entry;
    entry.SourceFile = file;
    entry.DestFile = file + ".out";
    entry.Watermarks = std::move(items);
    return Files.Add(std::move(entry), durationUs);
  }

  // Opens the dialog on a row and waits until its opening has finished (and, when the
  // source plays, the first frame is shown).
  void Open(int row = 0, bool waitForFrame = true) {
    TWatermarkDialogServices services;
    services.Messages = &Messages;
    services.Dialogs = &Dialogs;
    services.Opener = &Opener;
    Dialog = std::make_unique<TfrmWaterMark>(Files, row, Settings, services);
    Dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
    ASSERT_TRUE(PumpUntil([&] { return Dialog->Ready(); }, 30000)) << "the opening did not finish";
    if (waitForFrame && Dialog->SourceOpened()) {
      ASSERT_TRUE(PumpUntil([&] { return Dialog->FramesShown() > 0; }, 30000)) << "no frame arrived";
    }
  }
  void Close() {
    if (!Dialog) return;
    if (Dialog->isVisible()) Dialog->reject();
    PumpUntil([&] { return !Dialog->isVisible(); }, 10000);
    Dialog.reset();
  }

  template <typename T>
  T* Child(const char* name) {
    return Part<T>(*Dialog, name);
  }
  void Click(const char* name) {
    QWidget* w = Child<QWidget>(name);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isEnabled()) << name;
    QTest::mouseClick(w, Qt::LeftButton);
  }
  TWatermarkListBox* List() { return Child<TWatermarkListBox>("lsbox"); }
  TWatermarkStage* Stage() { return Child<TWatermarkStage>("ImgView"); }
  TTrackBar2* Range() { return Child<TTrackBar2>("trcRange"); }
  QString Text(const char* name) { return Child<QLineEdit>(name)->text(); }
  int Lines() { return List()->Lines(); }
  // A click on a line of the list, as a user does it.
  void ClickLine(int line) {
    const QRect r = List()->visualItemRect(List()->item(line));
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, r.center());
  }
  void DoubleClickLine(int line) {
    const QPoint at = List()->visualItemRect(List()->item(line)).center();
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(List()->viewport(), Qt::LeftButton, {}, at);
  }
  // Adds a text item and types its text into the in-place editor.
  void AddText(const QString& text) {
    Click("btnAddText");
    QLineEdit* editor = Child<QLineEdit>("edt1");
    ASSERT_TRUE(editor->isVisible()) << "a new text line opens in the editor";
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
  }
  // Adds the picture file as an image item through the (scripted) file dialog.
  void AddImage(const std::string& file) {
    Dialogs.Files = QStringList{QString::fromStdString(file)};
    Click("btnAddImage");
  }
  // The view point of a frame point.
  QPoint ViewPoint(QPointF frame) { return Stage()->mapFromScene(frame); }
  // Drags with the left button from one frame point to another over the view.
  void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers keys = {}) {
    QWidget* view = Stage()->viewport();
    const QPoint a = ViewPoint(from), b = ViewPoint(to);
    QTest::mousePress(view, Qt::LeftButton, keys, a);
    for (int i = 1; i <= 4; ++i) {
      const QPoint p = a + (b - a) * i / 4;
      QMouseEvent move(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                       keys);
      QCoreApplication::sendEvent(view, &move);
    }
    QTest::mouseRelease(view, Qt::LeftButton, keys, b);
  }
  // Pauses the player with the pause button and waits until no frame comes.
  void PausePlayer() {
    Click("imgbtnpause");
    // Paused once no frame came for 300 ms.
    int64_t frames = Dialog->FramesShown();
    QElapsedTimer still;
    still.start();
    ASSERT_TRUE(PumpUntil([&] {
      if (Dialog->FramesShown() != frames) {
        frames = Dialog->FramesShown();
        still.restart();
      }
      return still.elapsed() >= 300;
    }, 10000));
  }

  TFreshProfile Profile;
  TSettingsStore Settings{Profile.Temp().File("settings.ini")};
  TFileListModel Files;
  TRecordingPrompts Messages;
  TScriptedDialogs Dialogs;
  TRecordingOpener Opener;
  std::unique_ptr<TfrmWaterMark> Dialog;
};

}  // namespace quenza::test
