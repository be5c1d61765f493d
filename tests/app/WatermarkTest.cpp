// The watermark dialog's rules without widgets (places, rounding, OK's list, the stage's
// fit, new items, handles, the range bar, the line after a delete), what a watermark
// looks like for the stage and the conversion alike, and the frame copy shared by the
// player's video thread and the main thread.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "app/ColourList.h"
#include "app/ConversionHook.h"
#include "app/SharedFrameCopy.h"
#include "app/WatermarkLayout.h"
#include "app/WatermarkPicture.h"
#include "support/QtGuiEnvironment.h"

namespace quenza {
namespace {

// Each row gets w * 3 bytes, three per pixel; the generator is seeded, so two bitmaps of one size
// filled with the same seed are identical, which lets one serve as the untouched copy of the
// other.
void FillNoise(TBitmap& b, int w, int h, uint32_t seed) {
  b.SetSize(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(rng());
}

// ---- places and OK ----

TEST(WatermarkLayout, PlacesAreStoredInWholePixelsHalvesToEven) {
  struct Case {
    QRectF rect;
    int left, top, width, height;
  };
  // Halves go to the even neighbour: 10.5 gives 10, 11.5 gives 12, -1.5 gives -2 and 2.5 gives 2;
  // other fractions go to the nearest, so 7.4999 gives 7, 7.5001 gives 8 and -10.6 gives -11.
  const Case cases[] = {
      {QRectF(10.5, 11.5, 100.5, 41.5), 10, 12, 100, 42},
      {QRectF(-0.5, -1.5, 2.5, 3.5), 0, -2, 2, 4},
      {QRectF(7.4999, 7.5001, 20.0, 20.0), 7, 8, 20, 20},
      {QRectF(-10.6, 3.0, 63.9, 0.4), -11, 3, 64, 0},
  };
  for (const Case& c : cases) {
    for (int kind : {TWmRec::kTextKind, TWmRec::kImageKind}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << c.rect.x() << "," << c.rect.y());
      TWmRec item;
      item.Kind = kind;
      // The opacity 300 is out of range and must come back as 255.
      StorePlace({c.rect, 300}, item);
      const TWmPlace back = PlaceOfItem(item);
      EXPECT_EQ(back.Rect, QRectF(c.left, c.top, c.width, c.height));
      EXPECT_EQ(back.Opacity, 255) << "opacities stay within 0 .. 255";
      EXPECT_EQ(StoredRect(c.rect), QRect(c.left, c.top, c.width, c.height));
      // The other kind's fields are left alone.
      EXPECT_EQ(kind == TWmRec::kTextKind ? item.ImageWidth : item.TextWidth, 0);
    }
  }
}

TEST(WatermarkLayout, OkReusesTheEntrysItemsAndLeavesOutItemsThatDrawNothing) {
  TWatermarkList list;
  for (int i = 0; i < 3; ++i) list.push_back(std::make_unique<TWmRec>());
  const TWmRec* first = list[0].get();
  const TWmRec* second = list[1].get();

  // Item 1 has an empty text and item 3 is an image without a file, so only items 0 and 2 are
  // kept; they land on the first two objects and the third object is dropped.
  std::vector<TWmRec> items(4);
  items[0].Text = "top";
  items[0].StartSec = 3;
  items[1].Text = "";  // a text item whose text was wiped
  items[2].Kind = TWmRec::kImageKind;
  items[2].ImageFile = "/pictures/logo.bmp";
  items[2].ImageWidth = 128;
  items[3].Kind = TWmRec::kImageKind;  // no file: draws nothing
  WriteWatermarks(items, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].get(), first) << "the object at a position is reused";
  EXPECT_EQ(list[1].get(), second);
  EXPECT_EQ(list[0]->Text, "top");
  EXPECT_EQ(list[0]->StartSec, 3);
  EXPECT_EQ(list[1]->ImageFile, "/pictures/logo.bmp");
  EXPECT_EQ(list[1]->ImageWidth, 128);

  // More items than objects: the missing ones are made; none: the list empties.
  std::vector<TWmRec> more(3);
  // With three items the two kept objects are reused and a third is made.
  for (TWmRec& item : more) item.Text = "x";
  WriteWatermarks(more, list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].get(), first);
  for (const auto& item : list) ASSERT_NE(item, nullptr);
  // An empty list of items empties the list of objects.
  WriteWatermarks({}, list);
  EXPECT_TRUE(list.empty());
}

TEST(WatermarkLayout, StageFitsTheFrameAndMapsBothWays) {
  struct Case {
    QSizeF frame, view;
    double scale;
    QRectF picture;
  };
  // The scale is the smaller of the two ratios: 1920 x 1080 in 592 x 427 takes 592 / 1920, giving
  // a picture 333 high with (427 - 333) / 2 = 47 above it; 320 x 240 takes 427 / 240, giving a
  // picture about 569 wide centred across.
  const Case cases[] = {
      {{1920, 1080}, {592, 427}, 592.0 / 1920, QRectF(0, (427 - 333) / 2.0, 592, 333)},
      {{320, 240}, {592, 427}, 427.0 / 240, QRectF((592 - 320 * 427.0 / 240) / 2, 0, 320 * 427.0 / 240, 427)},
      {{1080, 1920}, {592, 427}, 427.0 / 1920, QRectF((592 - 1080 * 427.0 / 1920) / 2, 0, 1080 * 427.0 / 1920, 427)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height());
    const TStageFit fit(c.frame, c.view);
    EXPECT_DOUBLE_EQ(fit.Scale(), c.scale);
    EXPECT_NEAR(fit.PictureRect().x(), c.picture.x(), 1e-9);
    EXPECT_NEAR(fit.PictureRect().y(), c.picture.y(), 1e-9);
    EXPECT_NEAR(fit.PictureRect().width(), c.picture.width(), 1e-9);
    EXPECT_NEAR(fit.PictureRect().height(), c.picture.height(), 1e-9);
    // ToView and ToFrame must undo each other, also for points outside the frame, such as negative
    // coordinates.
    for (const QPointF p : {QPointF(0, 0), QPointF(c.frame.width(), c.frame.height()), QPointF(-40.25, 17.5)}) {
      const QPointF back = fit.ToFrame(fit.ToView(p));
      EXPECT_NEAR(back.x(), p.x(), 1e-9);
      EXPECT_NEAR(back.y(), p.y(), 1e-9);
    }
    // The whole view, mapped into the frame and back, spans the view's full width from its left
    // edge.
    const QRectF whole = fit.ToView(fit.ViewInFrame());
    EXPECT_NEAR(whole.width(), c.view.width(), 1e-9);
    EXPECT_NEAR(whole.left(), 0, 1e-9);
  }
  // A new item is centred on the frame point under the view's centre (296, 213).
  const TStageFit fit({1920, 1080}, {592, 427});
  // The view's centre is taken in whole pixels: 592 / 2 = 296 and 427 / 2 = 213, not 213.5.
  const QRectF r = NewItemRect(fit, QSize(592, 427), QSizeF(101, 40));
  const QPointF centre = fit.ToFrame(QPointF(296, 213));
  EXPECT_NEAR(r.center().x(), centre.x(), 1e-9);
  EXPECT_NEAR(r.center().y(), centre.y(), 1e-9);
  EXPECT_EQ(r.size(), QSizeF(101, 40));
}

TEST(WatermarkLayout, HandlesResizeAndCtrlKeepsTheCentre) {
  const QRectF start(100, 50, 40, 20);  // centre (120, 60)
  struct Case {
    const char* name;
    TWmHandle handle;
    QPointF edge;
    bool aboutCentre;
    QRectF expected;
  };
  // From 100..140 by 50..70, a plain handle moves only its own edges, and a left edge pulled past
  // the right side stops 4 wide at 136..140. With Ctrl the distance from the centre (120, 60) goes
  // to both sides: right at 150 is 30, giving 90..150, and the other coordinate, such as y 999, is
  // ignored. A half size below 2 is raised to 2: (120.5, 60) gives 118..122 by 58..62.
  const Case cases[] = {
      {"right", TWmHandle::Right, {150, 0}, false, QRectF(100, 50, 50, 20)},
      {"left past the right side", TWmHandle::Left, {170, 0}, false, QRectF(136, 50, 4, 20)},
      {"bottom-left corner", TWmHandle::BottomLeft, {90, 80}, false, QRectF(90, 50, 50, 30)},
      {"top", TWmHandle::Top, {0, 30}, false, QRectF(100, 30, 40, 40)},
      {"ctrl right", TWmHandle::Right, {150, 999}, true, QRectF(90, 50, 60, 20)},
      {"ctrl left beyond the centre", TWmHandle::Left, {130, 0}, true, QRectF(110, 50, 20, 20)},
      {"ctrl bottom", TWmHandle::Bottom, {0, 75}, true, QRectF(100, 45, 40, 30)},
      {"ctrl corner", TWmHandle::TopLeft, {110, 55}, true, QRectF(110, 55, 20, 10)},
      {"ctrl half size at least 2", TWmHandle::BottomRight, {120.5, 60}, true, QRectF(118, 58, 4, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResizeByHandle(start, c.handle, c.edge, c.aboutCentre), c.expected);
  }
}

TEST(WatermarkLayout, RangeBarNewItemsAndTheLineAfterADelete) {
  // Microseconds are cut to whole seconds: 59,999,999 gives 59.
  EXPECT_EQ(RangeBarFor(59'999'999).Max, 59);
  EXPECT_TRUE(RangeBarFor(59'999'999).Usable);
  EXPECT_EQ(RangeBarFor(1'000'000).Max, 1);
  // Under a second the bar is unusable yet keeps Max 1, while a new item's end is 0.
  EXPECT_FALSE(RangeBarFor(999'999).Usable) << "shorter than a second: nothing to choose";
  EXPECT_EQ(RangeBarFor(999'999).Max, 1);
  EXPECT_EQ(NewItemEndSec(59'999'999), 59);
  EXPECT_EQ(NewItemEndSec(999'999), 0);

  struct Case {
    int deleted, remaining, selected;
  };
  const Case cases[] = {{0, 2, 0}, {2, 2, 1}, {1, 2, 0}, {0, 0, -1}, {5, 3, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(LineAfterDelete(c.deleted, c.remaining), c.selected) << c.deleted << " of " << c.remaining + 1;
}

TEST(ColourList, StandardColoursFirstThenThePalettes) {
  const auto colours = ColourBoxColours();
  // The fixed colours come first and more follow them.
  ASSERT_GT(colours.size(), static_cast<size_t>(kFixedColourCount));
  EXPECT_EQ(colours[kColourBlueIndex].Name, "Blue");
  EXPECT_EQ(colours[kColourBlueIndex].Colour, QColor(0, 0, 255));
  EXPECT_EQ(colours[kColourGreenIndex].Colour, QColor(0, 128, 0));
  EXPECT_EQ(colours[15].Name, "White");
  EXPECT_EQ(colours[19].Name, "Medium Gray");
  // Every colour must be fully opaque.
  for (const auto& c : colours) EXPECT_EQ(c.Colour.alpha(), 255) << c.Name.toStdString();
}

// ---- what a watermark looks like ----

TEST(WatermarkPicture, TextBoxIsTheTextsExtentAt96Dpi) {
  TWmFont font;
  font.Name = "DejaVu Sans";
  font.Size = 26;
  font.Bold = true;
  // 3780 dots per metre is about 96 dots per inch, the resolution the box size is expected at.
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  const QFontMetrics metrics(WatermarkFont(font), &device);
  const QSize box = WatermarkTextBoxSize(font, "Quenza");
  // The box is the text's advance plus 2 pixels by the font's line height, so an empty text is 2
  // wide.
  EXPECT_EQ(box, QSize(metrics.horizontalAdvance("Quenza") + 2, metrics.height()));
  EXPECT_GT(box.height(), 26) << "26 points are about 35 pixels";
  EXPECT_EQ(WatermarkTextBoxSize(font, "").width(), 2);
}

// The layer the stage lays over the frame gives what the conversion draws: a box with a
// background exactly, text over the frame within rounding.
TEST(WatermarkPicture, LayerOverTheFrameIsWhatTheHookDraws) {
  for (bool background : {true, false}) {
    SCOPED_TRACE(background ? "background" : "over the frame");
    // One entry with one text item at (7, 5), shown up to second 10; the hook draws it into
    // hooked, while frame stays the unhooked copy.
    TlvFilesRecord entry;
    TWmRec& item = entry.AddWatermark();
    item.Text = "Wg";
    item.Font.Name = "DejaVu Sans";
    item.Font.Size = 20;
    item.Font.Color = 0x2040F0;
    item.BackColor = 0x00FF80;
    item.HasBackground = background;
    // The item takes the box size the stage would give it.
    const QSize box = WatermarkTextBoxSize(item.Font, item.Text);
    item.TextWidth = box.width();
    item.TextHeight = box.height();
    item.TextLeft = 7;
    item.TextTop = 5;
    item.TextOpacity = 255;
    item.EndSec = 10;
    TBitmap frame;
    FillNoise(frame, 64, 48, 3);
    TBitmap hooked;
    FillNoise(hooked, 64, 48, 3);
    TConversionHook hook;
    THookInfo info;
    info.Bitmap = &hooked;
    hook.ConverterCustomHook(entry, info);

    // The test treats the layer's channels as premultiplied, so a pixel's colour already includes
    // its alpha.
    const QImage layer = WatermarkTextLayer(item);
    ASSERT_FALSE(layer.isNull());
    int worst = 0;
    for (int y = 0; y < box.height(); ++y)
      for (int x = 0; x < box.width(); ++x) {
        const QRgb s = layer.pixel(x, y);
        if (background) {
          // With a background every pixel of the layer must be opaque.
          ASSERT_EQ(qAlpha(s), 255);
        }
        // Bitmap rows hold three bytes per pixel in blue, green, red order, the order src is built
        // in; the item's place shifts rows by 5 and columns by 7.
        const uint8_t* f = frame.ScanLine(5 + y) + 3 * (7 + x);
        const uint8_t* h = hooked.ScanLine(5 + y) + 3 * (7 + x);
        const int a = qAlpha(s);
        const int src[3] = {qBlue(s), qGreen(s), qRed(s)};
        for (int ch = 0; ch < 3; ++ch) {
          // over is source-over with premultiplied colour, rounded; blended then mixes it with the
          // frame at 255 / 256, e.g. frame 100 under an opaque source 200 gives over 200 and (100
          // + 200 * 255) / 256 = 199.
          const int over = src[ch] + (f[ch] * (255 - a) + 127) / 255;
          const int blended = (f[ch] + over * 255) / 256;
          worst = std::max(worst, std::abs(blended - h[ch]));
        }
      }
    // The hook must give these values to the level.
    EXPECT_EQ(worst, 0);
  }
  TWmRec empty;
  empty.TextWidth = 10;
  empty.TextHeight = 10;
  EXPECT_TRUE(WatermarkTextLayer(empty).isNull()) << "an empty text draws nothing";
}

TEST(WatermarkPicture, PicturesOfEveryFormatQtReadsIn24Bit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage source(8, 6, QImage::Format_ARGB32);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) source.setPixel(x, y, qRgba(30 * x, 40 * y, 200, x < 4 ? 255 : 0));
  struct Case {
    const char* file;
    const char* format;
    int tolerance;  // JPEG is lossy
  };
  const Case cases[] = {{"a.bmp", "BMP", 0}, {"a.png", "PNG", 0}, {"a.jpg", "JPEG", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = dir.filePath(c.file);
    ASSERT_TRUE(source.save(path, c.format, 100));
    // Sizes 0, 0 load the picture at its own size; 16, 3 scale it to that size.
    const QImage picture = LoadWatermarkPicture(path.toStdString(), 0, 0);
    ASSERT_EQ(picture.format(), QImage::Format_BGR888);
    ASSERT_EQ(picture.size(), QSize(8, 6));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        // The colour under a transparent pixel stays (PNG keeps it; BMP has no alpha).
        const QRgb p = picture.pixel(x, y);
        EXPECT_NEAR(qRed(p), 30 * x, c.tolerance) << x << "," << y;
        EXPECT_NEAR(qGreen(p), 40 * y, c.tolerance) << x << "," << y;
        EXPECT_NEAR(qBlue(p), 200, c.tolerance) << x << "," << y;
      }
    EXPECT_EQ(LoadWatermarkPicture(path.toStdString(), 16, 3).size(), QSize(16, 3));
  }
  const QString garbage = dir.filePath("garbage.bmp");
  // The file starts like a BMP but holds no picture, so the load must give a null picture.
  std::FILE* f = std::fopen(garbage.toLocal8Bit().constData(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("BM not a picture", f);
  std::fclose(f);
  EXPECT_TRUE(LoadWatermarkPicture(garbage.toStdString(), 0, 0).isNull());
  // A missing file and an empty path give a null picture too.
  EXPECT_TRUE(LoadWatermarkPicture(dir.filePath("missing.bmp").toStdString(), 0, 0).isNull());
  EXPECT_TRUE(LoadWatermarkPicture("", 0, 0).isNull());
}

// ---- the shared frame copy ----

TEST(SharedFrameCopy, LatestWinsBetweenOpenAndRelease) {
  TSharedFrameCopy copy;
  TBitmap frame;
  FillNoise(frame, 40, 30, 1);
  // Before Open there is nowhere to put a frame.
  EXPECT_FALSE(copy.Put(frame, 1)) << "no copy before the file opened";
  EXPECT_FALSE(copy.Take().has_value());
  copy.Open(QSize(20, 15));
  EXPECT_TRUE(copy.Exists());
  // Put returns true only for the first frame after Open or after a Take, which is when the main
  // thread must be told.
  EXPECT_TRUE(copy.Put(frame, 40'000)) << "the first frame tells the main thread";
  EXPECT_FALSE(copy.Put(frame, 80'000)) << "told already";
  // Take returns the latest frame, here the second, not the first.
  auto taken = copy.Take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->Pts, 80'000);
  EXPECT_EQ(taken->Full.size(), QSize(40, 30));
  // The fitted picture takes the size given to Open, 40 x 30 shrunk to 20 x 15.
  EXPECT_EQ(taken->Fitted.size(), QSize(20, 15));
  for (int y = 0; y < 30; ++y)
    ASSERT_EQ(std::memcmp(taken->Full.constScanLine(y), frame.ScanLine(y), 40 * 3), 0) << "row " << y;
  EXPECT_FALSE(copy.Take().has_value()) << "nothing new";
  EXPECT_TRUE(copy.Put(frame, 120'000)) << "taken: the next frame tells again";
  copy.Release();
  EXPECT_FALSE(copy.Exists());
  EXPECT_FALSE(copy.Take().has_value()) << "a released copy has no frame";
  EXPECT_FALSE(copy.Put(frame, 160'000));
  // A frame taken before Release keeps its own pictures.
  EXPECT_EQ(taken->Full.size(), QSize(40, 30)) << "a frame taken before stays whole";
}

TEST(SharedFrameCopy, FittedPictureIsTheBoxAverage) {
  // 6 x 4 frame to 3 x 2: each fitted pixel averages a 2 x 2 box; 7 x 5 to 3 x 2: boxes
  // of 2 or 3 columns and 2 or 3 rows.
  for (const QSize size : {QSize(6, 4), QSize(7, 5)}) {
    SCOPED_TRACE(size.width());
    TBitmap frame;
    FillNoise(frame, size.width(), size.height(), 9);
    TSharedFrameCopy copy;
    copy.Open(QSize(3, 2));
    copy.Put(frame, 0);
    const auto taken = copy.Take();
    ASSERT_TRUE(taken.has_value());
    ASSERT_EQ(taken->Fitted.size(), QSize(3, 2));
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) {
        // Box edges use integer division: width 7 gives column edges 0, 2, 4, 7, so boxes 2, 2 and
        // 3 wide; height 5 gives row edges 0, 2, 5.
        const int x0 = i * size.width() / 3, x1 = (i + 1) * size.width() / 3;
        const int y0 = j * size.height() / 2, y1 = (j + 1) * size.height() / 2;
        int sums[3] = {0, 0, 0}, n = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x, ++n)
            for (int ch = 0; ch < 3; ++ch) sums[ch] += frame.ScanLine(y)[3 * x + ch];
        const QRgb p = taken->Fitted.pixel(i, j);
        // Each mean is rounded by adding half the count: a sum of 10 over 4 pixels gives (10 + 2)
        // / 4 = 3.
        EXPECT_EQ(qBlue(p), (sums[0] + n / 2) / n);
        EXPECT_EQ(qGreen(p), (sums[1] + n / 2) / n);
        EXPECT_EQ(qRed(p), (sums[2] + n / 2) / n);
      }
  }
  // A view larger than the frame: the fitted picture is the frame itself.
  TBitmap small;
  FillNoise(small, 5, 4, 2);
  TSharedFrameCopy copy;
  copy.Open(QSize(50, 40));
  copy.Put(small, 0);
  // A fitted picture is never enlarged.
  EXPECT_EQ(copy.Take()->Fitted.size(), QSize(5, 4));
}

// The video thread puts frames while the main thread takes them, releases the copy and
// opens it again; every frame taken is whole (its rows all from one put).
TEST(SharedFrameCopy, VideoAndMainThreadsAtOnce) {
  TSharedFrameCopy copy;
  copy.Open(QSize(16, 9));
  std::atomic<bool> stop{false};
  std::atomic<int> told{0};
  // The video thread fills every byte of frame n with n & 0xFF, so a frame whose bytes or Pts
  // disagree mixes two puts.
  std::thread video([&] {
    TBitmap frame;
    frame.SetSize(64, 36);
    for (int n = 0; !stop; ++n) {
      for (int y = 0; y < 36; ++y) std::memset(frame.ScanLine(y), n & 0xFF, 64 * 3);
      // told counts the puts that would wake the main thread.
      if (copy.Put(frame, n)) ++told;
    }
  });
  // At least 1000 turns and until 50 frames were taken; the video thread may start late
  // on a busy machine, so the turns go on up to a deadline that fails.
  int taken = 0, torn = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 1000 || (taken < 50 && std::chrono::steady_clock::now() < deadline); ++i) {
    if (auto f = copy.Take()) {
      ++taken;
      const uint8_t first = f->Full.constScanLine(0)[0];
      for (int y = 0; y < 36; ++y)
        if (f->Full.constScanLine(y)[63 * 3] != first) ++torn;
      // The fitted pixel averages bytes that are all equal, so it must equal them as well.
      if (qBlue(f->Fitted.pixel(15, 8)) != first) ++torn;
      if ((f->Pts & 0xFF) != first) ++torn;
    }
    // Every 200 turns, starting at turn 100, the copy is released and opened again while the video
    // thread keeps putting.
    if (i % 200 == 100) {
      copy.Release();
      copy.Open(QSize(16, 9));
    }
    std::this_thread::yield();
  }
  // stop is set before the join so that the video loop ends.
  stop = true;
  video.join();
  EXPECT_GE(taken, 50);
  EXPECT_GT(told.load(), 0);
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace quenza
