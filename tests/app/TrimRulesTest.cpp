// The trim dialog's arithmetic: the range bar's geometry, the marks an entry opens
// with, presses, drags and releases on the bar, and what OK writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "app/TrimRules.h"

namespace quenza {
namespace {

constexpr int64_t kSecond = 1000000;

// The dialog's bar: 838 wide, markers 12 wide.
const TTrimBar kBar = MakeTrimBar(838, 12, 12);

TEST(TrimRules, BarAndRounding) {
  EXPECT_EQ(kBar.Width, 838);
  EXPECT_EQ(kBar.Usable, 826);
  EXPECT_EQ(kBar.HalfLeft, 6);
  EXPECT_EQ(kBar.HalfRight, 6);
  const TTrimBar odd = MakeTrimBar(100, 13, 11);  // 6.5 and 5.5 round to even
  EXPECT_EQ(odd.HalfLeft, 6);
  EXPECT_EQ(odd.HalfRight, 6);
  EXPECT_EQ(odd.Usable, 89);

  struct Round {
    int64_t Us, Seconds;
  };
  for (const Round& r : {Round{499999, 0}, Round{500000, 0}, Round{1500000, 2}, Round{2500000, 2},
                         Round{2500001, 3}, Round{100000000, 100}, Round{-700000, -1}})
    EXPECT_EQ(RoundedSeconds(r.Us), r.Seconds) << r.Us;

  EXPECT_EQ(TrimTimeAt(419, 838, 100 * kSecond), 50);
  EXPECT_EQ(TrimTimeAt(418, 838, 100 * kSecond), 49);  // 49.88 truncated
  EXPECT_EQ(TrimTimeAt(826, 826, 100400000), 100);
  EXPECT_EQ(TrimTimeAt(10, 0, 100 * kSecond), 0);
  EXPECT_EQ(TrimMarkerX(5, 100, 826), 41);   // 41.3
  EXPECT_EQ(TrimMarkerX(50, 100, 825), 412);  // 412.5, to even
  EXPECT_EQ(TrimMarkerX(3, 0, 826), 0);
}

TEST(TrimRules, MarksAnEntryOpensWith) {
  struct Case {
    int64_t TrimStart, TrimLength, Duration;
    TTrimMarks Marks;
  };
  const Case cases[] = {
      {0, 0, 100, {0, 100, 0, 826}},
      {5 * kSecond, 0, 100, {5, 100, 41, 826}},  // 0:00:05 to the whole duration
      {10 * kSecond, 10 * kSecond, 100, {10, 20, 83, 165}},
      {10500000, 9700000, 100, {10, 20, 83, 165}},  // whole seconds, truncated
      {-3 * kSecond, 0, 100, {0, 100, 0, 826}},
      {0, 0, 0, {0, 0, 0, 826}},  // nothing to mark: the whole bar
  };
  for (const Case& c : cases)
    EXPECT_EQ(MarksFromEntry(c.TrimStart, c.TrimLength, c.Duration, kBar.Usable), c.Marks)
        << c.TrimStart << " " << c.TrimLength << " " << c.Duration;
  EXPECT_EQ(WholeSourceMarks(100, 826), (TTrimMarks{0, 100, 0, 826}));
}

TEST(TrimRules, PressesMoveTheMarkerOnTheirSideOfTheMiddle) {
  const int64_t dx = 100 * kSecond;
  struct Case {
    int X;
    TTrimMarks After;
    bool Start, End;
  };
  // Marks 10 s and 20 s: markers at 83 and 165, middle 124.
  const TTrimMarks marks{10, 20, 83, 165};
  const Case cases[] = {
      {100, {11, 20, 94, 165}, true, false},   // T(94, 838) = 11.2
      {124, {14, 20, 118, 165}, true, false},  // on the middle: the start
      {125, {10, 14, 83, 119}, false, true},   // T(119, 826) = 14.4
      {300, {10, 35, 83, 294}, false, true},
      {3, {0, 20, 0, 165}, true, false},       // left of half a marker: the very start
      {0, {10, 20, 83, 165}, false, false},    // not above 0
      {826, {10, 99, 83, 820}, false, true},   // the last usable pixel
      {827, {10, 20, 83, 165}, false, false},  // beyond the usable width
  };
  for (const Case& c : cases) {
    TTrimMarks m = marks;
    const TRangeBarMove moved = ApplyRangeBar(m, kBar, TRangeBarAction::Press, c.X, dx);
    EXPECT_EQ(m, c.After) << "press at " << c.X;
    EXPECT_EQ(moved.Start, c.Start) << c.X;
    EXPECT_EQ(moved.End, c.End) << c.X;
    // A release at the same place does the same.
    TTrimMarks r = marks;
    ApplyRangeBar(r, kBar, TRangeBarAction::Release, c.X, dx);
    EXPECT_EQ(r, c.After) << "release at " << c.X;
  }
}

TEST(TrimRules, MarkersNeverPassEachOther) {
  const int64_t dx = 100 * kSecond;
  for (int gap : {0, 1, 4, 11, 12, 30}) {
    for (int x = -5; x <= 845; ++x) {
      TTrimMarks m{50, 50, 400, 400 + gap};
      m.End = TrimTimeAt(m.EndX, kBar.Usable, dx);
      m.Start = TrimTimeAt(m.StartX, kBar.Width, dx);
      for (TRangeBarAction action : {TRangeBarAction::Press, TRangeBarAction::Drag}) {
        TTrimMarks after = m;
        ApplyRangeBar(after, kBar, action, x, dx);
        ASSERT_LE(after.StartX, after.EndX) << "gap " << gap << " x " << x;
        ASSERT_LE(after.Start, after.End) << "gap " << gap << " x " << x;
      }
    }
  }
}

TEST(TrimRules, DragsReachBothEnds) {
  const int64_t dx = 100 * kSecond;
  TTrimMarks m{10, 20, 83, 165};
  // Past the usable width by half a marker: the end marker at U, the whole duration.
  ApplyRangeBar(m, kBar, TRangeBarAction::Drag, kBar.Usable + kBar.HalfRight, dx);
  EXPECT_EQ(m, (TTrimMarks{10, 100, 83, kBar.Usable}));
  ApplyRangeBar(m, kBar, TRangeBarAction::Drag, kBar.Usable + kBar.HalfRight + 1, dx);
  EXPECT_EQ(m.EndX, kBar.Usable) << "beyond the bound nothing moves";
  ApplyRangeBar(m, kBar, TRangeBarAction::Drag, 2, dx);
  EXPECT_EQ(m, (TTrimMarks{0, 100, 0, kBar.Usable}));

  // A range of a second or less is not dragged; a press still moves it.
  TTrimMarks close{10, 11, 83, 91};
  EXPECT_FALSE(ApplyRangeBar(close, kBar, TRangeBarAction::Drag, 300, dx).End);
  EXPECT_EQ(close, (TTrimMarks{10, 11, 83, 91}));
  EXPECT_TRUE(ApplyRangeBar(close, kBar, TRangeBarAction::Press, 300, dx).End);
}

TEST(TrimRules, ASourceOfNoWholeSecondHasNothingToMark) {
  for (int64_t dx : {int64_t{0}, int64_t{400000}, int64_t{500000}}) {
    TTrimMarks m = MarksFromEntry(0, 0, RoundedSeconds(dx), kBar.Usable);
    for (TRangeBarAction action : {TRangeBarAction::Press, TRangeBarAction::Drag, TRangeBarAction::Release}) {
      const TRangeBarMove moved = ApplyRangeBar(m, kBar, action, 300, dx);
      EXPECT_FALSE(moved.Start || moved.End) << dx;
    }
    EXPECT_EQ(TrimOk(m.Start, m.End, RoundedSeconds(dx)), TTrimResult{}) << "the whole file, the row untouched";
  }
}

TEST(TrimRules, OkWritesMicrosecondsAndTheColumn) {
  struct Case {
    int64_t Start, End, Duration;
    TTrimResult Result;
  };
  const Case cases[] = {
      {10, 20, 100, {10 * kSecond, 10 * kSecond, 10}},
      {0, 100, 100, {0, 0, 100}},  // the whole file
      {0, 50, 100, {0, 50 * kSecond, 50}},
      {5, 100, 100, {5 * kSecond, 95 * kSecond, 95}},
      {0, 99, 100, {0, 99 * kSecond, 99}},
      // Marks out of order stand for the whole file: the column and the conversion agree.
      {30, 20, 100, {0, 0, 100}},
      {40, 40, 100, {0, 0, 100}},
      {10, 120, 100, {0, 0, 100}},
      {-1, 20, 100, {0, 0, 100}},
      {0, 0, 0, {0, 0, std::nullopt}},  // nothing to trim: the row is left alone
      {3'000'000, 3'600'000, 3'600'000, {3'000'000 * kSecond, 600'000 * kSecond, 600'000}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrimOk(c.Start, c.End, c.Duration), c.Result) << c.Start << "-" << c.End << " of " << c.Duration;
}

}  // namespace
}  // namespace quenza
