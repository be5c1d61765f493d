// Progress window texts and the placement of its picture.

#include <gtest/gtest.h>

#include <string>

#include "app/PictureFit.h"
#include "app/ProgressTexts.h"

namespace quenza {
namespace {

TEST(ProgressTexts, LabelTexts) {
  // SecondsText takes microseconds and truncates, so 12999999 gives 12. KilobytesText divides
  // bytes by 1000 and truncates, so 999 gives 0. TaskCounterText takes a zero-based index, so 0 of
  // 3 shows [1/3].
  EXPECT_EQ(SecondsText(0), "0 Second");
  EXPECT_EQ(SecondsText(12999999), "12 Second");
  EXPECT_EQ(SecondsText(3725000000), "3725 Second");
  EXPECT_EQ(KilobytesText(999), "0 kb");
  EXPECT_EQ(KilobytesText(1234567), "1234 kb");
  // 5 << 40 bytes must not be cut to a 32-bit count.
  EXPECT_EQ(KilobytesText(int64_t{5} << 40), "5497558138 kb");
  EXPECT_EQ(TaskCounterText(0, 3), "[1/3]");
  EXPECT_EQ(TaskCounterText(2, 3), "[3/3]");
}

TEST(ProgressTexts, LongPathsAreShortened) {
  const std::string folder = "/home/user/videos/";
  struct Case {
    std::string path, shown;
  };
  // The folder is 18 characters, so 28 letters plus ".mp4" make exactly 50.
  const std::string fifty = folder + std::string(50 - folder.size() - 4, 'a') + ".mp4";
  const std::string sixty = folder + std::string(60 - folder.size() - 4, 'b') + ".mp4";
  // From 51 characters on, the first 44 are kept, then "..." and the part after the last dot. A
  // last component without a dot gets only "..", and a dot in a folder name does not count as an
  // extension.
  const Case cases[] = {
      {fifty, fifty},                                                    // shorter than 51: as it is
      {fifty + "x", fifty.substr(0, 44) + "..." + "mp4x"},             // 51: shortened
      {sixty, sixty.substr(0, 44) + "...mp4"},                         // the 60-character path
      {folder + std::string(40, 'c') + "/no_extension", (folder + std::string(40, 'c')).substr(0, 44) + ".."},
      {"/media/my.videos/" + std::string(40, 'd') + "/clip", ("/media/my.videos/" + std::string(40, 'd')).substr(0, 44) + ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortenSourcePath(c.path), c.shown) << c.path;
  // Characters, not bytes: 50 characters with two-byte letters stay whole, 60 are cut between letters.
  std::string wide;
  for (int i = 0; i < 45; ++i) wide += "\xC3\xA9";  // é
  // These are 50 characters but 95 bytes, so the path stays whole.
  EXPECT_EQ(ShortenSourcePath("/" + wide + ".avi"), "/" + wide + ".avi");
  std::string longer = wide;
  for (int i = 0; i < 10; ++i) longer += "\xC3\xA9";
  // These are 60 characters: the slash and 43 letters (87 bytes) are kept, so no two-byte letter
  // is split.
  EXPECT_EQ(ShortenSourcePath("/" + longer + ".avi"), "/" + wide.substr(0, 43 * 2) + "...avi");
}

TEST(ProgressTexts, Percent) {
  struct Case {
    int64_t current, total;
    int percent;
  };
  // The percentage truncates, so 999/1000 gives 99. Values past the total give 100. A zero or
  // negative total and a negative current give 0. Values near 2^60 still give the exact 99.
  for (const Case c : {Case{0, 1000, 0}, Case{999, 1000, 99}, Case{500, 1000, 50}, Case{1000, 1000, 100},
                       Case{1500, 1000, 100}, Case{500, 0, 0}, Case{500, -1, 0}, Case{-5, 1000, 0},
                       Case{int64_t{1} << 60, (int64_t{1} << 60) + 1, 99}})
    EXPECT_EQ(ProgressPercent(c.current, c.total), c.percent) << c.current << "/" << c.total;
}

TEST(ProgressTexts, FromAProgressReport) {
  TProgressInfo info;
  info.TaskIndex = 1;
  info.CurrentDuration = 7500000;
  info.TotalDuration = 30000000;
  info.CurrentSize = 456789;
  // Task index 1 shows [2/3]; 7.5 seconds shows 7; 7500000 / 30000000 gives 25 percent.
  const TProgressTexts t = MakeProgressTexts(info, 3, "/tmp/a.mkv");
  EXPECT_EQ(t.Time, "7 Second");
  EXPECT_EQ(t.Length, "30 Second");
  EXPECT_EQ(t.Size, "456 kb");
  EXPECT_EQ(t.Counter, "[2/3]");
  EXPECT_EQ(t.Output, "/tmp/a.mkv");
  EXPECT_EQ(t.Percent, 25);
}

TEST(ProgressTexts, PictureFitting) {
  struct Case {
    int width, height;
    TFittedRect placed;
  };
  // The box is 372 x 210. For 640 x 480 the scale is 210/480, giving 280 x 210 with (372-280)/2 =
  // 46 at each side. For 744 x 300 the scale is 0.5, giving 372 x 150 with 30 above and below. A 1
  // x 5000 picture rounds to width 0 but is still placed at x 186. A zero width or height gives an
  // empty rectangle.
  const Case cases[] = {
      {1920, 1080, {0, 0, 372, 210}},   // margin round(0.375) = 0
      {640, 480, {46, 0, 280, 210}},    // 280 x 210, 46 pixels left and right
      {320, 240, {46, 0, 280, 210}},
      {372, 210, {0, 0, 372, 210}},
      {744, 300, {0, 30, 372, 150}},    // wider: full width, margins above and below
      {371, 210, {0, 0, 372, 210}},     // margin 0.5 rounds to even 0
      {369, 210, {2, 0, 368, 210}},     // margin 1.5 rounds to even 2
      {1, 5000, {186, 0, 0, 210}},
      {0, 480, {}},
      {640, 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitRect(c.width, c.height, {0, 0, 372, 210}), c.placed) << c.width << "x" << c.height;
  // A box of zero width also gives an empty rectangle.
  EXPECT_EQ(FitRect(640, 480, {0, 0, 0, 210}), TFittedRect{});
}

}  // namespace
}  // namespace quenza
