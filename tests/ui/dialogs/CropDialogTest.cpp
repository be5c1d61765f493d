// The crop and effects dialog on real playback of generated clips, driven with the mouse
// and keys: the picture rectangle and the crop mapping, dragging the rectangle against
// the picture's edges, the effect bars and boxes, resets, the zoom choice, the right-hand
// picture against the conversion hook's result, OK, Cancel and close, and sources that
// do not open or have no video.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/BitmapImage.h"
#include "app/ConversionHook.h"
#include "app/CropRules.h"
#include "app/FileListModel.h"
#include "app/GlobalUnit.h"
#include "app/PictureFit.h"
#include "ui/ConversionFixture.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/CropDialogDriver.h"
#include "ui/dialogs/WinCrop.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/RectTracker.h"
#include "ui/widgets/Tracker2.h"

namespace quenza::test {
namespace {

// 720 x 480 with sound, 3 s, a key frame every second.
std::string Clip720(double seconds = 3.0) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.width = 720;
  s.height = 480;
  s.gopSize = 25;
  s.duration = seconds;
  return MakeMedia(s);
}

std::string SoundOnly() {
  MediaSpec s;
  s.container = "wav";
  s.audioCodec = "pcm_s16le";
  s.duration = 2.0;
  return MakeMedia(s);
}

// The picture of a 720 x 480 source: in the box at (12, 42), shown at (13, 55), 418 x 277.
const QRect kPicture(13, 55, 418, 277);

class ui_CropDialog : public ConversionFixture {
 protected:
  void SetUp() override {
    Settings = std::make_unique<TSettingsStore>(File("settings.ini"));
    Settings->SetVolume(100);
    Settings->SetMute(true);
  }
  void TearDown() override { Dialog.reset(); }

  // A row for the file with an entry as the main window makes it, changed by edit.
  void AddRow(const std::string& file, const std::function<void(TlvFilesRecord&)>& edit = {}) {
    TlvFilesRecord e;
    e.SourceFile = file;
    e.ZoomMode = "lbox";
    if (edit) edit(e);
    Files.Add(std::move(e), 3000000);
  }
  // The dialog on row 0, shown, once it has opened the source.
  void OpenDialog() {
    Dialog = std::make_unique<TfrmCrop>(Files, 0, *Settings);
    QSignalSpy ready(Dialog.get(), &TfrmCrop::Ready);
    Dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog.get()));
    ASSERT_TRUE(PumpUntil([&] { return ready.count() > 0; }, 30000));
  }
  // Until both boxes show a frame the player handed over.
  bool WaitForFrames() {
    return PumpUntil(
        [&] {
          return Dialog->CurrentFrame() != nullptr && Box("imgOutput").pixelColor(210, 151) != TfrmCrop::BoxColour();
        },
        20000);
  }
  template <typename T>
  T* Part(const char* name) {
    return quenza::test::Part<T>(*Dialog, name);
  }
  QImage Box(const char* name) { return Part<TPictureBox>(name)->Picture(); }
  TRectTracker* Tracker() { return Part<TRectTracker>("RectTracker"); }
  int Value(const char* box) { return Part<QSpinBox>(box)->value(); }
  void Click(const char* name) {
    QWidget* w = Part<QWidget>(name);
    ASSERT_TRUE(w->isEnabled()) << name;
    QTest::mouseClick(w, Qt::LeftButton);
  }
  void Drag(QPoint from, QPoint to) { DragTracker(*Tracker(), from, to); }
  const TlvFilesRecord& Entry() { return *Files.Entry(0); }

  TFileListModel Files;
  std::unique_ptr<TSettingsStore> Settings;
  std::unique_ptr<TfrmCrop> Dialog;
};

TEST_F(ui_CropDialog, OpensWithTheEntrysValues) {
  AddRow(Clip720(), [](TlvFilesRecord& e) {
    e.CropUpPreview = 10;
    e.CropLeftPreview = 20;
    e.CropTop = 16;
    e.CropLeft = 34;
    e.Brightness = 300;
    e.Contrast = -20;
    e.Saturation = 200;
    e.Exposure = 5;
    e.ProcessAddedText = true;
  });
  const TlvFilesRecord before = Entry();
  OpenDialog();
  EXPECT_EQ(Dialog->windowTitle(), "Crop");
  EXPECT_EQ(Dialog->SourceState(), TfrmCrop::TSourceState::Playable);
  // The rectangle on the picture, moved in by the stored margins.
  EXPECT_TRUE(Tracker()->isVisible());
  EXPECT_EQ(Tracker()->geometry(), QRect(kPicture.x() + 20, kPicture.y() + 10, 418 - 20, 277 - 10));
  EXPECT_EQ(Value("spedUp"), 10);
  EXPECT_EQ(Value("spedLeft"), 20);
  EXPECT_EQ(Value("spedDown"), 0);
  EXPECT_EQ(Value("spedRight"), 0);
  EXPECT_TRUE(Part<QSpinBox>("spedUp")->findChild<QLineEdit*>()->isReadOnly()) << "margins change by the arrows only";
  // Effects, zoom and the hidden boxes from the entry.
  EXPECT_EQ(Part<TTrackBar2>("trcBrightness")->PositionL(), 300);
  EXPECT_EQ(Part<TTrackBar2>("trcContrast")->PositionL(), -20);
  EXPECT_EQ(Part<TTrackBar2>("trcSaturation")->PositionL(), 200);
  EXPECT_EQ(Part<TTrackBar2>("trcExposure")->PositionL(), 5);
  EXPECT_EQ(Value("spedtBrightness"), 300);
  EXPECT_EQ(Value("spedtExposure"), 5);
  EXPECT_EQ(Part<QComboBox>("cmbZoom")->currentIndex(), 1);
  EXPECT_TRUE(Part<QCheckBox>("chkProcessText")->isChecked());
  EXPECT_FALSE(Part<QCheckBox>("chkProcessText")->isVisible());
  // The pages: "Effect" shown, "Crop" disabled.
  auto* pages = Part<QTabWidget>("pageEdit");
  EXPECT_EQ(pages->currentWidget()->objectName(), "tabEffect");
  EXPECT_FALSE(pages->isTabEnabled(0));
  // Volume and mute from the settings file.
  EXPECT_EQ(Part<TTrackBar2>("trcVolume")->PositionL(), 100);
  EXPECT_TRUE(Part<QToolButton>("imgbtnMute")->toolTip().startsWith("Sound off"));
  // Playing: Play off, Pause on; the pictures arrive in both boxes.
  EXPECT_FALSE(Part<QWidget>("imgbtnPlay")->isEnabled());
  EXPECT_TRUE(Part<QWidget>("imgbtnpause")->isEnabled());
  EXPECT_FALSE(Part<QWidget>("pan1")->isVisible()) << "the player's own picture stays hidden";
  ASSERT_TRUE(WaitForFrames());
  Shoot(*Dialog, "crop-dialog-opened");

  // Cancel writes nothing.
  Click("btnCancel");
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Entry().CropTop, before.CropTop);
  EXPECT_EQ(Entry().CropLeft, before.CropLeft);
  EXPECT_EQ(Entry().Brightness, 300);
  EXPECT_EQ(Entry().ZoomMode, "lbox");
}

// The 720 x 480 example: margins of 10 at the top and left crop 16 source pixels each.
TEST_F(ui_CropDialog, DraggingTheHandlesCropsEvenSourcePixels) {
  AddRow(Clip720());
  OpenDialog();
  ASSERT_EQ(Tracker()->geometry(), kPicture);
  // Top middle handle (206..210, 0..4) down 10; then, 267 high, the left middle handle
  // (0..4, 131..135) right 10.
  Drag({208, 2}, {208, 12});
  EXPECT_EQ(Value("spedUp"), 10);
  Drag({2, 133}, {12, 133});
  EXPECT_EQ(Value("spedLeft"), 10);
  EXPECT_EQ(Tracker()->geometry(), QRect(23, 65, 408, 267));
  Click("btnOk");
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Entry().CropUpPreview, 10);
  EXPECT_EQ(Entry().CropLeftPreview, 10);
  EXPECT_EQ(Entry().CropDownPreview, 0);
  EXPECT_EQ(Entry().CropRightPreview, 0);
  EXPECT_EQ(Entry().CropTop, 16);
  EXPECT_EQ(Entry().CropLeft, 16);
  EXPECT_EQ(Entry().CropBottom, 0);
  EXPECT_EQ(Entry().CropRight, 0);
  EXPECT_FALSE(Entry().ZoomModeChosen);
}

TEST_F(ui_CropDialog, RectangleStaysInsideThePicture) {
  AddRow(Clip720());
  OpenDialog();
  // Shrink from the right and the bottom: the bottom-right handle up and left.
  Drag({415, 274}, {215, 174});
  ASSERT_EQ(Tracker()->geometry(), QRect(13, 55, 218, 177));
  // The left handle past the picture's left edge after moving it in: back to the edge,
  // the right edge where it was at the press.
  Drag({2, 86}, {52, 86});
  ASSERT_EQ(Tracker()->geometry(), QRect(63, 55, 168, 177));
  Drag({2, 88}, {-120, 88});
  EXPECT_EQ(Tracker()->geometry(), QRect(13, 55, 218, 177));
  EXPECT_EQ(Value("spedLeft"), 0);
  // The whole rectangle against the right edge: its size kept, its right side on the
  // picture's right edge.
  Drag({100, 80}, {700, 80});
  EXPECT_EQ(Tracker()->geometry(), QRect(431 - 218, 55, 218, 177));
  EXPECT_EQ(Value("spedRight"), 0);
  EXPECT_EQ(Value("spedLeft"), 200);
  // And down against the bottom edge.
  Drag({100, 80}, {100, 580});
  EXPECT_EQ(Tracker()->geometry(), QRect(213, 332 - 177, 218, 177));
  EXPECT_EQ(Value("spedDown"), 0);
  EXPECT_EQ(Value("spedUp"), 100);
  // Odd margins still give even crops.
  Drag({2, 2}, {5, 4});
  Click("btnOk");
  const TlvFilesRecord& e = Entry();
  EXPECT_EQ(e.CropLeftPreview, 203);
  EXPECT_EQ(e.CropUpPreview, 102);
  for (int crop : {e.CropTop, e.CropBottom, e.CropLeft, e.CropRight}) EXPECT_EQ(crop % 2, 0) << crop;
  EXPECT_EQ(e.CropLeft, MakeEven(203 * 720.0 / 418));
  EXPECT_EQ(e.CropTop, MakeEven(102 * 480.0 / 277));
}

TEST_F(ui_CropDialog, ResetsAndTheMarginBoxes) {
  AddRow(Clip720(), [](TlvFilesRecord& e) {
    e.CropUpPreview = 30;
    e.CropRightPreview = 40;
    e.Brightness = 100;
    e.Saturation = 0;
    e.ProcessAddedImage = true;
  });
  OpenDialog();
  // A margin box's arrows move the rectangle.
  QSpinBox* up = Part<QSpinBox>("spedUp");
  up->stepUp();
  EXPECT_EQ(Tracker()->geometry().y(), kPicture.y() + 31);
  // Default puts the rectangle back over the whole picture and leaves the effects.
  Click("btnDefault");
  EXPECT_EQ(Tracker()->geometry(), kPicture);
  EXPECT_EQ(Value("spedUp"), 0);
  EXPECT_EQ(Value("spedRight"), 0);
  EXPECT_EQ(Part<TTrackBar2>("trcBrightness")->PositionL(), 100);
  // The effect page's Reset: the no-change values, and the hidden boxes off.
  Click("btnEffectReset");
  EXPECT_EQ(Part<QSpinBox>("spedtBrightness")->text(), "255");
  EXPECT_EQ(Part<QSpinBox>("spedtContrast")->text(), "0");
  EXPECT_EQ(Part<QSpinBox>("spedtSaturation")->text(), "255");
  EXPECT_EQ(Part<QSpinBox>("spedtExposure")->text(), "0");
  EXPECT_FALSE(Part<QCheckBox>("chkProcessImage")->isChecked());
  Click("btnOk");
  EXPECT_EQ(Entry().CropUpPreview, 0);
  EXPECT_EQ(Entry().CropTop, 0);
  EXPECT_EQ(Entry().CropRight, 0);
  EXPECT_FALSE(Entry().HasPictureEffect());
  EXPECT_FALSE(Entry().ProcessAddedImage);
}

TEST_F(ui_CropDialog, EffectBarsAndBoxesMirrorEachOther) {
  AddRow(Clip720());
  OpenDialog();
  TTrackBar2* contrast = Part<TTrackBar2>("trcContrast");
  contrast->setFocus();
  QTest::keyClick(contrast, Qt::Key_Right);
  EXPECT_EQ(contrast->PositionL(), 1);
  EXPECT_EQ(Part<QSpinBox>("spedtContrast")->text(), "1");
  QTest::keyClick(contrast, Qt::Key_PageUp);
  EXPECT_EQ(Value("spedtContrast"), 3) << "a page is 2";
  // Typing into a box moves its bar.
  QSpinBox* exposure = Part<QSpinBox>("spedtExposure");
  exposure->setFocus();
  exposure->selectAll();
  QTest::keyClicks(exposure, "-120");
  QTest::keyClick(exposure, Qt::Key_Enter);
  EXPECT_EQ(Part<TTrackBar2>("trcExposure")->PositionL(), -120);
  // The ranges.
  QSpinBox* brightness = Part<QSpinBox>("spedtBrightness");
  brightness->setValue(9999);
  EXPECT_EQ(Part<TTrackBar2>("trcBrightness")->PositionL(), 512);
  EXPECT_EQ(Part<TTrackBar2>("trcSaturation")->Min(), 0);
  EXPECT_EQ(Part<TTrackBar2>("trcSaturation")->Max(), 512);
  EXPECT_EQ(Part<TTrackBar2>("trcExposure")->Min(), -255);
  // Nothing reaches the entry before OK; OK writes the bars.
  EXPECT_EQ(Entry().Contrast, 0);
  Click("btnOk");
  EXPECT_EQ(Entry().Contrast, 3);
  EXPECT_EQ(Entry().Exposure, -120);
  EXPECT_EQ(Entry().Brightness, 512);
}

// What the right box shows is the conversion's result for the same frame: the hook's
// effects on the frame, then the crop, fitted into the box.
TEST_F(ui_CropDialog, RightBoxShowsWhatTheConversionWrites) {
  AddRow(Clip720(), [](TlvFilesRecord& e) { e.CropUpPreview = 10; });
  OpenDialog();
  Drag({2, 133}, {42, 133});  // the left middle handle of 267 rows: left margin 40
  Part<QSpinBox>("spedtBrightness")->setValue(310);
  Part<QSpinBox>("spedtContrast")->setValue(25);
  Part<QSpinBox>("spedtSaturation")->setValue(140);
  Part<QSpinBox>("spedtExposure")->setValue(30);
  ASSERT_TRUE(WaitForFrames());
  Click("imgbtnpause");
  // Frames taken before the pause have been painted.
  PumpFor(3 * TfrmCrop::kRefreshMs);
  const TBitmap* frame = Dialog->CurrentFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Width(), 720);
  TBitmap converted;
  converted.SetSize(720, 480);
  for (int y = 0; y < 480; ++y) std::memcpy(converted.RawScanLine(y), frame->ScanLine(y), frame->Stride());
  TlvFilesRecord effects;
  effects.Brightness = 310;
  effects.Contrast = 25;
  effects.Saturation = 140;
  effects.Exposure = 30;
  TConversionHook hook;
  THookInfo info;
  info.Bitmap = &converted;
  hook.ConverterCustomHook(effects, info);
  const TCropBands crop = CropFromMargins({10, 0, 40, 0}, kPicture.size(), {720, 480});
  ASSERT_EQ(crop, (TCropBands{16, 0, 68, 0}));
  const QImage written =
      BitmapAsImage(converted).copy(crop.Left, crop.Top, 720 - crop.Left - crop.Right, 480 - crop.Top - crop.Bottom);
  QImage expected(TfrmCrop::kBoxWidth, TfrmCrop::kBoxHeight, QImage::Format_RGB32);
  expected.fill(TfrmCrop::BoxColour());
  DrawFitted(expected, written);
  EXPECT_EQ(Box("imgOutput"), expected);
  // The left box shows the frame itself.
  QImage source(TfrmCrop::kBoxWidth, TfrmCrop::kBoxHeight, QImage::Format_RGB32);
  source.fill(TfrmCrop::BoxColour());
  DrawFitted(source, BitmapAsImage(*frame));
  EXPECT_EQ(Box("imgPreview"), source);

  // While paused the right box still follows the effects.
  Part<QSpinBox>("spedtContrast")->setValue(0);
  PumpFor(3 * TfrmCrop::kRefreshMs);
  EXPECT_NE(Box("imgOutput"), expected);
  Shoot(*Dialog, "crop-dialog-paused");
}

TEST_F(ui_CropDialog, StopAndPlayAgain) {
  AddRow(Clip720());
  OpenDialog();
  ASSERT_TRUE(WaitForFrames());
  Click("imgbtnStop");
  EXPECT_TRUE(Part<QWidget>("imgbtnPlay")->isEnabled());
  EXPECT_FALSE(Part<QWidget>("imgbtnStop")->isEnabled());
  const TBitmap* stopped = Dialog->CurrentFrame();
  ASSERT_NE(stopped, nullptr) << "the last picture stays";
  Click("imgbtnPlay");
  EXPECT_FALSE(Part<QWidget>("imgbtnPlay")->isEnabled());
  // New frames come again.
  const QImage before = Box("imgPreview");
  EXPECT_TRUE(PumpUntil([&] { return Box("imgPreview") != before; }, 10000));
  // The close box writes nothing.
  Part<QSpinBox>("spedtBrightness")->setValue(400);
  Click("btnClose");
  EXPECT_TRUE(PumpUntil([&] { return !Dialog->isVisible(); }, 5000));
  EXPECT_EQ(Entry().Brightness, kNeutralBrightness);
}

TEST_F(ui_CropDialog, ZoomChoice) {
  struct Case {
    const char* stored;
    int shown;
    int key;  // 0: untouched
    const char* written;
    bool chosen;
  };
  const Case cases[] = {
      {"lbox", 1, 0, "lbox", false},         {"full", 0, 0, "full", false},
      {"center", -1, 0, "center", false},  // a profile's zoom the box does not offer stays
      {"lbox", 1, Qt::Key_Up, "full", true}, {"full", 0, Qt::Key_Down, "lbox", true},
  };
  for (const Case& c : cases) {
    Files.Clear();
    AddRow(Clip720(1.0), [&](TlvFilesRecord& e) { e.ZoomMode = c.stored; });
    OpenDialog();
    QComboBox* zoom = Part<QComboBox>("cmbZoom");
    EXPECT_TRUE(zoom->isVisible());
    EXPECT_EQ(zoom->currentIndex(), c.shown) << c.stored;
    if (c.key) {
      zoom->setFocus();
      QTest::keyClick(zoom, static_cast<Qt::Key>(c.key));
    }
    Click("btnOk");
    EXPECT_EQ(Entry().ZoomMode, c.written) << c.stored << " " << c.key;
    EXPECT_EQ(Entry().ZoomModeChosen, c.chosen) << c.stored << " " << c.key;
    Dialog.reset();
  }
}

// A source that cannot be played: the reason shows in the left box, the player's buttons
// stay off, and OK keeps the crop it cannot show while writing the effects set.
TEST_F(ui_CropDialog, SourceThatDoesNotOpen) {
  const std::string broken = File("broken.mp4");
  std::ofstream(broken) << "not a video";
  AddRow(broken, [](TlvFilesRecord& e) {
    e.CropUpPreview = 12;
    e.CropTop = 20;
    e.CropRight = 8;
    e.Contrast = 30;
  });
  OpenDialog();
  EXPECT_EQ(Dialog->SourceState(), TfrmCrop::TSourceState::Failed);
  EXPECT_FALSE(Tracker()->isVisible());
  EXPECT_FALSE(Part<QWidget>("imgbtnPlay")->isEnabled());
  EXPECT_FALSE(Part<QWidget>("imgbtnpause")->isEnabled());
  EXPECT_TRUE(Part<TPictureBox>("imgPreview")->toolTip().startsWith("This file cannot be played:"));
  EXPECT_EQ(Part<TTrackBar2>("trcContrast")->PositionL(), 30) << "the entry's effects, not the design's";
  Shoot(*Dialog, "crop-dialog-failed");
  Part<QSpinBox>("spedtSaturation")->setValue(300);
  Click("btnOk");
  EXPECT_EQ(Entry().CropUpPreview, 12);
  EXPECT_EQ(Entry().CropTop, 20);
  EXPECT_EQ(Entry().CropRight, 8);
  EXPECT_EQ(Entry().Contrast, 30);
  EXPECT_EQ(Entry().Saturation, 300);
  EXPECT_EQ(Entry().Brightness, kNeutralBrightness);
}

TEST_F(ui_CropDialog, SourceWithoutVideo) {
  AddRow(SoundOnly(), [](TlvFilesRecord& e) {
    e.Exposure = 40;
    e.CropUpPreview = 5;
  });
  OpenDialog();
  EXPECT_EQ(Dialog->SourceState(), TfrmCrop::TSourceState::NoVideo);
  EXPECT_FALSE(Tracker()->isVisible());
  for (const char* box : {"spedUp", "spedDown", "spedLeft", "spedRight"}) {
    EXPECT_FALSE(Part<QSpinBox>(box)->isEnabled()) << box;
    EXPECT_EQ(Value(box), 0) << box;
  }
  for (const char* bar : {"trcBrightness", "trcContrast", "trcSaturation", "trcExposure"})
    EXPECT_FALSE(Part<TTrackBar2>(bar)->isEnabled()) << bar;
  EXPECT_TRUE(Part<QWidget>("imgbtnpause")->isEnabled()) << "the sound plays";
  Click("btnOk");
  EXPECT_EQ(Entry().CropUpPreview, 0);
  EXPECT_EQ(Entry().CropTop, 0);
  EXPECT_EQ(Entry().Exposure, 40);
}

}  // namespace
}  // namespace quenza::test
