// The player panel's arithmetic: time labels and the position bar's mappings.

#include <gtest/gtest.h>

#include <cstdint>

#include "ui/widgets/PlayerPanelRules.h"

namespace quenza {
namespace {

TEST(PlayerPanelRules, ClockTextRoundsToWholeSeconds) {
  struct Case {
    int64_t us;
    const char* text;
  };
  for (const Case& c : {Case{3725000000, "1:02:05"}, Case{0, "0:00:00"}, Case{59400000, "0:00:59"},
                        Case{59600000, "0:01:00"}, Case{500000, "0:00:00"}, Case{1500000, "0:00:02"},
                        Case{-3000000, "0:00:00"}, Case{100000000000, "27:46:40"}})
    EXPECT_EQ(PreviewClockText(c.us), c.text) << c.us;
}

TEST(PlayerPanelRules, BarPositionFollowsTheTimeWithinTheBar) {
  struct Case {
    int64_t pts, duration;
    int maximum, position;
  };
  for (const Case& c : {Case{0, 10000000, 380, 0}, Case{5000000, 10000000, 380, 190},
                        Case{9999999, 10000000, 380, 379}, Case{10000000, 10000000, 380, 380},
                        // past the end, before the start, unknown length
                        Case{12000000, 10000000, 380, 380}, Case{-40000, 10000000, 380, 0},
                        Case{5000000, 0, 380, 0}, Case{5000000, -1, 380, 0},
                        // ten hours in microseconds
                        Case{18000000000, 36000000000, 380, 190}})
    EXPECT_EQ(PreviewBarPosition(c.pts, c.duration, c.maximum), c.position) << c.pts << "/" << c.duration;
}

TEST(PlayerPanelRules, MouseOverTheBarAndTheSeekTarget) {
  // Position bar 380 wide with a 14-pixel thumb: x / (380 - 7) * 380.
  EXPECT_EQ(PreviewBarValueAt(0, 380, 14, 380), 0);
  EXPECT_EQ(PreviewBarValueAt(100, 380, 14, 380), 101);
  EXPECT_EQ(PreviewBarValueAt(373, 380, 14, 380), 380);
  EXPECT_EQ(PreviewBarValueAt(379, 380, 14, 380), 380);  // beyond the span: the maximum
  EXPECT_EQ(PreviewBarValueAt(-20, 380, 14, 380), 0);
  // Volume bar 83 wide, range 0..128, 10-pixel thumb: x / 78 * 128.
  EXPECT_EQ(PreviewBarValueAt(39, 83, 10, 128), 64);
  // Degenerate bars divide by nothing.
  EXPECT_EQ(PreviewBarValueAt(5, 6, 14, 380), 0);
  EXPECT_EQ(PreviewBarValueAt(5, 380, 14, 0), 0);

  EXPECT_EQ(PreviewSeekTarget(190, 380, 10000000), 5000000);
  EXPECT_EQ(PreviewSeekTarget(1, 380, 10000000), 26315);  // truncated
  EXPECT_EQ(PreviewSeekTarget(380, 380, 3725000000), 3725000000);
  EXPECT_EQ(PreviewSeekTarget(0, 380, 10000000), 0);
  EXPECT_EQ(PreviewSeekTarget(100, 0, 10000000), 0);
  EXPECT_EQ(PreviewSeekTarget(100, 380, 0), 0);
}

}  // namespace
}  // namespace quenza
