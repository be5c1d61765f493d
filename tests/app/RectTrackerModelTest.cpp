// The rectangle tracker's geometry without widgets: handles, zones, cursors and the
// changes a drag makes.

#include <gtest/gtest.h>

#include <vector>

#include "app/RectTrackerModel.h"

namespace quenza {
namespace {

TEST(RectTrackerModel, StartsAs65By65WithNoZoneActive) {
  TRectTrackerModel m;
  EXPECT_EQ(m.Bounds(), QRect(0, 0, 65, 65));
  EXPECT_EQ(m.ActiveZone(), tzNone);
  // The inner rectangle is inset 2 pixels on each side, in the tracker's own coordinates: 65 − 4 =
  // 61.
  EXPECT_EQ(m.InnerRect(), QRect(2, 2, 61, 61));
  m.SetBounds({100, 50, 80, 40});
  // InnerBounds keeps that inset in the parent's coordinates: 80 by 40 at (100, 50) becomes (102,
  // 52, 76, 36).
  EXPECT_EQ(m.InnerBounds(), QRect(102, 52, 76, 36));
  // A release without a press raises nothing.
  EXPECT_FALSE(m.Release());
}

TEST(RectTrackerModel, SizeConstraintKeepsLeftAndTop) {
  TRectTrackerModel m;
  // SetBounds returns whether the bounds changed; a width or height under 10 is raised to 10 while
  // left and top stay where they are.
  EXPECT_TRUE(m.SetBounds({30, 40, 3, -5}));
  EXPECT_EQ(m.Bounds(), QRect(30, 40, 10, 10));
  EXPECT_FALSE(m.SetBounds({30, 40, 9, 10})) << "the same bounds after the constraint";
}

TEST(RectTrackerModel, MiddleHandles) {
  struct Case {
    int length, at;
  };
  // Each case fits (length − 5) / 2 rounded down, which centres a 5-pixel handle: 64 gives 59 / 2
  // = 29.
  for (const Case& c : {Case{65, 30}, Case{64, 29}, Case{10, 2}, Case{11, 3}, Case{100, 47}})
    EXPECT_EQ(TRectTrackerModel::MiddleHandle(c.length), c.at) << c.length;
  TRectTrackerModel m;
  EXPECT_EQ(m.HandleRect(tzTop), QRect(30, 0, 5, 5));
  EXPECT_EQ(m.HandleRect(tzLeft), QRect(0, 30, 5, 5));
  // A corner handle sits at the far edge minus the handle size: 65 − 5 = 60.
  EXPECT_EQ(m.HandleRect(tzBottomRight), QRect(60, 60, 5, 5));
  m.SetBounds({0, 0, 64, 64});
  EXPECT_EQ(m.HandleRect(tzBottom), QRect(29, 59, 5, 5));
  EXPECT_EQ(m.HandleRect(tzRight), QRect(59, 29, 5, 5));
}

TEST(RectTrackerModel, ZonesAndCursors) {
  struct Case {
    int width, x, y, zone;
  };
  // At width 65 a corner handle covers 0–4 and the left handle rows 30–34; outside the handles,
  // frame pixels 0–1 and 63–64 hit nothing, and 2–62, the inner rectangle, is a move.
  const Case cases[] = {
      {65, 0, 0, tzTopLeft},
      {65, 4, 4, tzTopLeft},
      {65, 5, 5, tzMove},
      {65, 64, 64, tzBottomRight},
      {65, 60, 60, tzBottomRight},
      {65, 59, 59, tzMove},
      {65, 0, 64, tzBottomLeft},
      {65, 64, 0, tzTopRight},
      {65, 0, 30, tzLeft},
      {65, 4, 34, tzLeft},
      {65, 0, 35, tzNone},
      {65, 64, 30, tzRight},
      {65, 30, 0, tzTop},
      {65, 34, 64, tzBottom},
      {65, 35, 64, tzNone},
      // The frame between the handles, outside the inner rectangle.
      {65, 0, 15, tzNone},
      {65, 1, 15, tzNone},
      {65, 2, 15, tzMove},
      {65, 62, 15, tzMove},
      {65, 63, 15, tzNone},
      {65, 15, 1, tzNone},
      {65, 15, 63, tzNone},
      {65, 65, 30, tzNone},
      {65, -1, 30, tzNone},
      {64, 29, 0, tzTop},
      {64, 33, 0, tzTop},
      {64, 28, 0, tzNone},
      {64, 63, 29, tzRight},
      {64, 0, 28, tzNone},
      // At the minimum the handles overlap: the corners are tested first.
      {10, 4, 0, tzTopLeft},
      {10, 5, 0, tzTopRight},
      {10, 2, 9, tzBottomLeft},
  };
  for (const Case& c : cases) {
    TRectTrackerModel m;
    m.SetBounds({0, 0, c.width, c.width});
    EXPECT_EQ(m.ZoneAt(c.x, c.y), c.zone) << c.width << " at " << c.x << "," << c.y;
  }
  // There are ten cursors, one for each zone number from 0 up to tzNone, so the loop needs the
  // zones numbered in that order without gaps.
  const TTrackerCursor cursors[] = {TTrackerCursor::SizeWE,   TTrackerCursor::SizeWE,   TTrackerCursor::SizeNS,
                                    TTrackerCursor::SizeNS,   TTrackerCursor::SizeNWSE, TTrackerCursor::SizeNESW,
                                    TTrackerCursor::SizeNESW, TTrackerCursor::SizeNWSE, TTrackerCursor::SizeAll,
                                    TTrackerCursor::Default};
  for (int zone = 0; zone <= tzNone; ++zone) EXPECT_EQ(TRectTrackerModel::CursorOf(zone), cursors[zone]) << zone;
}

// A press, moves (control coordinates at each event) and the release.
struct TDrag {
  const char* name;
  QRect start;
  QPoint press;
  std::vector<QPoint> moves;
  QRect end;
  bool changed;  // the release reports a change
};

TEST(RectTrackerModel, Drags) {
  // Points are in the tracker's coordinates at each event, so they shift with it: in the
  // whole-rectangle drag the press (30, 30) is (130, 130) in the parent, the first move leaves the
  // tracker at (110, 105), and (45, 30) is then (155, 135), a shift of 25 by 5.
  const TDrag drags[] = {
      {"zone 9 moves nothing", {100, 100, 65, 65}, {0, 15}, {{30, 40}, {-50, 90}}, {100, 100, 65, 65}, false},
      {"press and release without moving", {100, 100, 65, 65}, {30, 30}, {}, {100, 100, 65, 65}, false},
      {"a move back to the start", {100, 100, 65, 65}, {30, 30}, {{40, 30}, {20, 30}}, {100, 100, 65, 65}, false},
      {"whole rectangle", {100, 100, 65, 65}, {30, 30}, {{40, 35}, {45, 30}}, {125, 105, 65, 65}, true},
      {"left handle inward at the minimum", {100, 100, 10, 50}, {0, 22}, {{5, 22}, {9, 22}}, {100, 100, 10, 50}, false},
      {"left handle 8 inward at 14", {100, 100, 14, 50}, {0, 22}, {{8, 22}}, {104, 100, 10, 50}, true},
      {"left handle outward", {100, 100, 14, 50}, {0, 22}, {{-20, 22}}, {80, 100, 34, 50}, true},
      {"top handle 8 inward at 14", {100, 100, 50, 14}, {22, 0}, {{22, 8}}, {100, 104, 50, 10}, true},
      {"right handle follows the pointer",
       {100, 100, 65, 65},
       {62, 30},
       {{72, 30}, {82, 30}},
       {100, 100, 85, 65},
       true},
      {"bottom handle past the top", {100, 100, 65, 65}, {30, 62}, {{30, -100}}, {100, 100, 65, 10}, true},
      {"bottom-right far up and left", {100, 100, 65, 65}, {62, 62}, {{-200, -200}}, {100, 100, 10, 10}, true},
      {"top-left", {100, 100, 65, 65}, {2, 2}, {{12, -8}}, {110, 90, 55, 75}, true},
      {"top-right", {100, 100, 65, 65}, {62, 2}, {{72, 12}}, {100, 110, 75, 55}, true},
      {"bottom-left", {100, 100, 65, 65}, {2, 62}, {{-8, 52}}, {90, 100, 75, 55}, true},
  };
  // Resizes keep the opposite edge and stop at the 10-pixel minimum: the left handle dragged 8
  // inward from width 14 keeps the right edge at 114 and puts the left at 104. A release reports a
  // change only if the bounds differ from those at the press, so a move out and back gives false.
  for (const TDrag& d : drags) {
    TRectTrackerModel m;
    m.SetBounds(d.start);
    m.Press(d.press.x(), d.press.y());
    for (const QPoint& p : d.moves) m.Move(p.x(), p.y());
    EXPECT_EQ(m.Bounds(), d.end) << d.name;
    EXPECT_EQ(m.Release(), d.changed) << d.name;
    // The release ends the drag whatever zone the press chose.
    EXPECT_EQ(m.ActiveZone(), tzNone) << d.name;
    // After the release moves change nothing.
    EXPECT_FALSE(m.Move(d.press.x() + 30, d.press.y() + 30)) << d.name;
  }
}

}  // namespace
}  // namespace quenza
