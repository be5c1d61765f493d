// The crop dialog's right-hand picture against the conversion hook's result for the
// same frame, crop and effects; the boxes' painting; the frame mailbox between threads.

#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "app/BitmapImage.h"
#include "app/ConversionHook.h"
#include "app/CropPreview.h"

namespace quenza {
namespace {

// A frame of random bytes: every level in every channel.
void RandomFrame(TBitmap& frame, int width, int height, unsigned seed) {
  frame.SetSize(width, height);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.RawScanLine(y);
    for (int x = 0; x < width * 3; ++x) row[x] = static_cast<uint8_t>(rng());
  }
}

// The part of a bitmap a crop keeps, row by row without padding.
std::vector<uint8_t> Cropped(const TBitmap& b, const TCropBands& c) {
  std::vector<uint8_t> out;
  for (int y = c.Top; y < b.Height() - c.Bottom; ++y) {
    const uint8_t* row = b.ScanLine(y) + 3 * c.Left;
    out.insert(out.end(), row, row + 3 * (b.Width() - c.Left - c.Right));
  }
  return out;
}

std::vector<uint8_t> Pixels(const TBitmap& b) { return Cropped(b, {}); }

// What the conversion writes for the frame: the hook on a copy, then the engine's crop.
std::vector<uint8_t> Converted(const TBitmap& frame, const TPictureEffectValues& fx, const TCropBands& crop) {
  TBitmap copy;
  copy.SetSize(frame.Width(), frame.Height());
  for (int y = 0; y < frame.Height(); ++y) std::memcpy(copy.RawScanLine(y), frame.ScanLine(y), frame.Stride());
  TlvFilesRecord entry;
  entry.Brightness = fx.Brightness;
  entry.Contrast = fx.Contrast;
  entry.Saturation = fx.Saturation;
  entry.Exposure = fx.Exposure;
  TConversionHook hook;
  THookInfo info;
  info.Bitmap = &copy;
  hook.ConverterCustomHook(entry, info);
  return Cropped(copy, crop);
}

TEST(CropPreview, RightBoxIsTheConvertedFrame) {
  TBitmap frame;
  RandomFrame(frame, 320, 180, 23);
  const TCropBands crop{16, 8, 20, 4};
  const TPictureEffectValues same[] = {
      {255, 0, 255, 0},     {300, 0, 255, 0},   {255, 40, 255, 0}, {255, 0, 100, 0}, {200, -30, 400, 60},
      {512, 100, 512, 512}, {0, -100, 0, -255}, {256, 0, 256, 0},  {255, 0, 255, 0},
  };
  TCropPreview preview;
  for (const TPictureEffectValues& fx : same) {
    const TBitmap& out = preview.Render(frame, crop, fx);
    ASSERT_EQ(out.Width(), 320 - 24);
    ASSERT_EQ(out.Height(), 180 - 24);
    EXPECT_EQ(Pixels(out), Converted(frame, fx, crop))
        << fx.Brightness << " " << fx.Contrast << " " << fx.Saturation << " " << fx.Exposure;
  }
  // No effect: the frame's own pixels.
  EXPECT_EQ(Pixels(preview.Render(frame, crop, {})), Cropped(frame, crop));

  // Exposure alone: the preview also runs the colour routine at 255, 0, 255 (about one
  // level darker); the conversion runs only the exposure.
  const TPictureEffectValues exposure{255, 0, 255, 80};
  const std::vector<uint8_t> shown = Pixels(preview.Render(frame, crop, exposure));
  EXPECT_NE(shown, Converted(frame, exposure, crop));
  TBitmap expected;
  RandomFrame(expected, 320, 180, 23);
  ApplyColorEffects(expected, 255, 0, 255);
  ApplyExposure(expected, 80);
  EXPECT_EQ(shown, Cropped(expected, crop));
}

TEST(CropPreview, CropLargerThanTheFrameKeepsNothing) {
  TBitmap frame;
  RandomFrame(frame, 64, 48, 5);
  TCropPreview preview;
  EXPECT_EQ(preview.Render(frame, {30, 20, 0, 0}, {}).Height(), 0);
  EXPECT_EQ(preview.Render(frame, {0, 0, 70, 0}, {}).Width(), 0);
  EXPECT_EQ(preview.Render(TBitmap(), {}, {300, 0, 255, 0}).Width(), 0);
  // A picture of one row.
  RandomFrame(frame, 64, 1, 6);
  EXPECT_EQ(Pixels(preview.Render(frame, {0, 0, 2, 2}, {255, 0, 0, 0})),
            Converted(frame, {255, 0, 0, 0}, {0, 0, 2, 2}));
}

TEST(CropPreview, PaintFillsBothBoxes) {
  TBitmap frame;
  frame.SetSize(720, 480);
  for (int y = 0; y < 480; ++y) {
    uint8_t* row = frame.RawScanLine(y);
    for (int x = 0; x < 720; ++x) {
      // Blue left half, red right half (blue, green, red bytes).
      row[3 * x] = x < 360 ? 255 : 0;
      row[3 * x + 1] = 0;
      row[3 * x + 2] = x < 360 ? 0 : 255;
    }
  }
  const QColor fill(166, 202, 240);
  QImage left(420, 303, QImage::Format_RGB32), right(420, 303, QImage::Format_RGB32);
  left.fill(Qt::black);
  right.fill(Qt::black);
  TCropPreview preview;
  // Keep the right half only: the right box shows red from edge to edge, 360 x 480 fitted.
  const TFittedRect shown = preview.Paint(frame, {0, 0, 360, 0}, {}, left, right, fill);
  EXPECT_EQ(shown, (TFittedRect{1, 13, 418, 277}));
  EXPECT_EQ(left.pixelColor(5, 150), QColor(0, 0, 255));
  EXPECT_EQ(left.pixelColor(415, 150), QColor(255, 0, 0));
  EXPECT_EQ(left.pixelColor(200, 5), fill);
  const TFittedRect outRect = FitRect(360, 480, {0, 0, 420, 303});
  EXPECT_EQ(right.pixelColor(outRect.X + 2, 150), QColor(255, 0, 0));
  EXPECT_EQ(right.pixelColor(outRect.X + outRect.Width - 3, 150), QColor(255, 0, 0));
  EXPECT_EQ(right.pixelColor(outRect.X - 2, 150), fill);
  EXPECT_EQ(right.pixelColor(5, 5), fill);
}

// The video thread puts frames while the main thread takes them: every frame taken is
// whole and newer than the one before, and the last one put is taken last.
TEST(FrameMailbox, LatestWholeFrameWins) {
  TFrameMailbox mailbox;
  EXPECT_EQ(mailbox.Latest(), nullptr);
  EXPECT_FALSE(mailbox.Take());
  constexpr int kFrames = 400;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    TBitmap frame;
    for (int n = 1; n <= kFrames; ++n) {
      frame.SetSize(64 + n % 3, 36);
      for (int y = 0; y < frame.Height(); ++y) std::memset(frame.RawScanLine(y), n % 251, frame.Width() * 3);
      mailbox.Put(frame);
    }
    done = true;
  });
  int last = 0, taken = 0;
  auto check = [&] {
    const TBitmap* f = mailbox.Latest();
    ASSERT_NE(f, nullptr);
    const uint8_t first = f->ScanLine(0)[0];
    for (int y = 0; y < f->Height(); ++y)
      for (int x = 0; x < f->Width() * 3; ++x) ASSERT_EQ(f->ScanLine(y)[x], first) << "a torn frame";
    const int n = [&] {
      for (int k = last + 1; k <= kFrames; ++k)
        if (k % 251 == first && 64 + k % 3 == f->Width()) return k;
      return -1;
    }();
    ASSERT_GT(n, last) << "frames go forward";
    last = n;
    ++taken;
  };
  while (!done) {
    if (mailbox.Take()) check();
    if (::testing::Test::HasFatalFailure()) break;
  }
  producer.join();
  if (mailbox.Take()) check();
  EXPECT_EQ(last, kFrames);
  EXPECT_GE(taken, 1);
  EXPECT_FALSE(mailbox.Take()) << "nothing new";
  EXPECT_NE(mailbox.Latest(), nullptr) << "the last frame stays";
}

}  // namespace
}  // namespace quenza
