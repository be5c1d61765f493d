// Values, geometry and input rules of the track bar, without a widget.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "app/TrackBarModel.h"

namespace quenza {
namespace {

TTrackBarModel Bar(int width, int height, TThumbStyle style, int max) {
  TTrackBarModel m;
  m.SetSize(width, height);
  m.SetThumbStyle(style);
  m.SetMax(max);
  return m;
}

TEST(TrackBarModel, DefaultsAndRectangleGeometry) {
  TTrackBarModel m;
  EXPECT_EQ(m.Max(), 20);
  EXPECT_EQ(m.Min(), 0);
  EXPECT_EQ(m.PositionL(), 0);
  EXPECT_EQ(m.PositionU(), 10);
  EXPECT_EQ(m.Width(), 500);
  EXPECT_EQ(m.Height(), 50);
  EXPECT_EQ(m.Orientation(), toHorizontal);
  EXPECT_EQ(m.ThumbStyle(), tsRaisedRectangle);
  // Rectangle thumb: (20 / 2) x 20, half 20 / 4; L = 500 - 20; offset = (500 - 480) / 2 - 5.
  EXPECT_EQ(m.ThumbPicture(), (TPictureSize{10, 20}));
  EXPECT_EQ(m.Half(), 5);
  EXPECT_EQ(m.Length(), 480);
  EXPECT_EQ(m.Offset(), 5);
  EXPECT_EQ(m.TrackRect(), (TTrackRect{10, 20, 490, 30}));
  EXPECT_EQ(m.ThumbRect(0), (TTrackRect{5, 15, 15, 35}));
  EXPECT_EQ(m.ThumbRect(7), (TTrackRect{173, 15, 183, 35}));  // 480 * 7 / 20 + 5
  EXPECT_EQ(m.ThumbRect(20), (TTrackRect{485, 15, 495, 35}));
  // The thumb's centre sits on the track's ends.
  EXPECT_EQ((m.ThumbRect(0).Left + m.ThumbRect(0).Right) / 2, m.TrackRect().Left);
  EXPECT_EQ((m.ThumbRect(20).Left + m.ThumbRect(20).Right) / 2, m.TrackRect().Right);
}

TEST(TrackBarModel, ThumbPictureAndMappingPerStyle) {
  struct Case {
    TThumbStyle style;
    TPictureSize picture;
    int half, length, offset;
    TTrackRect track, thumbAt30;
  };
  // 300 x 40 bar, Max 60.
  const Case cases[] = {
      // ThumbSize 20: picture 20 x 20, half 10, L 280, offset 0; x(30) = 280 * 30 / 60.
      {tsUserDrawn, {20, 20}, 10, 280, 0, {10, 15, 290, 25}, {140, 10, 160, 30}},
      {tsRectangle, {10, 20}, 5, 280, 5, {10, 15, 290, 25}, {145, 10, 155, 30}},
      {tsLoweredRectangle, {10, 20}, 5, 280, 5, {10, 15, 290, 25}, {145, 10, 155, 30}},
      // Pointers take ThumbSize from the picture's width: 11 -> half 5, L 289, offset 0.
      {tsSmallPointer, {11, 16}, 5, 289, 0, {5, 15, 294, 25}, {144, 12, 155, 28}},
      {tsMediumPointer, {15, 21}, 7, 285, 0, {7, 15, 292, 25}, {142, 10, 157, 31}},
      {tsLargePointer, {19, 27}, 9, 281, 0, {9, 15, 290, 25}, {140, 7, 159, 34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    TTrackBarModel m = Bar(300, 40, c.style, 60);
    EXPECT_EQ(m.ThumbPicture(), c.picture);
    EXPECT_EQ(m.Half(), c.half);
    EXPECT_EQ(m.Length(), c.length);
    EXPECT_EQ(m.Offset(), c.offset);
    EXPECT_EQ(m.TrackRect(), c.track);
    EXPECT_EQ(m.ThumbRect(30), c.thumbAt30);
    if (TTrackBarModel::IsPointer(c.style)) {
      EXPECT_EQ(m.ThumbSize(), c.picture.Width);
    }
  }
}

TEST(TrackBarModel, PointerDirectionFollowsTickSide) {
  TTrackBarModel m = Bar(300, 40, tsMediumPointer, 60);
  EXPECT_EQ(m.PointerDirection(), pdUp);
  m.SetTickOrientation(toBottomRight);
  EXPECT_EQ(m.PointerDirection(), pdDown);
  m.SetOrientation(toVertical);
  EXPECT_EQ(m.Width(), 40);
  EXPECT_EQ(m.Height(), 300);
  EXPECT_EQ(m.PointerDirection(), pdRight);
  EXPECT_EQ(m.ThumbPicture(), (TPictureSize{21, 15}));
  EXPECT_EQ(m.ThumbSize(), 15);  // the picture's length along the track
  m.SetTickOrientation(toTopLeft);
  EXPECT_EQ(m.PointerDirection(), pdLeft);
  m.SetThumbSize(40);  // ignored while the picture sets it
  EXPECT_EQ(m.ThumbSize(), 15);
}

TEST(TrackBarModel, PositionInvariants) {
  TTrackBarModel m;
  m.SetSecondThumb(true);
  m.SetPositionU(6);
  m.SetPositionL(5);
  ASSERT_EQ(m.PositionL(), 5);
  ASSERT_EQ(m.PositionU(), 6);
  EXPECT_FALSE(m.SetPositionL(6)) << "PositionL may not reach PositionU";
  EXPECT_EQ(m.PositionL(), 5);
  EXPECT_FALSE(m.SetPositionU(5)) << "PositionU may not reach PositionL";
  EXPECT_EQ(m.PositionU(), 6);
  EXPECT_TRUE(m.SetPositionU(99));
  EXPECT_EQ(m.PositionU(), 20);
  EXPECT_TRUE(m.SetPositionL(-4));
  EXPECT_EQ(m.PositionL(), 0);
  EXPECT_TRUE(m.SetPositionL(30));
  EXPECT_EQ(m.PositionL(), 19);
  EXPECT_FALSE(m.SetPositionL(19)) << "the same value is no change";

  TTrackBarModel one;
  EXPECT_TRUE(one.SetPositionL(25));
  EXPECT_EQ(one.PositionL(), 20);
  EXPECT_TRUE(one.SetPositionL(-1));
  EXPECT_EQ(one.PositionL(), 0);
  EXPECT_FALSE(one.SetPositionL(0));
}

TEST(TrackBarModel, RangeChangesKeepTheThumbsOnTheTrack) {
  // Max lowered below PositionU pulls it down to the new Max.
  TTrackBarModel two;
  two.SetSecondThumb(true);
  two.SetPositionL(3);
  two.SetPositionU(15);
  EXPECT_TRUE(two.SetMax(12));
  EXPECT_EQ(two.PositionU(), 12);
  EXPECT_EQ(two.PositionL(), 3);
  EXPECT_FALSE(two.SetMax(14));
  // Lowered below both: the lower thumb stays below the upper one.
  EXPECT_TRUE(two.SetMax(2));
  EXPECT_EQ(two.PositionU(), 2);
  EXPECT_EQ(two.PositionL(), 1);
  // Min raised above both: the upper thumb stays above the lower one.
  two.SetMax(100);
  two.SetPositionU(40);
  EXPECT_TRUE(two.SetMin(50));
  EXPECT_EQ(two.PositionL(), 50);
  EXPECT_EQ(two.PositionU(), 51);

  TTrackBarModel one;
  one.SetPositionL(18);
  EXPECT_TRUE(one.SetMax(10));
  EXPECT_EQ(one.PositionL(), 10);
  EXPECT_TRUE(one.SetMin(12));
  EXPECT_EQ(one.PositionL(), 12);

  // Turning the second thumb on with the values out of order.
  TTrackBarModel late;
  late.SetPositionL(20);
  EXPECT_TRUE(late.SetSecondThumb(true));
  EXPECT_LT(late.PositionL(), late.PositionU());
  EXPECT_LE(late.PositionU(), late.Max());
}

TEST(TrackBarModel, OrientationFollowsTheShape) {
  TTrackBarModel m;
  m.SetSize(30, 200);
  EXPECT_EQ(m.Orientation(), toVertical);
  m.SetSize(80, 80);
  EXPECT_EQ(m.Orientation(), toVertical) << "a square keeps its orientation";
  m.SetSize(200, 30);
  EXPECT_EQ(m.Orientation(), toHorizontal);
  m.SetOrientation(toVertical);
  EXPECT_EQ(m.Width(), 30);
  EXPECT_EQ(m.Height(), 200);
  m.SetOrientation(toVertical);
  EXPECT_EQ(m.Width(), 30) << "a matching shape is not swapped again";
}

TEST(TrackBarModel, VerticalBarRunsFromMaxAtTheTop) {
  TTrackBarModel m = Bar(50, 500, tsRectangle, 20);
  ASSERT_EQ(m.Orientation(), toVertical);
  EXPECT_EQ(m.ThumbPicture(), (TPictureSize{20, 10}));
  EXPECT_EQ(m.TrackRect(), (TTrackRect{20, 10, 30, 490}));
  EXPECT_EQ(m.ThumbRect(20), (TTrackRect{15, 5, 35, 15}));
  EXPECT_EQ(m.ThumbRect(0), (TTrackRect{15, 485, 35, 495}));
  EXPECT_EQ(m.ValueAt(25, 10), 20);
  EXPECT_EQ(m.ValueAt(25, 490), 0);
  // A press above the thumb with Shift moves it up by SmallChange.
  m.SetPositionL(10);
  EXPECT_TRUE(m.Press(25, 100, true, true));
  EXPECT_EQ(m.PositionL(), 11);
  EXPECT_TRUE(m.Key(TTrackKey::Up, false));
  EXPECT_EQ(m.PositionL(), 12);
}

TEST(TrackBarModel, TicksFollowTheValues) {
  TTrackBarModel m;  // 500 x 50, rectangle thumb, Max 20
  const auto ticks = m.Ticks();
  ASSERT_EQ(ticks.size(), 42u);  // 21 values, both sides
  for (int v = 0; v <= 20; ++v) {
    EXPECT_EQ(ticks[2 * v], (TTrackTick{24 * v + 10, 2, v}));
    EXPECT_EQ(ticks[2 * v + 1], (TTrackTick{24 * v + 10, 42, v}));  // 50 - 6 - 2
  }
  m.SetTickInterval(5);
  m.SetTickOrientation(toBottomRight);
  const auto bottom = m.Ticks();
  ASSERT_EQ(bottom.size(), 5u);
  EXPECT_EQ(bottom[1], (TTrackTick{130, 42, 5}));
  m.SetTickInterval(0);
  EXPECT_EQ(m.TickInterval(), 1);
}

TEST(TrackBarModel, HugeRangesGiveAtMostOneTickPerPixel) {
  TTrackBarModel m = Bar(200, 30, tsUserDrawn, INT_MAX);
  m.SetMin(INT_MIN);
  m.SetTickOrientation(toTopLeft);
  const auto start = std::chrono::steady_clock::now();
  const auto ticks = m.Ticks();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(ticks.empty());
  EXPECT_LE(static_cast<int>(ticks.size()), m.Length() + 1);
  EXPECT_EQ(ticks.front().Position, INT_MIN);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i].X, ticks[i - 1].X);
  // Extreme values map onto the track without overflow.
  m.SetPositionL(INT_MAX);
  EXPECT_EQ(m.ThumbRect(INT_MAX).Left, m.Length() + m.Offset());
  EXPECT_EQ(m.ValueAt(m.TrackRect().Right, 0), INT_MAX);
}

TEST(TrackBarModel, PressOnUserDrawnBarSetsThePixelOffset) {
  // Max = width - thumb size: a press sets the value to x minus half a thumb.
  TTrackBarModel m = Bar(300, 20, tsUserDrawn, 280);
  struct Case {
    int x, value;
  };
  for (const Case c : {Case{150, 140}, Case{10, 0}, Case{11, 1}, Case{5, 0}, Case{289, 279}, Case{299, 280}}) {
    m.Press(c.x, 10, false, /*grabThumbs=*/false);
    EXPECT_EQ(m.PositionL(), c.value) << c.x;
  }
  // A press on a user-drawn thumb never grabs it: dragging does not follow.
  m.SetPositionL(100);
  EXPECT_TRUE(m.Press(112, 10, false, false));
  EXPECT_EQ(m.PositionL(), 102);
  EXPECT_FALSE(m.TrackingL());
  EXPECT_FALSE(m.Move(200, 10));
  EXPECT_EQ(m.PositionL(), 102);
}

TEST(TrackBarModel, DraggingABuiltInThumb) {
  TTrackBarModel m = Bar(300, 40, tsRaisedRectangle, 280);
  m.SetPositionL(140);
  const TTrackRect thumb = m.LowerThumbRect();
  EXPECT_FALSE(m.Press(thumb.Left + 2, 20, false, true));
  EXPECT_TRUE(m.TrackingL());
  EXPECT_EQ(m.PositionL(), 140) << "grabbing does not move the thumb";
  EXPECT_TRUE(m.Move(60, 20));
  EXPECT_EQ(m.PositionL(), 50);
  EXPECT_TRUE(m.Move(-50, 20));
  EXPECT_EQ(m.PositionL(), 0);
  EXPECT_TRUE(m.Move(900, 20));
  EXPECT_EQ(m.PositionL(), 280);
  m.Release();
  EXPECT_FALSE(m.TrackingL());
  EXPECT_FALSE(m.Move(60, 20));
  // The value under each tick is the tick's value, so a press lands under the pointer.
  for (const TTrackTick& t : m.Ticks()) ASSERT_EQ(m.ValueAt(t.X, 20), t.Position) << t.X;
}

TEST(TrackBarModel, TwoThumbPresses) {
  TTrackBarModel m = Bar(300, 40, tsRaisedRectangle, 280);
  m.SetSecondThumb(true);
  m.SetPositionU(200);
  m.SetPositionL(100);
  const int middle = m.MiddleBetweenThumbs();
  EXPECT_EQ(middle, (m.LowerThumbRect().Right + m.UpperThumbRect().Left) / 2);
  // Right of the middle: the upper thumb; left of it: the lower.
  EXPECT_TRUE(m.Press(middle + 20, 20, false, true));
  EXPECT_EQ(m.PositionU(), middle + 20 - 10);
  EXPECT_EQ(m.PositionL(), 100);
  EXPECT_TRUE(m.Press(30, 20, false, true));
  EXPECT_EQ(m.PositionL(), 20);
  // Shift steps toward the press; on the thumb nothing happens.
  const int u = m.PositionU();
  EXPECT_TRUE(m.Press(295, 20, true, true));
  EXPECT_EQ(m.PositionU(), u + 1);
  const TTrackRect upper = m.UpperThumbRect();
  EXPECT_FALSE(m.Press(upper.Left + 1, 2, true, true)) << "on the thumb (beside it across the track)";
  EXPECT_TRUE(m.Press(m.MiddleBetweenThumbs() + 1, 20, true, true));
  EXPECT_EQ(m.PositionU(), u);
  // Grabbing the upper thumb and dragging it below the lower one stops above it.
  const TTrackRect grab = m.UpperThumbRect();
  EXPECT_FALSE(m.Press(grab.Left + 1, 20, false, true));
  EXPECT_TRUE(m.TrackingU());
  EXPECT_TRUE(m.Move(0, 20));
  EXPECT_EQ(m.PositionU(), m.PositionL() + 1);
}

TEST(TrackBarModel, Keys) {
  struct Case {
    TTrackKey key;
    bool shift;
    int lower, upper;
  };
  // From PositionL 8, PositionU 12, SmallChange 1, LargeChange 3, two thumbs.
  const Case cases[] = {
      {TTrackKey::Right, false, 9, 12},    {TTrackKey::Up, false, 9, 12},
      {TTrackKey::Left, false, 7, 12},     {TTrackKey::Down, false, 7, 12},
      {TTrackKey::PageUp, false, 11, 12},  {TTrackKey::PageDown, false, 5, 12},
      {TTrackKey::Right, true, 8, 13},     {TTrackKey::PageDown, true, 8, 9},
      {TTrackKey::Home, false, 0, 12},     {TTrackKey::End, true, 8, 20},
      {TTrackKey::End, false, 11, 12},
  };
  for (const Case& c : cases) {
    TTrackBarModel m;
    m.SetLargeChange(3);
    m.SetSecondThumb(true);
    m.SetPositionU(12);
    m.SetPositionL(8);
    m.Key(c.key, c.shift);
    EXPECT_EQ(m.PositionL(), c.lower) << static_cast<int>(c.key) << " shift " << c.shift;
    EXPECT_EQ(m.PositionU(), c.upper) << static_cast<int>(c.key) << " shift " << c.shift;
  }
  TTrackBarModel one;
  one.SetPositionL(20);
  EXPECT_FALSE(one.Key(TTrackKey::Right, true)) << "Shift without a second thumb moves the value, here at Max";
  EXPECT_TRUE(one.Key(TTrackKey::Left, true));
  EXPECT_EQ(one.PositionL(), 19);
}

TEST(TrackBarModel, EmptyRangeOrShortBarIsInert) {
  struct Case {
    int width, max;
    TThumbStyle style;
  };
  // Max = Min (a very short source), a bar as long as its thumb, a bar shorter than it.
  for (const Case c : {Case{300, 0, tsUserDrawn}, Case{300, 0, tsRaisedRectangle}, Case{20, 100, tsUserDrawn},
                       Case{8, 100, tsRaisedRectangle}, Case{300, -5, tsSmallPointer}}) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.max << " " << c.style);
    TTrackBarModel m = Bar(c.width, 6, c.style, c.max);
    m.SetSecondThumb(true);
    ASSERT_EQ(m.Orientation(), toHorizontal);
    EXPECT_FALSE(m.Usable());
    EXPECT_EQ(m.LowerThumbRect().Left, m.Offset()) << "thumb at the start";
    EXPECT_EQ(m.UpperThumbRect().Left, m.Offset());
    EXPECT_LE(m.TrackRect().Left, m.TrackRect().Right);
    const int l = m.PositionL(), u = m.PositionU();
    EXPECT_FALSE(m.Press(c.width / 2, 3, false, true));
    EXPECT_FALSE(m.Press(c.width - 1, 3, true, true));
    EXPECT_FALSE(m.TrackingL() || m.TrackingU());
    EXPECT_FALSE(m.Move(c.width, 3));
    EXPECT_EQ(m.PositionL(), l);
    EXPECT_EQ(m.PositionU(), u);
    EXPECT_LT(m.PositionL(), m.PositionU());
    EXPECT_EQ(m.ValueAt(c.width / 2, 3), m.Min());
    EXPECT_LE(m.Ticks().size(), 2u);
  }
}

}  // namespace
}  // namespace quenza
