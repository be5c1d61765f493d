// The run's elapsed time and the estimate of the time left, with the clock given.

#include <gtest/gtest.h>

#include "app/RunEstimate.h"

namespace quenza {
namespace {

constexpr int64_t kSecond = 1'000'000;

// Three files of 10 s: the first converts at 2 media seconds per second.
TEST(app_RunEstimate, MediaLeftAtTheRateSoFar) {
  TRunEstimate e;
  e.Begin({10 * kSecond, 10 * kSecond, 10 * kSecond}, 100.0);
  e.Progress(0, 4 * kSecond, 10 * kSecond);
  EXPECT_FALSE(e.Left(102.0)) << "too early to tell";
  EXPECT_EQ(MakeRunTimeTexts(e, 102.0).Left, "");
  e.Progress(0, 10 * kSecond, 10 * kSecond);
  ASSERT_TRUE(e.Left(105.0));
  EXPECT_DOUBLE_EQ(*e.Left(105.0), 10.0);  // 20 s of media at 2 per second
  e.TaskEnded(0);
  e.Progress(1, 1 * kSecond, 10 * kSecond);
  EXPECT_DOUBLE_EQ(*e.Left(110.0), 19.0 / 1.1);  // 11 media s in 10 s of work
  const TRunTimeTexts texts = MakeRunTimeTexts(e, 110.0);
  EXPECT_EQ(texts.Elapsed, "0:00:10");
  EXPECT_EQ(texts.Left, "0:00:18");  // 17.27 rounded up
  // A file stopped after 3 of its 10 seconds: its other 7 are no longer to do.
  e.Progress(1, 3 * kSecond, 10 * kSecond);
  e.TaskEnded(1);
  EXPECT_DOUBLE_EQ(*e.Left(113.0), 10.0);  // 13 media s in 13 s of work
  // Reports of an ended task change nothing.
  e.Progress(1, 9 * kSecond, 10 * kSecond);
  EXPECT_DOUBLE_EQ(*e.Left(113.0), 10.0);
}

TEST(app_RunEstimate, PausesStandStillAndUnknownLengthsGiveNoEstimate) {
  TRunEstimate e;
  e.Begin({8 * kSecond, 0}, 0.0);  // the second file's length is not known yet
  e.Progress(0, 6 * kSecond, 8 * kSecond);
  EXPECT_FALSE(e.Left(6.0));
  e.Progress(1, 0, 4 * kSecond);  // its first report tells
  ASSERT_TRUE(e.Left(6.0));
  EXPECT_DOUBLE_EQ(*e.Left(6.0), 6.0);  // 6 media s left at 1 per second
  e.Pause(6.0);
  EXPECT_DOUBLE_EQ(*e.Left(60.0), 6.0);
  EXPECT_DOUBLE_EQ(e.Elapsed(60.0), 60.0);
  e.Resume(60.0);
  e.Progress(0, 8 * kSecond, 8 * kSecond);
  EXPECT_DOUBLE_EQ(*e.Left(62.0), 4.0);  // 8 media s in 8 s of work
  EXPECT_EQ(MakeRunTimeTexts(e, 62.0).Elapsed, "0:01:02");

  // Work without media converted yet (a slow start) gives no estimate either.
  e.Begin({8 * kSecond}, 0.0);
  EXPECT_FALSE(e.Left(30.0));
  EXPECT_EQ(MakeRunTimeTexts(e, 3725.0).Elapsed, "1:02:05");
}

}  // namespace
}  // namespace quenza
