// The conversion frame hook: blending, effects on split rows, watermarks by time,
// text boxes, watermark pictures and their caches, the canvas lock, and the hook
// driven by the converter component.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "app/ConversionHook.h"
#include "app/WatermarkPicture.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "support/TestMedia.h"
#include "support/QtGuiEnvironment.h"

namespace quenza {
namespace {

using Pixel = std::array<uint8_t, 3>;  // blue, green, red
using Bytes = std::vector<uint8_t>;

// Reads the three bytes of pixel (x, y) straight from its scan line in blue, green, red order; it
// assumes 3 bytes per pixel and does no bounds check.
Pixel At(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// Sets the size first and then writes px to each of the w x h visible pixels only, so any padding
// bytes after 3 * w in a row keep whatever SetSize left there.
void Fill(TBitmap& b, int w, int h, Pixel px) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::copy(px.begin(), px.end(), b.ScanLine(y) + 3 * x);
}

// Random bytes everywhere, row padding included.
void FillNoise(TBitmap& b, int w, int h, uint32_t seed) {
  // Two bitmaps filled with the same size and seed come out byte-for-byte equal, padding included,
  // which is how each test builds a reference that starts identical to the frame under test.
  b.SetSize(w, h);
  std::mt19937 rng(seed);
  // The loop runs over Stride * h bytes rather than 3 * w * h, so the padding is random as well
  // and a blend that wrote into it would show up in a whole-buffer comparison.
  for (size_t i = 0; i < static_cast<size_t>(b.Stride()) * h; ++i)
    b.Bits()[i] = static_cast<uint8_t>(rng());
}

// Copies every row's full stride, so comparisons of these vectors also cover padding and not only
// visible pixels.
Bytes BytesOf(const TBitmap& b) {
  return Bytes(b.Bits(), b.Bits() + static_cast<size_t>(b.Stride()) * b.Height());
}

// Equal pictures; otherwise where the first difference is.
testing::AssertionResult Same(const Bytes& got, const Bytes& expected) {
  // The sizes are compared first because std::mismatch reads expected for as many bytes as got
  // holds.
  if (got.size() != expected.size())
    return testing::AssertionFailure() << got.size() << " bytes instead of " << expected.size();
  const auto diff = std::mismatch(got.begin(), got.end(), expected.begin());
  if (diff.first == got.end()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "byte " << (diff.first - got.begin()) << " is " << int(*diff.first)
                                     << " instead of " << int(*diff.second);
}

// Blend with weight a out of 256, truncated: f 0, o 255, a 128 gives 255 * 128 / 256 = 127.5,
// hence 127; even a = 255 gives 65025 / 256 = 254, not 255.
uint8_t Mix(uint8_t f, uint8_t o, int a) { return static_cast<uint8_t>((f * (256 - a) + o * a) / 256); }
Pixel Mix(Pixel f, Pixel o, int a) { return {Mix(f[0], o[0], a), Mix(f[1], o[1], a), Mix(f[2], o[2], a)}; }

bool InRect(int x, int y, int left, int top, int w, int h) {
  // Half-open rectangle: left and top are inside, left + w and top + h are not.
  return x >= left && x < left + w && y >= top && y < top + h;
}

// ---- BlendBitmap ----

struct ClipCase {
  const char* name;
  int ow, oh, x, y;
  // The part of the frame that must change, in frame coordinates; w or h of 0 means nothing may
  // change.
  int left, top, w, h;  // expected frame rectangle drawn
  // Where in the overlay the drawn rectangle starts: for the offset (-10, -10) the overlay's pixel
  // (10, 10) lands on frame pixel (0, 0).
  int srcX, srcY;       // overlay pixel drawn at its top-left
};

// Each case places an overlay and lists the clipped rectangle it must cover: for example 100 x 40
// at (150, 80) on the 201 x 100 frame leaves 51 columns (150..200) and 20 rows (80..99); INT_MIN
// and INT_MAX offsets must draw nothing and must not wrap round into the frame.
TEST(BlendBitmap, ClipsToTheFrame) {
  // Frame 201 x 100: its rows carry padding, which must survive.
  const ClipCase cases[] = {
      {"negative offsets", 100, 40, -10, -10, 0, 0, 90, 30, 10, 10},
      {"right and bottom edges", 100, 40, 150, 80, 150, 80, 51, 20, 0, 0},
      {"top row onto top row", 100, 40, 7, 0, 7, 0, 100, 40, 0, 0},
      {"ends on the bottom row", 100, 40, 0, 60, 0, 60, 100, 40, 0, 0},
      {"larger than the frame", 300, 200, -20, -30, 0, 0, 201, 100, 20, 30},
      {"one column left", 50, 10, -49, 5, 0, 5, 1, 10, 49, 0},
      {"right of the frame", 50, 10, 201, 0, 0, 0, 0, 0, 0, 0},
      {"above the frame", 50, 10, 0, -10, 0, 0, 0, 0, 0, 0},
      {"below the frame", 50, 10, 0, 100, 0, 0, 0, 0, 0, 0},
      {"far left", 50, 10, INT_MIN, 0, 0, 0, 0, 0, 0, 0},
      {"far right", 50, 10, INT_MAX, INT_MAX, 0, 0, 0, 0, 0, 0},
  };
  // An opacity strictly between 0 and 255, so a rectangle that was drawn wrongly or not at all
  // differs from the expected bytes.
  constexpr int kOpacity = 200;
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap frame, overlay;
    // frame and expected both get seed 1, so they are equal before the blend; the overlay gets a
    // different seed so that its pixels differ from the frame's.
    FillNoise(frame, 201, 100, 1);
    FillNoise(overlay, c.ow, c.oh, 2);
    const Bytes before = BytesOf(frame);
    TBitmap expected;
    FillNoise(expected, 201, 100, 1);
    // Builds the expected picture by blending only the listed rectangle with the test's own Mix;
    // when w or h is 0 the loop does nothing and expected stays equal to the untouched frame.
    for (int r = 0; r < c.h; ++r)
      for (int col = 0; col < c.w; ++col) {
        const Pixel px = Mix(At(expected, c.left + col, c.top + r), At(overlay, c.srcX + col, c.srcY + r), kOpacity);
        std::copy(px.begin(), px.end(), expected.ScanLine(c.top + r) + 3 * (c.left + col));
      }
    BlendBitmap(frame, overlay, c.x, c.y, kOpacity);
    // Whole-buffer comparison: a pixel changed outside the rectangle, a wrong source offset or a
    // write into row padding all fail here.
    EXPECT_TRUE(Same(BytesOf(frame), BytesOf(expected)));
    if (c.w == 0) {
      EXPECT_TRUE(Same(BytesOf(frame), before));
    }
  }
}

// Uniform 3 x 2 pictures make every pixel the same blend, so each case checks the rounding of one
// value; the out-of-range cases expect -5 to act as 0 and 999 as 255, since (10 * 1 + 20 * 255) /
// 256 = 19.96 truncates to 19.
TEST(BlendBitmap, Opacity) {
  struct Case {
    uint8_t frame, overlay;
    int opacity;
    uint8_t expected;
  };
  const Case cases[] = {
      {0, 255, 0, 0},       {0, 255, 128, 127},  {0, 255, 255, 254}, {100, 200, 255, 199},
      {200, 100, 64, 175},  {255, 0, 1, 254},    {37, 37, 255, 37},  {10, 20, -5, 10},
      {10, 20, 999, 19},
  };
  for (const Case& c : cases) {
    // Names frame value, overlay value and opacity in any failure message, since all the cases run
    // inside one test.
    SCOPED_TRACE(testing::Message() << int(c.frame) << " under " << int(c.overlay) << " at " << c.opacity);
    TBitmap frame, overlay;
    Fill(frame, 3, 2, {c.frame, c.frame, c.frame});
    Fill(overlay, 3, 2, {c.overlay, c.overlay, c.overlay});
    BlendBitmap(frame, overlay, 0, 0, c.opacity);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(At(frame, x, y), (Pixel{c.expected, c.expected, c.expected}));
  }
}

// ---- effects on split rows ----

const TPictureEffectValues kEffectSets[] = {
    {300, 0, 255, 0},     // brightness
    {255, -40, 400, 0},   // contrast and saturation
    {255, 0, 255, 100},   // exposure
    {180, 35, 90, -60},   // all four, fused
};

// worker.Apply is compared with a single call of the whole-picture routine on identical noise; the
// sizes run from one pixel up to 1280 x 720 with odd widths and heights, so rows that cannot be
// shared out evenly are covered, as are widths whose rows are padded.
TEST(EffectsWorker, SplitRowsMatchTheWholePicture) {
  const std::pair<int, int> sizes[] = {{1, 1}, {5, 2}, {3, 3}, {31, 7}, {640, 361}, {1280, 720}};
  TEffectsWorker worker;
  for (const auto& [w, h] : sizes)
    for (const TPictureEffectValues& v : kEffectSets) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " b" << v.Brightness << " c" << v.Contrast
                                      << " s" << v.Saturation << " e" << v.Exposure);
      TBitmap split, whole;
      FillNoise(split, w, h, 7);
      FillNoise(whole, w, h, 7);
      worker.Apply(split, v);
      // Row 1 is passed only when it exists; a one-row picture gets nullptr as the second row.
      ApplyConversionEffects(whole.ScanLine(0), h > 1 ? whole.ScanLine(1) : nullptr, w, h, v);
      EXPECT_TRUE(Same(BytesOf(split), BytesOf(whole)));
    }
}

// Both threads call Apply on one worker object at the same time, each on its own bitmap, 40 times;
// every result must equal the single-threaded reference.
TEST(EffectsWorker, SharedByThreadsAtOnce) {
  TEffectsWorker worker;
  TBitmap reference;
  FillNoise(reference, 320, 241, 9);
  ApplyConversionEffects(reference.ScanLine(0), reference.ScanLine(1), 320, 241, kEffectSets[3]);
  const Bytes expected = BytesOf(reference);
  // Atomic because both threads increment it.
  std::atomic<int> mismatches{0};
  auto run = [&] {
    TBitmap b;
    for (int i = 0; i < 40; ++i) {
      FillNoise(b, 320, 241, 9);
      worker.Apply(b, kEffectSets[3]);
      if (!Same(BytesOf(b), expected)) ++mismatches;
    }
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// With no watermarks the hook must change the frame exactly as the whole-picture routine does with
// the entry's four values.
TEST(ConversionHook, EffectsMatchTheWholePictureRoutine) {
  TlvFilesRecord entry;
  entry.Brightness = 180;
  entry.Contrast = 35;
  entry.Saturation = 90;
  entry.Exposure = -60;
  TBitmap frame, whole;
  FillNoise(frame, 1280, 720, 3);
  FillNoise(whole, 1280, 720, 3);
  TConversionHook hook;
  THookInfo info;
  info.Bitmap = &frame;
  hook.ConverterCustomHook(entry, info);
  // The brace list follows TPictureEffectValues's order, Brightness, Contrast, Saturation,
  // Exposure, the same order as in kEffectSets.
  ApplyConversionEffects(whole.ScanLine(0), whole.ScanLine(1), 1280, 720,
                         {entry.Brightness, entry.Contrast, entry.Saturation, entry.Exposure});
  EXPECT_TRUE(Same(BytesOf(frame), BytesOf(whole)));
}

// ---- watermarks ----

TWmRec& AddText(TlvFilesRecord& entry, const std::string& text, int left, int top, int w, int h) {
  // A text item whose box is given in frame pixels; EndSec 1000 keeps it on for far longer than
  // any frame time these tests use.
  TWmRec& item = entry.AddWatermark();
  item.Kind = TWmRec::kTextKind;
  item.Text = text;
  item.TextLeft = left;
  item.TextTop = top;
  item.TextWidth = w;
  item.TextHeight = h;
  item.EndSec = 1000;
  return item;
}

TWmRec& AddImage(TlvFilesRecord& entry, const std::string& file, int left, int top) {
  // An image item drawn with its top-left at (left, top); with no stored size it is drawn at the
  // file's own size.
  TWmRec& item = entry.AddWatermark();
  item.Kind = TWmRec::kImageKind;
  item.ImageFile = file;
  item.ImageLeft = left;
  item.ImageTop = top;
  item.EndSec = 1000;
  return item;
}

// Runs the hook once on the frame at a time, as task `task`.
void RunHook(TConversionHook& hook, const TlvFilesRecord& entry, TBitmap& frame, int64_t ptsUs, int task = 0) {
  // Update is preset to false and StopHook to true, so the two expectations below prove that the
  // hook itself sets Update to true and StopHook to false.
  THookInfo info;
  info.TaskIndex = task;
  info.Bitmap = &frame;
  info.PTS = ptsUs;
  info.Update = false;
  info.StopHook = true;
  hook.ConverterCustomHook(entry, info);
  EXPECT_TRUE(info.Update);
  EXPECT_FALSE(info.StopHook);
}

// The cases expect an item to show from StartSec seconds up to but not including EndSec + 1
// seconds of PTS in microseconds: 5..5 shows from 5,000,000 to 5,999,999. A PTS of -999,999 still
// counts as second 0, as truncation toward zero gives, while -1,000,000 does not, and a start
// after its end never shows.
TEST(ConversionHook, WatermarkShownInItsWholeSeconds) {
  struct Case {
    int startSec, endSec;
    int64_t pts;
    bool shown;
  };
  const Case cases[] = {
      {5, 5, 4'999'999, false}, {5, 5, 5'000'000, true}, {5, 5, 5'999'999, true},
      {5, 5, 6'000'000, false}, {0, 0, -999'999, true},  {0, 0, -1'000'000, false},
      {2, 1, 1'500'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startSec << ".." << c.endSec << " at " << c.pts);
    // Text in the background colour: the box is one flat colour whatever the glyphs.
    TlvFilesRecord entry;
    TWmRec& item = AddText(entry, "Hg", 4, 4, 20, 10);
    item.HasBackground = true;
    // Background and ink share one colour so that the box is uniform; the expected pixel {0, 0,
    // 254} reads 0x0000FF as red, blended at full opacity: Mix(0, 255, 255) = 254.
    item.BackColor = 0x0000FF;
    item.Font.Color = 0x0000FF;
    item.StartSec = c.startSec;
    item.EndSec = c.endSec;
    TBitmap frame;
    Fill(frame, 64, 32, {0, 0, 0});
    TConversionHook hook;
    RunHook(hook, entry, frame, c.pts);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        // Only pixels inside the 20 x 10 box at (4, 4) may change, and only when the time falls in
        // the item's seconds.
        const bool drawn = c.shown && InRect(x, y, 4, 4, 20, 10);
        const Pixel expected = drawn ? Pixel{0, 0, 254} : Pixel{0, 0, 0};
        ASSERT_EQ(At(frame, x, y), expected) << x << "," << y;
      }
  }
}

TEST(ConversionHook, TextChangesItsBoxOnly) {
  struct Case {
    const char* name;
    bool background;
    int left, top;
  };
  // The offsets of -7 and -5 push the box past the top-left corner, so clipping of both text and
  // background is checked too.
  const Case cases[] = {
      {"background", true, 30, 20},
      {"background, partly off the frame", true, -7, -5},
      {"frame behind", false, 30, 20},
      {"frame behind, partly off the frame", false, -7, -5},
  };
  constexpr int kW = 60, kH = 25;
  constexpr Pixel kBack{0, 255, 0};  // BackColor 0x0000FF00
  constexpr Pixel kInk{255, 0, 0};   // Font.Color 0x00FF0000
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlvFilesRecord entry;
    TWmRec& item = AddText(entry, "Hg", c.left, c.top, kW, kH);
    item.HasBackground = c.background;
    item.BackColor = 0x00FF00;
    item.Font.Color = 0xFF0000;
    item.Font.Size = 14;
    item.Font.Bold = true;
    TBitmap frame, original;
    FillNoise(frame, 160, 90, 5);
    FillNoise(original, 160, 90, 5);
    TConversionHook hook;
    RunHook(hook, entry, frame, 0);

    // base counts box pixels showing only the background (or the untouched frame when there is
    // none), ink counts pixels exactly in the font colour at full opacity, and inside counts all
    // box pixels that are within the frame.
    int base = 0, ink = 0, inside = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        const Pixel was = At(original, x, y), now = At(frame, x, y);
        if (!InRect(x, y, c.left, c.top, kW, kH)) {
          ASSERT_EQ(now, was) << "outside the box at " << x << "," << y;
          continue;
        }
        ++inside;
        // With a background a base pixel is the frame blended at 255 with the back colour; without
        // one it must equal the original frame.
        if (now == (c.background ? Mix(was, kBack, 255) : was)) ++base;
        if (now == Mix(was, kInk, 255)) ++ink;
      }
    // The three checks together require text that is drawn, that has some pixels purely in its
    // colour, and that covers less than half of its box.
    EXPECT_GT(base, inside / 2) << "most of the box is its background";
    EXPECT_GT(ink, 0) << "the text's core pixels are in its colour";
    EXPECT_LT(base, inside) << "the text is drawn";
  }
}

// Writes a 64 x 64 picture with every pixel telling its place: red = 4x, green = 4y.
std::string WriteGradient(const QTemporaryDir& dir, const char* name) {
  // Red runs 0..252 along x and green 0..252 down y, with blue fixed at 77, so any drawn pixel
  // shows which source pixel it came from.
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(4 * x, 4 * y, 77));
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path, "BMP"));
  return path.toStdString();
}

TEST(ConversionHook, WatermarksAskOnlyForTheirRows) {
  // A frame made on demand in blocks of 16 rows: the hook must ask for the rows under
  // its watermarks only (with write access), and for every row when effects are on.
  struct TSource : TBitmapRowSource {
    // MakeRows does nothing and returns false; the test looks only at the block states that the
    // bitmap records.
    bool MakeRows(int, int) override { return false; }
  } source;
  struct Case {
    const char* name;
    bool background, effects;
    std::vector<uint8_t> expected;  // state per block of 16 rows
  };
  // A block counts as drawn when the hook has both had it made and asked for it with write access.
  constexpr uint8_t kNone = 0, kDrawn = TBitmap::kBlockMade | TBitmap::kBlockWritten;
  const Case cases[] = {
      {"text with background (rows 20..44)", true, false, {kNone, kDrawn, kDrawn, kNone, kNone, kNone}},
      {"text over the frame", false, false, {kNone, kDrawn, kDrawn, kNone, kNone, kNone}},
      {"effects", true, true, std::vector<uint8_t>(6, kDrawn)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlvFilesRecord entry;
    TWmRec& item = AddText(entry, "Hg", 30, 20, 60, 25);
    item.HasBackground = c.background;
    // Brightness 300 turns effects on, which touch every row, so all six blocks must be made and
    // written.
    if (c.effects) entry.Brightness = 300;
    TBitmap frame;
    FillNoise(frame, 160, 90, 5);
    frame.SetRowSource(&source, 16);
    TConversionHook hook;
    RunHook(hook, entry, frame, 0);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(frame.BlockState(b), c.expected[b]) << "block " << b;
  }
}

// A picture is drawn at ImageWidth x ImageHeight when both are above 0 (the size the
// watermark dialog shows and stores), at its file's size otherwise.
TEST(ConversionHook, ImageDrawnAtItsStoredSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = WriteGradient(dir, "w.bmp");
  constexpr Pixel kGrey{50, 60, 70};
  {
    SCOPED_TRACE("no size stored: the file's own");
    TlvFilesRecord entry;
    AddImage(entry, file, 10, 20);
    TBitmap frame;
    Fill(frame, 200, 160, kGrey);
    TConversionHook hook;
    RunHook(hook, entry, frame, 0);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 200; ++x) {
        // In frame order the expected pixel is blue 77, green 4 * (y - 20), red 4 * (x - 10),
        // blended at full opacity.
        const Pixel expected = InRect(x, y, 10, 20, 64, 64)
                                   ? Mix(kGrey, Pixel{77, uint8_t(4 * (y - 20)), uint8_t(4 * (x - 10))}, 255)
                                   : kGrey;
        ASSERT_EQ(At(frame, x, y), expected) << x << "," << y;
      }
  }
  // Cases where the stored size is used or ignored; a stored width with a zero height falls back
  // to the file's 64 x 64.
  struct Case {
    const char* name;
    int width, height;  // stored
    int drawnWidth, drawnHeight;
  };
  const Case cases[] = {
      {"only a width stored", 128, 0, 64, 64},
      {"the file's size stored", 64, 64, 64, 64},
      {"enlarged", 128, 128, 128, 128},
      {"shrunk and stretched", 32, 80, 32, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlvFilesRecord entry;
    TWmRec& item = AddImage(entry, file, 10, 20);
    item.ImageWidth = c.width;
    item.ImageHeight = c.height;
    // The picture is loaded the way the hook loads it, and its bytes are read 3 per pixel with red
    // in the third byte, so the frame is checked against the exact scaled pixels.
    const QImage picture = LoadWatermarkPicture(file, c.width, c.height);
    ASSERT_EQ(picture.size(), QSize(c.drawnWidth, c.drawnHeight));
    TBitmap frame;
    Fill(frame, 200, 160, kGrey);
    TConversionHook hook;
    RunHook(hook, entry, frame, 0);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 200; ++x) {
        Pixel expected = kGrey;
        if (InRect(x, y, 10, 20, c.drawnWidth, c.drawnHeight)) {
          const uchar* p = picture.constScanLine(y - 20) + 3 * (x - 10);
          expected = Mix(kGrey, Pixel{p[0], p[1], p[2]}, 255);
          // The gradient scaled: red follows x, green follows y.
          const double fx = (x - 10 + 0.5) * 64.0 / c.drawnWidth - 0.5;
          const double fy = (y - 20 + 0.5) * 64.0 / c.drawnHeight - 0.5;
          ASSERT_NEAR(p[2], std::clamp(4 * fx, 0.0, 252.0), 8.0) << x << "," << y;
          ASSERT_NEAR(p[1], std::clamp(4 * fy, 0.0, 252.0), 8.0) << x << "," << y;
        }
        ASSERT_EQ(At(frame, x, y), expected) << x << "," << y;
      }
  }
}

// The picture is read on the first frame of task 0, then the file is deleted; task 0's next frame
// must still be drawn identically from what it kept, while task 1, reading only after the
// deletion, draws nothing.
TEST(ConversionHook, ImageReadOncePerTask) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TlvFilesRecord entry;
  const std::string file = WriteGradient(dir, "once.bmp");
  AddImage(entry, file, 0, 0);
  TConversionHook hook;
  TBitmap first, second, otherTask;
  Fill(first, 80, 80, {0, 0, 0});
  Fill(second, 80, 80, {0, 0, 0});
  Fill(otherTask, 80, 80, {0, 0, 0});
  const Bytes blank = BytesOf(first);
  RunHook(hook, entry, first, 0, 0);
  ASSERT_FALSE(Same(BytesOf(first), blank));
  ASSERT_TRUE(std::filesystem::remove(file));
  RunHook(hook, entry, second, 40'000, 0);
  EXPECT_TRUE(Same(BytesOf(second), BytesOf(first))) << "the task keeps the picture it read";
  RunHook(hook, entry, otherTask, 0, 1);
  EXPECT_TRUE(Same(BytesOf(otherTask), blank)) << "another task reads the file itself";
}

// A missing file and a file with a bitmap-like start but no picture in it must both leave the
// frame unchanged, on the first call and on the second.
TEST(ConversionHook, UnreadableImageDrawsNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string garbage = dir.filePath("garbage.bmp").toStdString();
  {
    std::FILE* f = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("BM not a picture", f);
    std::fclose(f);
  }
  for (const std::string& file : {dir.filePath("missing.bmp").toStdString(), garbage}) {
    SCOPED_TRACE(file);
    TlvFilesRecord entry;
    AddImage(entry, file, 0, 0);
    TBitmap frame;
    FillNoise(frame, 40, 30, 4);
    const Bytes before = BytesOf(frame);
    TConversionHook hook;
    // Two frames 40,000 us apart, so a second attempt on the same hook, after the first failed, is
    // covered too.
    for (int i = 0; i < 2; ++i) RunHook(hook, entry, frame, i * 40'000);
    EXPECT_TRUE(Same(BytesOf(frame), before));
  }
}

// A hook kept for the task gives frame after frame what a fresh hook gives each frame:
// cached boxes and pictures are those the frame would get anyway, and a text box that
// shows the frame behind it follows the frame.
TEST(ConversionHook, CachesGiveTheSameFramesAsAFreshHook) {
  // The three items switch on and off at different seconds: the boxed text over seconds 0..5, the
  // clear text over 1..4 and the picture over 0..3. Each second gets new noise, so a kept hook
  // reusing an old frame behind the clear text would differ from a fresh hook.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TlvFilesRecord entry;
  entry.Brightness = 300;
  TWmRec& boxed = AddText(entry, "Boxed", 5, 5, 70, 20);
  boxed.HasBackground = true;
  boxed.BackColor = 0x203040;
  boxed.TextOpacity = 170;
  boxed.EndSec = 5;
  TWmRec& clear = AddText(entry, "Clear", 50, 40, 80, 24);
  clear.Font.Color = 0xFFFFFF;
  clear.Font.Italic = true;
  clear.StartSec = 1;
  clear.EndSec = 4;
  TWmRec& picture = AddImage(entry, WriteGradient(dir, "cache.bmp"), 100, 10);
  picture.ImageOpacity = 90;
  picture.EndSec = 3;

  TConversionHook kept;
  for (int second = 0; second < 6; ++second) {
    SCOPED_TRACE(second);
    TBitmap a, b;
    FillNoise(a, 192, 108, 100 + second);
    FillNoise(b, 192, 108, 100 + second);
    // The same PTS for both hooks; the 20,000 us offset keeps each frame well inside its second.
    RunHook(kept, entry, a, second * 1'000'000LL + 20'000);
    TConversionHook fresh;
    RunHook(fresh, entry, b, second * 1'000'000LL + 20'000);
    EXPECT_TRUE(Same(BytesOf(a), BytesOf(b)));
  }
}

// The test holds the frame's canvas lock throughout: ConversionHookEvent must still finish, so it
// runs without taking the lock, while ConverterCustomHook must block until the lock is released.
TEST(ConversionHook, TakesTheCanvasLockUnlessTheCallerHoldsIt) {
  using namespace std::chrono_literals;
  TlvFilesRecord entry;
  entry.Brightness = 300;
  TBitmap frame;
  FillNoise(frame, 16, 16, 6);
  TConversionHook hook;
  std::unique_lock<std::mutex> held(frame.CanvasLock());
  auto event = std::async(std::launch::async, [&] {
    THookInfo info;
    info.Bitmap = &frame;
    ConversionHookEvent(hook, &entry, &info);
  });
  // This is waited on before the direct call starts, so the event entry is checked while the lock
  // is surely held by the test.
  const std::future_status eventStatus = event.wait_for(20s);
  auto direct = std::async(std::launch::async, [&] {
    THookInfo info;
    info.Bitmap = &frame;
    hook.ConverterCustomHook(entry, info);
  });
  // 200 ms with no return counts as blocked; releasing the lock afterwards lets the blocked call
  // finish, so get() does not hang.
  const std::future_status directStatus = direct.wait_for(200ms);
  held.unlock();
  event.get();
  direct.get();
  EXPECT_EQ(eventStatus, std::future_status::ready) << "the event entry runs under the caller's lock";
  EXPECT_EQ(directStatus, std::future_status::timeout) << "the handler waits for the canvas";
}

// Any of the four effect values moved off 255, 0, 255, 0 needs the hook; watermarks count only
// through the first item, so an empty or null first item means no hook even when a later item has
// text.
TEST(NeedsConversionHook, Table) {
  struct Case {
    const char* name;
    std::function<void(TlvFilesRecord&)> set;
    bool needed;
  };
  const Case cases[] = {
      {"nothing", [](TlvFilesRecord&) {}, false},
      {"brightness", [](TlvFilesRecord& e) { e.Brightness = 256; }, true},
      {"contrast", [](TlvFilesRecord& e) { e.Contrast = -1; }, true},
      {"saturation", [](TlvFilesRecord& e) { e.Saturation = 256; }, true},
      {"exposure", [](TlvFilesRecord& e) { e.Exposure = 1; }, true},
      {"first item text", [](TlvFilesRecord& e) { e.AddWatermark().Text = "x"; }, true},
      {"first item file", [](TlvFilesRecord& e) { e.AddWatermark().ImageFile = "a.bmp"; }, true},
      {"text on an image item", [](TlvFilesRecord& e) {
         TWmRec& w = e.AddWatermark();
         w.Kind = TWmRec::kImageKind;
         w.Text = "x";
       }, true},
      {"first item empty", [](TlvFilesRecord& e) {
         e.AddWatermark();
         e.AddWatermark().Text = "x";
       }, false},
      {"first item missing", [](TlvFilesRecord& e) {
         e.Watermarks.push_back(nullptr);
         e.AddWatermark().Text = "x";
       }, false},
      {"first item missing, with an effect", [](TlvFilesRecord& e) {
         e.Watermarks.push_back(nullptr);
         e.Exposure = 1;
       }, true},
  };
  for (const Case& c : cases) {
    TlvFilesRecord entry;
    c.set(entry);
    EXPECT_EQ(NeedsConversionHook(entry), c.needed) << c.name;
  }
}

// Two tasks at once through the component, each with its own entry: a white and a black
// box over the moving picture of every frame.
TEST(ConversionHook, DrawsThroughTheConverterComponent) {
  // A 0.4 s clip gives 10 frames; two tasks with entries of opposite colours run at once, so a
  // frame given to the wrong task's entry would show in the wrong file.
  TMediaProcessScope scope;
  GetLogger().SetLogLevel(llError);
  ASSERT_TRUE(FFLoader().LoadLibraries(ConverterLibraries));
  test::MediaSpec spec;
  spec.container = "mp4";
  spec.videoCodec = "libx264";
  spec.width = 160;
  spec.height = 120;
  spec.duration = 0.4;
  const std::string clip = test::MakeMedia(spec);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  const uint32_t colours[2] = {0xFFFFFF, 0x000000};
  TlvFilesRecord entries[2];
  for (int i = 0; i < 2; ++i) {
    TWmRec& item = AddText(entries[i], "Hg", 40, 40, 40, 40);
    item.HasBackground = true;
    item.BackColor = colours[i];
    item.Font.Color = colours[i];
  }
  TConversionHook hook;
  const auto handler = hook.MakeCustomHookEvent(
      [&](int task) -> const TlvFilesRecord* { return task == 0 || task == 1 ? &entries[task] : nullptr; });
  std::atomic<int> calls[2] = {0, 0};
  std::atomic<bool> finished{false};
  TFFmpegVCL conv;
  conv.OnCustomHook = [&](TCustomFFmpegVCL* sender, PHookInfo info) {
    // Calls are counted per task before the handler runs, so the count includes frames the handler
    // might leave unchanged.
    if (info->TaskIndex == 0 || info->TaskIndex == 1) ++calls[info->TaskIndex];
    handler(sender, info);
  };
  conv.OnTerminate = [&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
    EXPECT_FALSE(info.Exception) << info.ExceptionMsg;
    // A negative TaskIndex marks the terminate event that ends the whole run.
    if (info.TaskIndex < 0) finished = true;
  };
  TOutputOptions out;
  out.ExtOptions = "vcodec=mpeg4<CRLF>b=2000000";
  out.CustomHook = true;
  std::string files[2];
  for (int i = 0; i < 2; ++i) {
    files[i] = dir.filePath(QString("out%1.avi").arg(i)).toStdString();
    ASSERT_EQ(conv.AddTask(clip), i);
    ASSERT_TRUE(conv.SetOutputFile(i, files[i], &out)) << conv.LastError();
  }
  // Both tasks are allowed to run at once.
  conv.StartTask(2);
  // Polls every 10 ms for up to about 30 s.
  for (int i = 0; i < 3000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(finished) << "no final terminate event";

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i]);
    // One hook call per frame of the clip.
    EXPECT_EQ(calls[i].load(), 10);
    int frames = 0;
    test::ForEachDecodedFrame(files[i], AVMEDIA_TYPE_VIDEO, 0, [&](const AVFrame* f) {
      ++frames;
      ASSERT_EQ(f->format, AV_PIX_FMT_YUV420P);
      // Luma at row 60, column 60, which lies inside the 40 x 40 box at (40, 40); a white box must
      // give a bright value and a black one a dark value.
      const int luma = f->data[0][60 * f->linesize[0] + 60];  // centre of the box
      if (i == 0) {
        EXPECT_GT(luma, 200);
      } else {
        EXPECT_LT(luma, 50);
      }
    });
    EXPECT_EQ(frames, 10);
  }
}

}  // namespace
}  // namespace quenza
