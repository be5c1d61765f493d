// The track bar widget: drawing (built-in and owner-drawn), mouse, keys and events.

#include <gtest/gtest.h>

#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/UiTestSupport.h"
#include "ui/widgets/Tracker2.h"

namespace quenza::test {
namespace {

// kBackground is the parent's colour seen wherever the bar draws nothing; kPlayed and kRest are
// painted only by the owner-drawn track handler.
const QColor kBackground(0x18, 0x34, 0x5B);
const QColor kPlayed(0x76, 0x98, 0xCA);
const QColor kRest(0x24, 0x4B, 0x7B);

// A bar on a coloured parent window, shown.
struct THost {
  QWidget window;
  TTrackBar2* bar;
  explicit THost(int width, int height) {
    // The window is 20 pixels larger than the bar, which sits at (10, 10), so a 10-pixel border of
    // parent surrounds it.
    window.resize(width + 20, height + 20);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, kBackground);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    bar = new TTrackBar2(&window);
    bar->setGeometry(10, 10, width, height);
    window.show();
    // Waiting for exposure keeps Shoot from grabbing a window that has not been painted yet.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // The bar as drawn over its parent.
  QImage Picture(const QString& name) { return Shoot(window, name).copy(bar->geometry()); }
};

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(TrackBar2, DefaultsAndBuiltInDrawing) {
  THost host(300, 50);
  TTrackBar2& bar = *host.bar;
  // A default-constructed bar must be 500x50.
  EXPECT_EQ(TTrackBar2().size(), QSize(500, 50));
  EXPECT_EQ(bar.TrackStyle(), trLowered);
  EXPECT_EQ(bar.TickStyle(), tiRaisedSquare);
  EXPECT_EQ(bar.TrackColor(), QColor(Qt::white));
  EXPECT_TRUE(bar.DitherThumb());
  EXPECT_EQ(bar.focusPolicy(), Qt::StrongFocus);

  bar.SetMax(10);
  bar.SetPositionL(5);
  bar.SetTrackColor(QColor(255, 255, 0));
  bar.SetThumbColor(QColor(200, 0, 0));
  bar.SetTickColor(QColor(0, 128, 0));
  const QImage img = host.Picture("trackbar-built-in");
  // Track {10, 20, 290, 30}: lowered edge (black outside top-left), TrackColor inside.
  EXPECT_EQ(At(img, 10, 20), QColor(Qt::black));
  // Inside the black outer line the lowered edge has a grey line, and its bottom-right corner is
  // white.
  EXPECT_EQ(At(img, 11, 21), QColor(128, 128, 128));
  EXPECT_EQ(At(img, 289, 29), QColor(Qt::white));
  EXPECT_EQ(At(img, 50, 25), QColor(255, 255, 0));
  // Thumb at 5 of 10: x = 280 * 5 / 10 + 5, raised, 10 x 20.
  EXPECT_EQ(At(img, 145, 15), QColor(Qt::white));
  // The thumb spans x 145..154 and y 15..34: white top-left edge, silver inner line, black
  // bottom-right, ThumbColor inside.
  EXPECT_EQ(At(img, 146, 16), QColor(192, 192, 192));
  EXPECT_EQ(At(img, 154, 34), QColor(Qt::black));
  EXPECT_EQ(At(img, 150, 25), QColor(200, 0, 0));
  EXPECT_EQ(At(img, 144, 25), QColor(255, 255, 0)) << "track beside the thumb";
  // Raised tick squares of 6 centred on 28 v + 10, at y 2 and 50 - 6 - 2.
  for (int v : {0, 4, 10}) {
    // For v = 4, left = 112 + 10 - 3 = 119; the lower square starts at y 42, so y 44 lies inside
    // it.
    const int left = 28 * v + 10 - 3;
    EXPECT_EQ(At(img, left, 2), QColor(Qt::white)) << v;
    EXPECT_EQ(At(img, left + 5, 7), QColor(Qt::black)) << v;
    EXPECT_EQ(At(img, left + 2, 4), QColor(0, 128, 0)) << v;
    EXPECT_EQ(At(img, left + 2, 44), QColor(0, 128, 0)) << v;
  }
  // x 24 lies past the square of value 0, which covers x 7..12.
  EXPECT_EQ(At(img, 24, 4), kBackground) << "between ticks the parent shows";
}

TEST(TrackBar2, TwoBuiltInThumbsWithTheirMiddleLine) {
  THost host(300, 40);
  TTrackBar2& bar = *host.bar;
  // With Max 280 one value is one pixel, which gives the tick formula x = v + 10 below.
  bar.SetMax(280);
  bar.SetSecondThumb(true);
  bar.SetPositionU(200);
  bar.SetPositionL(60);
  bar.SetTrackStyle(trFlat);
  bar.SetThumbStyle(tsRectangle);
  bar.SetTickStyle(tiLine);
  bar.SetTickInterval(20);
  bar.SetTickColor(QColor(255, 0, 255));
  const QImage img = host.Picture("trackbar-two-thumbs");
  // The thumb rectangles come from Geometry, so the checks do not hard-code the thumb positions.
  const TTrackRect lower = bar.Geometry().LowerThumbRect();
  const TTrackRect upper = bar.Geometry().UpperThumbRect();
  EXPECT_EQ(At(img, lower.Left, lower.Top), QColor(Qt::black)) << "flat thumb framed black";
  // Right and Bottom are used as one past the last pixel, so Right - 1 and Bottom - 1 are the
  // thumb's own frame.
  EXPECT_EQ(At(img, upper.Right - 1, upper.Bottom - 1), QColor(Qt::black));
  const int middle = bar.Geometry().MiddleBetweenThumbs();
  EXPECT_EQ(At(img, middle, 20), QColor(Qt::black));
  // Three pixels right of the black middle line the flat track shows the default white TrackColor.
  EXPECT_EQ(At(img, middle + 3, 20), QColor(Qt::white));
  // Tick lines of 6 pixels at 20-value steps: x = v + 10.
  EXPECT_EQ(At(img, 30, 2), QColor(255, 0, 255));
  // The tick line covers y 2..7 and is one pixel wide, so y 8 and x 31 show the parent.
  EXPECT_EQ(At(img, 30, 7), QColor(255, 0, 255));
  EXPECT_EQ(At(img, 30, 8), kBackground);
  EXPECT_EQ(At(img, 31, 2), kBackground);
}

TEST(TrackBar2, OwnerDrawsTrackThumbsAndTicks) {
  THost host(380, 20);
  TTrackBar2& bar = *host.bar;
  bar.SetTrackStyle(trUserDrawn);
  bar.SetThumbStyle(tsUserDrawn);
  bar.SetTickStyle(tiUserDrawn);
  bar.SetTickOrientation(toTopLeft);
  bar.SetMax(360);
  // Max 360 with interval 90 yields ticks at the five values 0, 90, 180, 270 and 360.
  bar.SetTickInterval(90);
  bar.SetPositionL(120);
  std::vector<std::string> calls;
  std::vector<QPoint> thumbs;
  std::vector<int> tickPositions;
  QObject::connect(&bar, &TTrackBar2::OnPaint, [&](TTrackBar2* sender) {
    EXPECT_EQ(sender, &bar);
    // The canvas is only checked inside the OnPaint handler, where it must be non-null.
    EXPECT_NE(sender->Canvas(), nullptr);
    calls.push_back("paint");
  });
  QObject::connect(&bar, &TTrackBar2::OnDrawTrack, [&](TTrackBar2* sender, QPainter& canvas) {
    calls.push_back("track");
    // The played part from x 5 up to the thumb, the rest up to x 370.
    const int thumbX = sender->Geometry().LowerThumbRect().Left;
    canvas.fillRect(QRect(QPoint(5, 6), QPoint(thumbX, 13)), kPlayed);
    canvas.fillRect(QRect(QPoint(thumbX, 6), QPoint(370, 13)), kRest);
  });
  QObject::connect(&bar, &TTrackBar2::OnDrawThumb, [&](TTrackBar2*, QPainter& canvas, int x, int y) {
    calls.push_back("thumb");
    thumbs.emplace_back(x, y);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::white);
    canvas.setPen(Qt::NoPen);
    // The 14-pixel circle is inset 3 inside the 20x20 thumb, so for x 120 it covers x 123..136 and
    // y 3..16.
    canvas.drawEllipse(QRect(x + 3, y + 3, 14, 14));
  });
  QObject::connect(&bar, &TTrackBar2::OnDrawTick, [&](TTrackBar2*, QPainter&, int x, int y, int position) {
    calls.push_back("tick");
    tickPositions.push_back(position);
    // Each tick is placed at its value's thumb left plus 10, the middle of the 20-wide user-drawn
    // thumb.
    EXPECT_EQ(x, bar.Geometry().ThumbRect(position).Left + 10);
    EXPECT_EQ(y, 2);
  });
  const QImage img = host.Picture("trackbar-owner-drawn");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "paint");
  EXPECT_EQ(calls[1], "track");
  // OnPaint comes first and OnDrawTrack second, and the last call must draw a thumb, so thumbs are
  // painted over the ticks.
  EXPECT_EQ(calls.back(), "thumb");
  EXPECT_EQ(tickPositions, (std::vector<int>{0, 90, 180, 270, 360}));
  // One thumb at 360 * 120 / 360 + 0 (user-drawn thumb: 20 x 20, half 10, offset 0).
  ASSERT_EQ(thumbs.size(), 1u);
  // The bar is 380 wide and the thumb 20, which leaves 360 pixels for Max 360, so value 120 is x
  // 120.
  EXPECT_EQ(thumbs[0], QPoint(120, 0));
  // x 60 lies in the played part (5..120), x 300 in the rest (up to 370), x 130 inside the circle
  // and x 375 beyond the track.
  EXPECT_EQ(At(img, 60, 9), kPlayed);
  EXPECT_EQ(At(img, 300, 9), kRest);
  EXPECT_EQ(At(img, 130, 10), QColor(Qt::white));
  EXPECT_EQ(At(img, 375, 9), kBackground);

  bar.SetSecondThumb(true);
  bar.SetPositionU(300);
  thumbs.clear();
  host.Picture("trackbar-owner-drawn-two");
  ASSERT_EQ(thumbs.size(), 2u);
  // The lower thumb is drawn first, so the upper thumb at 300 is the second call.
  EXPECT_EQ(thumbs[1], QPoint(300, 0));
}

TEST(TrackBar2, PointerThumbsAreDrawnThroughTheirOutline) {
  for (TTickOrientation side : {toTopLeft, toBottomRight}) {
    THost host(300, 40);
    TTrackBar2& bar = *host.bar;
    bar.SetThumbStyle(tsLargePointer);
    bar.SetTickOrientation(side);
    bar.SetTickStyle(tiUserDrawn);
    bar.SetMax(100);
    bar.SetPositionL(50);
    // A large pointer thumb is 19 wide and 27 high whichever side the ticks are on.
    EXPECT_EQ(bar.ThumbSize(), 19);
    const QImage img = host.Picture(side == toTopLeft ? "trackbar-pointer-up" : "trackbar-pointer-down");
    const TTrackRect r = bar.Geometry().LowerThumbRect();
    ASSERT_EQ(r.Width(), 19);
    ASSERT_EQ(r.Height(), 27);
    const int cx = (r.Left + r.Right) / 2;
    EXPECT_NE(At(img, cx, (r.Top + r.Bottom) / 2), kBackground);
    // The tip's corners show what lies behind (the parent), the foot is covered.
    const int tipY = side == toTopLeft ? r.Top : r.Bottom - 1;
    const int footY = side == toTopLeft ? r.Bottom - 2 : r.Top + 1;
    EXPECT_EQ(At(img, r.Left, tipY), kBackground);
    EXPECT_EQ(At(img, r.Right - 1, tipY), kBackground);
    EXPECT_NE(At(img, cx, footY), kBackground);
  }
}

TEST(TrackBar2, DisabledBarIsDithered) {
  THost host(300, 40);
  TTrackBar2& bar = *host.bar;
  bar.SetTrackStyle(trFlat);
  bar.SetPositionL(10);
  bar.setEnabled(false);
  QImage img = host.Picture("trackbar-disabled");
  // The track (x 10..290, y 15..25) alternates TrackColor and silver pixel by pixel.
  const QColor a = At(img, 60, 18), b = At(img, 61, 18), c = At(img, 61, 19);
  EXPECT_NE(a, b);
  // Horizontal neighbours differ while the diagonal neighbour matches, which is the checkerboard
  // pattern of dithering.
  EXPECT_EQ(a, c);
  EXPECT_TRUE((a == QColor(Qt::white) && b == QColor(192, 192, 192)) ||
              (b == QColor(Qt::white) && a == QColor(192, 192, 192)));
  const TTrackRect thumb = bar.Geometry().LowerThumbRect();
  EXPECT_NE(At(img, thumb.Left + 4, 20), At(img, thumb.Left + 5, 20)) << "the thumb is dithered too";
  bar.SetTrackColor(QColor(192, 192, 192));
  img = host.Picture("trackbar-disabled-silver");
  EXPECT_EQ(QSet<QRgb>({At(img, 60, 18).rgb(), At(img, 61, 18).rgb()}),
            QSet<QRgb>({QColor(192, 192, 192).rgb(), QColor(128, 128, 128).rgb()}));
  bar.SetDitherThumb(false);
  img = host.Picture("trackbar-disabled-plain-thumb");
  // The thumb rectangle from before is still valid because neither position nor size changed.
  EXPECT_EQ(At(img, thumb.Left + 4, 20), At(img, thumb.Left + 5, 20));
}

TEST(TrackBar2, DraggingTheThumbWithTheMouse) {
  THost host(300, 40);
  TTrackBar2& bar = *host.bar;
  bar.SetMax(280);
  bar.SetPositionL(140);
  int changes = 0;
  std::vector<int> valueAtMouseDown;
  QObject::connect(&bar, &TTrackBar2::OnChange, [&](TTrackBar2*) { ++changes; });
  QObject::connect(&bar, &TTrackBar2::OnMouseDown, [&](TTrackBar2* sender, QMouseEvent*) { valueAtMouseDown.push_back(sender->PositionL()); });
  const TTrackRect thumb = bar.Geometry().LowerThumbRect();
  // A press on the thumb starts tracking and takes keyboard focus (StrongFocus).
  QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(thumb.Left + 3, 20));
  EXPECT_TRUE(bar.TrackingL());
  EXPECT_TRUE(bar.hasFocus());
  QTest::mouseMove(&bar, QPoint(60, 20));
  // In both moves the expected value is the pointer x minus 10: 60 gives 50 and 250 gives 240.
  EXPECT_EQ(bar.PositionL(), 50);
  QTest::mouseMove(&bar, QPoint(250, 22));
  EXPECT_EQ(bar.PositionL(), 240);
  QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(250, 22));
  EXPECT_FALSE(bar.TrackingL());
  // Each of the two moves changed the value once; the release adds no OnChange.
  EXPECT_EQ(changes, 2);
  // Without a pressed button no thumb is tracked.
  QTest::mouseMove(&bar, QPoint(100, 20));
  EXPECT_EQ(bar.PositionL(), 240) << "moves without a dragged thumb change nothing";
  // A press beside the thumb jumps there; the owner's handler saw the old value.
  QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
  QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
  EXPECT_EQ(bar.PositionL(), 20);
  // OnMouseDown is raised before the jump, so its handler saw 140 and then 240, never the new 20.
  EXPECT_EQ(valueAtMouseDown, (std::vector<int>{140, 240}));
  // Shift-press steps by SmallChange toward the pointer; the right button does nothing.
  bar.SetSmallChange(7);
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 20));
  // From 20 a shift-click toward x 200 steps once by 7, giving 27 rather than jumping to the
  // pointer.
  EXPECT_EQ(bar.PositionL(), 27);
  QTest::mouseClick(&bar, Qt::RightButton, Qt::NoModifier, QPoint(200, 20));
  EXPECT_EQ(bar.PositionL(), 27);
  // Four presses reached OnMouseDown: the two plain ones, the shift-click and the right click,
  // even though the right press changes nothing.
  EXPECT_EQ(valueAtMouseDown.size(), 4u);
}

TEST(TrackBar2, UserDrawnThumbIsNeverGrabbed) {
  THost host(300, 20);
  TTrackBar2& bar = *host.bar;
  bar.SetThumbStyle(tsUserDrawn);
  bar.SetMax(280);  // width minus thumb size: a press sets x minus half a thumb
  QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
  // The press sets 150 - 10 = 140, the pointer minus half the 20-pixel thumb, but does not start
  // tracking.
  EXPECT_EQ(bar.PositionL(), 140);
  EXPECT_FALSE(bar.TrackingL());
  QTest::mouseMove(&bar, QPoint(40, 10));
  EXPECT_EQ(bar.PositionL(), 140) << "dragging follows only through the owner's handlers";
  QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
}

TEST(TrackBar2, KeysAndChangeEvents) {
  THost host(300, 40);
  TTrackBar2& bar = *host.bar;
  bar.SetSecondThumb(true);
  bar.SetPositionL(4);
  bar.SetPositionU(8);
  bar.SetLargeChange(5);
  int changes = 0;
  QObject::connect(&bar, &TTrackBar2::OnChange, [&](TTrackBar2*) { ++changes; });
  bar.setFocus();
  // Plain keys move the lower thumb and Shift moves the upper one; PageUp and PageDown step by
  // LargeChange (9 + 5 = 14, 5 - 5 = 0).
  QTest::keyClick(&bar, Qt::Key_Right);
  EXPECT_EQ(bar.PositionL(), 5);
  QTest::keyClick(&bar, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(bar.PositionU(), 9);
  QTest::keyClick(&bar, Qt::Key_PageUp, Qt::ShiftModifier);
  EXPECT_EQ(bar.PositionU(), 14);
  QTest::keyClick(&bar, Qt::Key_PageDown);
  EXPECT_EQ(bar.PositionL(), 0);
  EXPECT_EQ(changes, 4);
  QTest::keyClick(&bar, Qt::Key_Left);
  // At 0 the lower thumb cannot go lower, so Left and Down raise no OnChange.
  QTest::keyClick(&bar, Qt::Key_Down);
  bar.SetPositionL(0);
  bar.SetPositionU(14);
  EXPECT_EQ(changes, 4) << "a value set to itself or clamped back raises nothing";
  bar.SetPositionU(3);
  EXPECT_EQ(changes, 5);
  bar.SetMax(2);  // pulls PositionU down to the new Max
  EXPECT_EQ(bar.PositionU(), 2);
  // The clamp of PositionU from 3 to 2 counts as a change and raises OnChange once.
  EXPECT_EQ(changes, 6);
}

TEST(TrackBar2, ShapeDecidesTheOrientation) {
  TTrackBar2 bar;
  EXPECT_EQ(bar.Orientation(), toHorizontal);
  bar.resize(40, 300);
  // The orientation follows the shape: a bar taller than wide is vertical.
  EXPECT_EQ(bar.Orientation(), toVertical);
  bar.SetOrientation(toHorizontal);
  // Setting an orientation swaps width and height, so 40x300 becomes 300x40.
  EXPECT_EQ(bar.size(), QSize(300, 40));
  EXPECT_EQ(bar.Orientation(), toHorizontal);
  bar.SetCtl3D(false);
  bar.SetTrackStyle(trFlat);
  bar.SetThumbStyle(tsLoweredRectangle);
  bar.SetCtl3D(true);
  EXPECT_EQ(bar.TrackStyle(), trLowered);
  // Turning Ctl3D back on replaces the flat styles: the track becomes lowered and the
  // lowered-rectangle thumb raised.
  EXPECT_EQ(bar.ThumbStyle(), tsRaisedRectangle);
}

TEST(TrackBar2, EmptyRangeDrawsAtTheStartAndIgnoresPresses) {
  THost host(300, 40);
  TTrackBar2& bar = *host.bar;
  bar.SetSecondThumb(true);
  // With Max 0 the range is empty: presses, shift-clicks and drags must leave both positions
  // unchanged and raise no OnChange.
  bar.SetMax(0);
  bar.SetThumbColor(QColor(200, 0, 0));
  int changes = 0;
  QObject::connect(&bar, &TTrackBar2::OnChange, [&](TTrackBar2*) { ++changes; });
  const int l = bar.PositionL(), u = bar.PositionU();
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::ShiftModifier, QPoint(290, 20));
  QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  QTest::mouseMove(&bar, QPoint(250, 20));
  QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(250, 20));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(bar.PositionL(), l);
  EXPECT_EQ(bar.PositionU(), u);
  const QImage img = host.Picture("trackbar-empty-range");
  // With no range the thumb sits at the start of the track, x 10, and not in the middle.
  EXPECT_EQ(At(img, 10, 20), QColor(200, 0, 0)) << "thumb at the start";
  EXPECT_NE(At(img, 150, 20), QColor(200, 0, 0));
  // A bar smaller than its thumb must still draw and still ignore a click.
  bar.resize(12, 6);  // shorter than its thumb
  host.Picture("trackbar-too-short");
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, 3));
  EXPECT_EQ(changes, 0);
}

TEST(TrackBar2, EventsReachEveryListenerInOrder) {
  THost host(300, 40);
  TTrackBar2& bar = *host.bar;
  bar.SetMax(280);
  QSignalSpy changes(&bar, &TTrackBar2::OnChange);
  std::vector<std::string> seen;
  QObject::connect(&bar, &TTrackBar2::OnMouseDown, [&](TTrackBar2*, QMouseEvent*) { seen.push_back("down"); });
  QObject::connect(&bar, &TTrackBar2::OnChange, [&](TTrackBar2*) { seen.push_back("change 1"); });
  QObject::connect(&bar, &TTrackBar2::OnChange, [&](TTrackBar2*) { seen.push_back("change 2"); });
  QObject::connect(&bar, &TTrackBar2::OnMouseUp, [&](TTrackBar2*, QMouseEvent*) { seen.push_back("up"); });
  QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
  // Handlers run in connection order: mouse down, then every OnChange handler, then mouse up.
  EXPECT_EQ(seen, (std::vector<std::string>{"down", "change 1", "change 2", "up"}));
  ASSERT_EQ(changes.count(), 1);
  // OnChange carries the bar itself as its first argument.
  EXPECT_EQ(changes.at(0).at(0).value<TTrackBar2*>(), &bar);
  bar.SetPositionL(bar.PositionL());  // a value set to itself raises nothing
  EXPECT_EQ(changes.count(), 1);
}

}  // namespace
}  // namespace quenza::test
