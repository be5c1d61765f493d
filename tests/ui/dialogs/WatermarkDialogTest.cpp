// The watermark dialog driven as a user does, with real playback of generated clips:
// items round-tripping through OK and reopening, the seconds an item shows in, new
// items, Up and Down, deleting, the range bar, resizing, the stage against the
// conversion's frame, and what happens with sources and pictures that do not open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <thread>

#include "WatermarkDialogFixture.h"
#include "app/ConversionHook.h"
#include "app/Rounding.h"
#include "app/WatermarkPicture.h"
#include "media/player/FFPlay.h"
#include "ui/widgets/WatermarkItems.h"

namespace quenza::test {
namespace {

// The stored values of an item that OK writes, for comparing.
std::string Describe(const TWmRec& w) {
  char text[512];
  std::snprintf(text, sizeof text,
                "kind %d text '%s' font %s %d %d%d%d%d #%06x box %d,%d %dx%d op %d back #%06x/%d image '%s' %d,%d "
                "%dx%d op %d secs %d..%d",
                w.Kind, w.Text.c_str(), w.Font.Name.c_str(), w.Font.Size, w.Font.Bold, w.Font.Italic,
                w.Font.Underline, w.Font.StrikeOut, w.Font.Color, w.TextLeft, w.TextTop, w.TextWidth, w.TextHeight,
                w.TextOpacity, w.BackColor, w.HasBackground, w.ImageFile.c_str(), w.ImageLeft, w.ImageTop,
                w.ImageWidth, w.ImageHeight, w.ImageOpacity, w.StartSec, w.EndSec);
  return text;
}

std::vector<std::string> Describe(const TWatermarkList& list) {
  std::vector<std::string> lines;
  for (const auto& w : list) lines.push_back(w ? Describe(*w) : "null");
  return lines;
}

// A red text in a red box over frame pixels 8..47 x 8..27, shown in seconds start..end.
std::unique_ptr<TWmRec> RedBox(int start, int end) {
  auto item = std::make_unique<TWmRec>();
  item->Text = "Hg";
  item->TextLeft = 8;
  item->TextTop = 8;
  item->TextWidth = 40;
  item->TextHeight = 20;
  item->HasBackground = true;
  item->BackColor = 0x0000FF;  // red
  item->Font.Color = 0x0000FF;
  item->TextOpacity = 255;
  item->StartSec = start;
  item->EndSec = end;
  return item;
}

// A slider moved with the keys: to its end, then down by pages of 10.
void SetWithKeys(QSlider* slider, int pagesDown) {
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_End);
  for (int i = 0; i < pagesDown; ++i) QTest::keyClick(slider, Qt::Key_PageDown);
}

TEST_F(ui_WatermarkDialog, ItemsRoundTripThroughOkAndReopening) {
  const std::string picture = WriteGradientPicture(Profile.Temp().File("logo.bmp"), 64, 40);
  AddRow(WatermarkClip(3));
  Open();
  EXPECT_EQ(Stage()->FrameSize(), QSize(320, 240));

  AddText("First");
  ASSERT_EQ(Lines(), 1);
  EXPECT_EQ(List()->LineText(0), "First");
  SetWithKeys(Child<QSlider>("trcTextTran"), 5);  // 255 - 50
  EXPECT_EQ(Text("edtTextTran"), "205");
  // Dragged by a fraction of a frame pixel: stored rounded, halves to even.
  const QRectF textStart = Stage()->Selected()->Rect();
  Drag(textStart.center(), textStart.center() + QPointF(31.3, -20.6));
  const QRectF textMoved = Stage()->Selected()->Rect();
  EXPECT_NE(textMoved.topLeft(), textStart.topLeft());
  EXPECT_EQ(textMoved.size(), textStart.size());

  AddImage(picture);
  ASSERT_EQ(Lines(), 2);
  const QRectF imageStart = Stage()->Selected()->Rect();
  EXPECT_EQ(imageStart.size(), QSizeF(64, 40)) << "a picture comes at its own size";
  // The bottom-right handle dragged outwards: the picture grows.
  Drag(imageStart.bottomRight(), imageStart.bottomRight() + QPointF(25, 14));
  const QRectF imageResized = Stage()->Selected()->Rect();
  EXPECT_GT(imageResized.width(), 80);
  EXPECT_GT(imageResized.height(), 48);
  EXPECT_EQ(imageResized.topLeft(), imageStart.topLeft());
  Click("btnStartUp1");
  Click("btnStartUpEndDown");
  EXPECT_EQ(Text("edtStart"), "0:00:01");
  EXPECT_EQ(Text("edtEnd"), "0:00:02");
  // The picture goes under the text: it is drawn first.
  Click("btnUp");
  EXPECT_EQ(List()->CurrentLine(), 0);
  Click("btnOk");
  ASSERT_FALSE(Dialog->isVisible());

  const TlvFilesRecord* entry = Files.Entry(0);
  ASSERT_EQ(entry->Watermarks.size(), 2u);
  const TWmRec& image = *entry->Watermarks[0];
  const TWmRec& text = *entry->Watermarks[1];
  EXPECT_EQ(image.Kind, TWmRec::kImageKind);
  EXPECT_EQ(image.ImageFile, picture);
  EXPECT_EQ(QRect(image.ImageLeft, image.ImageTop, image.ImageWidth, image.ImageHeight), StoredRect(imageResized));
  EXPECT_EQ(image.ImageOpacity, 205) << "a new item takes the opacity box's value";
  EXPECT_EQ(image.StartSec, 1);
  EXPECT_EQ(image.EndSec, 2);
  EXPECT_EQ(text.Kind, TWmRec::kTextKind);
  EXPECT_EQ(text.Text, "First");
  EXPECT_EQ(QRect(text.TextLeft, text.TextTop, text.TextWidth, text.TextHeight), StoredRect(textMoved));
  EXPECT_EQ(text.TextOpacity, 205);
  EXPECT_EQ(text.Font.Size, 26);
  EXPECT_EQ(text.Font.Color, 0xFF0000u) << "blue";
  EXPECT_TRUE(text.HasBackground);
  EXPECT_EQ(text.BackColor, 0x008000u) << "green";
  EXPECT_EQ(text.StartSec, 0);
  EXPECT_EQ(text.EndSec, 3);
  const std::vector<std::string> stored = Describe(entry->Watermarks);

  // Reopened: the same lines in the same order, each control showing its item.
  Dialog.reset();
  Open();
  ASSERT_EQ(Lines(), 2);
  EXPECT_EQ(List()->LineText(0).toStdString(), picture);
  EXPECT_EQ(List()->LineText(1), "First");
  EXPECT_EQ(List()->CurrentLine(), 1) << "the last line is selected";
  EXPECT_EQ(Text("edtTextHoriz").toInt(), text.TextLeft);
  EXPECT_EQ(Text("edtTextVert").toInt(), text.TextTop);
  EXPECT_EQ(Text("edtTextTran"), "205");
  EXPECT_EQ(Text("edtEnd"), "0:00:03");
  ClickLine(0);
  EXPECT_EQ(Text("edtTextHoriz").toInt(), image.ImageLeft);
  EXPECT_EQ(Text("edtTextVert").toInt(), image.ImageTop);
  EXPECT_EQ(Text("edtTextTran"), "205");
  EXPECT_EQ(Text("edtStart"), "0:00:01");
  EXPECT_EQ(Text("edtEnd"), "0:00:02");
  EXPECT_EQ(Stage()->Selected()->Rect(), QRectF(StoredRect(imageResized)));
  EXPECT_FALSE(Child<QComboBox>("suiFontCmb")->isEnabled()) << "an image item has no font";
  Click("btnOk");
  EXPECT_EQ(Describe(Files.Entry(0)->Watermarks), stored) << "reopening and OK change nothing";

  // Cancel writes nothing.
  Dialog.reset();
  Open();
  Click("btnDelete");
  AddText("Gone");
  Click("btnCancel");
  EXPECT_EQ(Describe(Files.Entry(0)->Watermarks), stored);
}

TEST_F(ui_WatermarkDialog, NewItemSpansTheWholeFile) {
  AddRow(WatermarkClip(3.5));
  Open();
  EXPECT_EQ(Range()->Max(), 3);
  AddText("Whole");
  EXPECT_EQ(Text("edtStart"), "0:00:00");
  EXPECT_EQ(Text("edtEnd"), "0:00:03");
  EXPECT_EQ(Range()->PositionL(), 0);
  EXPECT_EQ(Range()->PositionU(), 3);
  Click("btnOk");
  const TWmRec& item = *Files.Entry(0)->Watermarks.at(0);
  EXPECT_EQ(item.StartSec, 0);
  EXPECT_EQ(item.EndSec, 3) << "3.5 s: shown through 3.999 s, the whole file";
}

TEST_F(ui_WatermarkDialog, UpAndDownAtTheEndsAndWhatDeletingSelects) {
  AddRow(WatermarkClip(2));
  Open();
  for (const char* t : {"A", "B", "C"}) AddText(t);
  auto order = [&] {
    QString s;
    for (int i = 0; i < Lines(); ++i) s += List()->LineText(i);
    return s;
  };
  ClickLine(0);
  Click("btnUp");
  EXPECT_EQ(order(), "ABC") << "Up on the first line";
  EXPECT_EQ(List()->CurrentLine(), 0);
  ClickLine(2);
  Click("btnDown");
  EXPECT_EQ(order(), "ABC") << "Down on the last line";
  Click("btnUp");
  EXPECT_EQ(order(), "ACB");
  EXPECT_EQ(List()->CurrentLine(), 1);

  ClickLine(0);
  Click("btnDelete");
  EXPECT_EQ(order(), "CB");
  EXPECT_EQ(List()->CurrentLine(), 0) << "the new first line";
  AddText("D");
  ClickLine(2);
  Click("btnDelete");
  EXPECT_EQ(order(), "CB");
  EXPECT_EQ(List()->CurrentLine(), 1) << "deleting the third selects the second";
  EXPECT_EQ(Text("edtTextHoriz").toInt(), StoredRect(Stage()->Selected()->Rect()).x())
      << "the controls show the selected line";
  Click("btnDelete");
  Click("btnDelete");
  EXPECT_EQ(Lines(), 0);
  EXPECT_EQ(Stage()->Selected(), nullptr);
  EXPECT_FALSE(Child<QWidget>("btnDelete")->isEnabled());
  EXPECT_FALSE(Child<QWidget>("trcTextHoriz")->isEnabled());
  EXPECT_FALSE(Range()->isEnabled());
}

TEST_F(ui_WatermarkDialog, RangeBarNeverLetsTheStartReachTheEnd) {
  AddRow(WatermarkClip(3));
  Open();
  AddText("Range");
  for (int i = 0; i < 6; ++i) Click("btnStartUp1");
  EXPECT_EQ(Range()->PositionL(), 2);
  EXPECT_EQ(Range()->PositionU(), 3);
  EXPECT_EQ(Text("edtStart"), "0:00:02");
  for (int i = 0; i < 6; ++i) Click("btnStartUpEndDown");
  EXPECT_EQ(Range()->PositionU(), 3);
  EXPECT_EQ(Text("edtEnd"), "0:00:03");
  // The lower thumb dragged past the upper one with the mouse.
  for (int i = 0; i < 3; ++i) Click("btnStartUpStartDown");
  EXPECT_EQ(Range()->PositionL(), 0);
  const TTrackRect lower = Range()->Geometry().LowerThumbRect();
  const QPoint from((lower.Left + lower.Right) / 2, Range()->height() / 2);
  QTest::mousePress(Range(), Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(Range()->width() - 2, from.y()),
                   Range()->mapToGlobal(QPointF(Range()->width() - 2, from.y())), Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(Range(), &move);
  QTest::mouseRelease(Range(), Qt::LeftButton, {}, QPoint(Range()->width() - 2, from.y()));
  EXPECT_EQ(Range()->PositionL(), 2);
  EXPECT_EQ(Range()->PositionU(), 3);
  Click("btnOk");
  const TWmRec& item = *Files.Entry(0)->Watermarks.at(0);
  EXPECT_EQ(item.StartSec, 2);
  EXPECT_EQ(item.EndSec, 3);
}

// An item of seconds 10 to 12 over frames at the edges of its seconds, handed in as the
// player's video thread hands them.
TEST_F(ui_WatermarkDialog, ItemShowsFrom10To12Point999Seconds) {
  TWatermarkList items;
  items.push_back(RedBox(10, 12));
  AddRow(WatermarkClip(2), std::move(items));
  Open();
  EXPECT_EQ(Text("edtStart"), "0:00:10") << "the item keeps seconds beyond the bar";
  PausePlayer();
  TFFPlayer& player = Dialog->Player();
  TBitmap black;
  black.SetSize(320, 240);
  for (int y = 0; y < 240; ++y) std::memset(black.ScanLine(y), 0, 320 * 3);
  struct Case {
    int64_t pts;
    bool shown;
  };
  for (const Case c : {Case{9'999'999, false}, Case{10'000'000, true}, Case{12'999'999, true},
                       Case{13'000'000, false}}) {
    SCOPED_TRACE(c.pts);
    std::thread video([&] { player.OnHook(&player, &black, c.pts); });
    video.join();
    ASSERT_TRUE(PumpUntil([&] { return Dialog->ShownTime() == c.pts; }, 10000));
    const QRgb centre = Dialog->StagePicture().pixel(28, 18);
    EXPECT_EQ(qRed(centre) > 200, c.shown) << qRed(centre);
    EXPECT_EQ(qGreen(centre), 0);
  }
}

// While the source plays, every frame shown shows the item only within its seconds.
TEST_F(ui_WatermarkDialog, ShownOnlyInItsSecondsWhilePlaying) {
  TWatermarkList items;
  items.push_back(RedBox(1, 1));
  AddRow(WatermarkClip(2.6), std::move(items));
  std::vector<std::pair<int64_t, bool>> seen;  // frame time, the item showed
  QObject watching;  // goes before seen: no frame shown after the test is recorded
  Open(0, false);
  QObject::connect(Dialog.get(), &TfrmWaterMark::FrameShown, &watching, [&](int64_t pts) {
    const QRgb p = Dialog->StagePicture().pixel(28, 18);
    seen.emplace_back(pts, qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40);
  });
  ASSERT_TRUE(PumpUntil([&] { return Dialog->ShownTime() >= 2'300'000; }, 30000));
  int inside = 0, outside = 0;
  for (const auto& [pts, shown] : seen) {
    const bool expected = pts >= 1'000'000 && pts < 2'000'000;
    EXPECT_EQ(shown, expected) << "frame at " << pts;
    ++(expected ? inside : outside);
  }
  // Frames come latest-wins: a slow machine shows fewer of them, but both sides are seen.
  EXPECT_GE(inside, 3);
  EXPECT_GE(outside, 3);
}

// The view: a checkerboard of 13-pixel squares, grey where column and row have the same
// parity, and the frame fitted to the view's width, centred.
TEST_F(ui_WatermarkDialog, StageFitsTheFrameOnACheckerboard) {
  AddRow(WatermarkClip(2, 640, 360));
  Open();
  PausePlayer();
  const QImage view = Stage()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(view.size(), QSize(592, 427));
  const QRgb grey = qRgb(176, 176, 176), white = qRgb(255, 255, 255);
  EXPECT_EQ(view.pixel(2, 2), grey);
  EXPECT_EQ(view.pixel(15, 2), white);
  EXPECT_EQ(view.pixel(2, 15), white);
  EXPECT_EQ(view.pixel(15, 15), grey);
  EXPECT_EQ(view.pixel(28, 30), grey);
  EXPECT_EQ(view.pixel(580, 420), view.pixel(580 - 26, 420));
  // 640 x 360 in 592 x 427: 592 x 333, from y = 47.
  const QRectF picture = Stage()->Fit().PictureRect();
  EXPECT_DOUBLE_EQ(picture.width(), 592);
  EXPECT_DOUBLE_EQ(picture.top(), 47);
  EXPECT_EQ(Stage()->mapFromScene(QPointF(0, 0)), QPoint(0, 47));
  EXPECT_EQ(Stage()->mapFromScene(QPointF(640, 360)), QPoint(592, 380));
  // The crop outline (no crop: the frame's edge), two pixels of green inside the picture.
  EXPECT_EQ(view.pixel(296, 46), white);
  EXPECT_EQ(view.pixel(296, 47), qRgb(0, 128, 0));
  EXPECT_EQ(view.pixel(296, 48), qRgb(0, 128, 0));
  EXPECT_EQ(view.pixel(0, 200), qRgb(0, 128, 0));
  // The picture itself: the generated clip's colour bars, box-averaged.
  const QImage frame = Dialog->ShownFrame().scaled(592, 333, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  int far = 0;
  for (int y = 110; y < 230; y += 7)
    for (int x = 10; x < 580; x += 7) {
      const QRgb a = view.pixel(x, y), b = frame.pixel(x, y - 47);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60) ++far;
    }
  EXPECT_LT(far, 40) << "pixels far from the frame's";
}

// A picture resized in the dialog (a handle, then a handle with Ctrl about its centre) is
// stored with its rectangle, and the conversion draws it at that size.
TEST_F(ui_WatermarkDialog, ResizedImageIsStoredAndConvertedAtItsRectangle) {
  const std::string picture = WriteGradientPicture(Profile.Temp().File("logo.bmp"), 64, 40);
  AddRow(WatermarkClip(2));
  Open();
  AddImage(picture);
  const QRectF start = Stage()->Selected()->Rect();
  Drag(start.bottomRight(), start.bottomRight() + QPointF(0, 30));
  const QRectF taller = Stage()->Selected()->Rect();
  EXPECT_NEAR(taller.height(), 70, 1.5);
  EXPECT_NEAR(taller.width(), 64, 1e-6);
  // Ctrl on the right handle: the half width is the distance from the centre.
  const QPointF handle(taller.right(), taller.center().y());
  Drag(handle, handle + QPointF(18, 0), Qt::ControlModifier);
  const QRectF wider = Stage()->Selected()->Rect();
  EXPECT_NEAR(wider.center().x(), taller.center().x(), 1e-9) << "the centre stays";
  EXPECT_NEAR(wider.width(), 100, 1.5);
  EXPECT_NEAR(wider.height(), taller.height(), 1e-6);
  Click("btnOk");

  const TWmRec& item = *Files.Entry(0)->Watermarks.at(0);
  const QRect stored(item.ImageLeft, item.ImageTop, item.ImageWidth, item.ImageHeight);
  EXPECT_EQ(stored, StoredRect(wider));
  // The conversion: a grey frame gets the picture exactly over the stored rectangle.
  TBitmap frame;
  frame.SetSize(320, 240);
  for (int y = 0; y < 240; ++y) std::memset(frame.ScanLine(y), 128, 320 * 3);
  TConversionHook hook;
  THookInfo info;
  info.Bitmap = &frame;
  hook.ConverterCustomHook(*Files.Entry(0), info);
  auto changed = [&](int x, int y) {
    const uint8_t* p = frame.ScanLine(y) + 3 * x;
    return !(p[0] == 128 && p[1] == 128 && p[2] == 128);
  };
  int left = 320, right = -1, top = 240, bottom = -1;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (changed(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_EQ(QRect(QPoint(left, top), QPoint(right, bottom)), stored);
}

// What the stage shows of a frame against what the conversion's hook makes of the same
// frame: the mean absolute difference per channel, the largest difference of a channel,
// and the share of pixels where a channel differs by more than 24 (text edges would be
// the first to differ: the stage blends with Qt, the hook in integers).
TEST_F(ui_WatermarkDialog, StageShowsWhatTheConversionDraws) {
  const std::string picture = WriteGradientPicture(Profile.Temp().File("logo.bmp"), 64, 40);
  TWatermarkList items;
  {
    auto boxed = std::make_unique<TWmRec>();
    boxed->Text = "Boxed text";
    boxed->Font.Name = "DejaVu Sans";
    boxed->Font.Size = 16;
    boxed->Font.Bold = true;
    boxed->Font.Color = 0xFFFFFF;
    boxed->HasBackground = true;
    boxed->BackColor = 0x804020;
    boxed->TextLeft = -6;
    boxed->TextTop = 20;
    const QSize box = WatermarkTextBoxSize(boxed->Font, boxed->Text);
    boxed->TextWidth = box.width() + 10;
    boxed->TextHeight = box.height();
    boxed->TextOpacity = 200;
    boxed->EndSec = 100;
    items.push_back(std::move(boxed));
    auto clear = std::make_unique<TWmRec>();
    clear->Text = "Over the picture";
    clear->Font.Name = "DejaVu Serif";
    clear->Font.Size = 20;
    clear->Font.Italic = true;
    clear->Font.Underline = true;
    clear->Font.Color = 0x00FFFF;
    clear->TextLeft = 30;
    clear->TextTop = 150;
    const QSize size = WatermarkTextBoxSize(clear->Font, clear->Text);
    clear->TextWidth = size.width();
    clear->TextHeight = size.height();
    clear->TextOpacity = 255;
    clear->EndSec = 100;
    items.push_back(std::move(clear));
    auto image = std::make_unique<TWmRec>();
    image->Kind = TWmRec::kImageKind;
    image->ImageFile = picture;
    image->ImageLeft = 230;
    image->ImageTop = 90;
    image->ImageWidth = 100;
    image->ImageHeight = 30;
    image->ImageOpacity = 150;
    image->EndSec = 100;
    items.push_back(std::move(image));
  }
  const int row = AddRow(WatermarkClip(3), std::move(items));
  {
    TlvFilesRecord entry = *Files.CopyEntry(row);
    entry.CropLeft = 20;
    entry.CropTop = 10;
    Files.SetEntry(row, entry);
  }
  Open();
  PausePlayer();
  const QImage stage = Dialog->StagePicture();
  const QImage frame = Dialog->ShownFrame();
  const int64_t pts = Dialog->ShownTime();
  ASSERT_EQ(frame.size(), QSize(320, 240));
  Shoot(*Dialog, "watermark-dialog-compare");
  stage.save(QString::fromStdString(Profile.Temp().File("stage.png")));
  Click("btnOk");

  TBitmap converted;
  converted.SetSize(320, 240);
  for (int y = 0; y < 240; ++y) std::memcpy(converted.ScanLine(y), frame.constScanLine(y), 320 * 3);
  TConversionHook hook;
  THookInfo info;
  info.Bitmap = &converted;
  info.PTS = pts;
  hook.ConverterCustomHook(*Files.Entry(row), info);

  double sum = 0;
  int over = 0, over8 = 0, worst = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const QRgb s = stage.pixel(x, y);
      const uint8_t* c = converted.ScanLine(y) + 3 * x;
      const int d[3] = {std::abs(qBlue(s) - c[0]), std::abs(qGreen(s) - c[1]), std::abs(qRed(s) - c[2])};
      sum += d[0] + d[1] + d[2];
      const int most = std::max({d[0], d[1], d[2]});
      worst = std::max(worst, most);
      if (most > 24) ++over;
      if (most > 8) ++over8;
    }
  const double mean = sum / (320.0 * 240 * 3);
  const double share = over / (320.0 * 240);
  std::printf("stage against conversion: mean absolute difference %.3f per channel, largest %d, %.3f %% of pixels "
              "over 8, %.3f %% over 24\n",
              mean, worst, over8 * 100.0 / (320 * 240), share * 100);
  // Both draw the same pictures; only the rounding of the blend differs.
  EXPECT_LT(mean, 0.25);
  EXPECT_LE(worst, 4);
  EXPECT_EQ(share, 0.0);
}

TEST_F(ui_WatermarkDialog, SourceThatDoesNotOpenLeavesTheEntryAlone) {
  const std::string broken = Profile.Temp().File("broken.mp4");
  {
    std::FILE* f = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a video", f);
    std::fclose(f);
  }
  TWatermarkList items;
  items.push_back(std::make_unique<TWmRec>());
  items.back()->Text = "kept";
  AddRow(broken, std::move(items));
  Open(0, false);
  EXPECT_FALSE(Dialog->SourceOpened());
  ASSERT_EQ(Messages.Shown().size(), 1u);
  EXPECT_EQ(Messages.Shown()[0].rfind("Warning: Cannot open " + broken + ": ", 0), 0u) << Messages.Shown()[0];
  EXPECT_EQ(Lines(), 0);
  EXPECT_FALSE(Child<QWidget>("btnAddText")->isEnabled());
  EXPECT_FALSE(Child<QWidget>("btnAddImage")->isEnabled());
  EXPECT_FALSE(Child<QWidget>("imgbtnPlay")->isEnabled());
  Click("btnOk");
  ASSERT_EQ(Files.Entry(0)->Watermarks.size(), 1u);
  EXPECT_EQ(Files.Entry(0)->Watermarks[0]->Text, "kept");
}

TEST_F(ui_WatermarkDialog, PictureThatDoesNotLoadAddsNoLine) {
  const std::string garbage = Profile.Temp().File("garbage.bmp");
  {
    std::FILE* f = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("BM but no picture", f);
    std::fclose(f);
  }
  AddRow(WatermarkClip(2));
  Open();
  AddImage(garbage);
  EXPECT_EQ(Lines(), 0);
  ASSERT_EQ(Messages.Shown().size(), 1u);
  EXPECT_EQ(Messages.Shown()[0], "Warning: Bitmap image is not valid: " + garbage);
  EXPECT_TRUE(Dialogs.LastFilter.startsWith("Bitmap files (*.bmp")) << Dialogs.LastFilter.toStdString();
  Dialogs.Files.clear();  // the user cancels the next one
  Click("btnAddImage");
  EXPECT_EQ(Lines(), 0);
}

// A text wiped in the editor draws nothing, on the stage as in the conversion, and OK
// leaves it out.
TEST_F(ui_WatermarkDialog, EmptyTextShowsNothingAndIsNotStored) {
  AddRow(WatermarkClip(2));
  Open();
  AddText("Soon gone");
  PausePlayer();
  DoubleClickLine(0);
  QLineEdit* editor = Child<QLineEdit>("edt1");
  ASSERT_TRUE(editor->isVisible());
  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(List()->LineText(0), "");
  EXPECT_EQ(Dialog->StagePicture(), Dialog->ShownFrame().convertToFormat(QImage::Format_RGB32));
  Click("btnOk");
  EXPECT_TRUE(Files.Entry(0)->Watermarks.empty());
}

TEST_F(ui_WatermarkDialog, SourceShorterThanASecond) {
  AddRow(WatermarkClip(0.6));
  Open();
  AddText("Short");
  EXPECT_FALSE(Range()->isEnabled()) << "nothing to choose";
  EXPECT_EQ(Text("edtStart"), "0:00:00");
  EXPECT_EQ(Text("edtEnd"), "0:00:00");
  Click("btnOk");
  const TWmRec& item = *Files.Entry(0)->Watermarks.at(0);
  EXPECT_EQ(item.StartSec, 0);
  EXPECT_EQ(item.EndSec, 0) << "second 0 is the whole file";
}

// The file dialog keeps the event loop running: Delete and OK wait, and a Cancel given
// meanwhile closes the dialog once the file dialog is gone.
TEST_F(ui_WatermarkDialog, BusyWhileTheFileDialogIsOpen) {
  class TClickingDialogs : public TScriptedDialogs {
   public:
    QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& filter) override {
      if (During) During();
      return TScriptedDialogs::GetOpenFileNames(parent, caption, filter);
    }
    std::function<void()> During;
  } dialogs;
  AddRow(WatermarkClip(2));
  TWatermarkDialogServices services;
  services.Messages = &Messages;
  services.Dialogs = &dialogs;
  Dialog = std::make_unique<TfrmWaterMark>(Files, 0, Settings, services);
  Dialog->show();
  ASSERT_TRUE(PumpUntil([&] { return Dialog->Ready(); }, 30000));
  AddText("Stays");
  bool sawBusy = false;
  dialogs.During = [&] {
    sawBusy = Dialog->Busy();
    QTest::mouseClick(Child<QWidget>("btnDelete"), Qt::LeftButton);
    QTest::mouseClick(Child<QWidget>("btnOk"), Qt::LeftButton);
    EXPECT_EQ(Lines(), 1) << "Delete waits";
    EXPECT_TRUE(Dialog->isVisible()) << "OK waits";
    QTest::mouseClick(Child<QWidget>("btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(Dialog->isVisible());
  };
  QTest::mouseClick(Child<QWidget>("btnAddImage"), Qt::LeftButton);
  EXPECT_TRUE(sawBusy);
  EXPECT_TRUE(PumpUntil([&] { return !Dialog->isVisible(); }, 10000)) << "the Cancel given meanwhile closes";
  EXPECT_EQ(Dialog->result(), QDialog::Rejected);
  EXPECT_TRUE(Files.Entry(0)->Watermarks.empty());
}

}  // namespace
}  // namespace quenza::test
