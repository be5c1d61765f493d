// The rectangle tracker on a window, driven with the mouse: zones and cursors, the
// minimum size, OnChange, the inverse drawing of the outline and handles, AcControl.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ui/UiTestSupport.h"
#include "ui/widgets/RectTracker.h"

namespace quenza::test {
namespace {

// A tracker on a window painted half light, half dark.
struct THost {
  QWidget window;
  TRectTracker* tracker;
  THost() {
    window.resize(400, 300);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(230, 220, 200));
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    auto* dark = new QWidget(&window);
    dark->setGeometry(200, 0, 200, 300);
    dark->setAutoFillBackground(true);
    QPalette darkPal = dark->palette();
    darkPal.setColor(QPalette::Window, QColor(20, 40, 70));
    dark->setPalette(darkPal);
    tracker = new TRectTracker(&window);
    tracker->SetBounds({100, 100, 65, 65});
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Mouse steps in the tracker's coordinates at the time of each event.
  void Press(QPoint at) { QTest::mousePress(tracker, Qt::LeftButton, {}, at); }
  void MoveTo(QPoint at) { QTest::mouseMove(tracker, at); }
  void Release(QPoint at) { QTest::mouseRelease(tracker, Qt::LeftButton, {}, at); }
};

QColor Inverse(const QColor& c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()); }

TEST(RectTracker, CursorFollowsTheZoneUnderThePointer) {
  THost host;
  struct Case {
    QPoint at;
    Qt::CursorShape shape;
  };
  const Case cases[] = {{{1, 1}, Qt::SizeFDiagCursor},  {{63, 63}, Qt::SizeFDiagCursor}, {{1, 63}, Qt::SizeBDiagCursor},
                        {{63, 1}, Qt::SizeBDiagCursor}, {{1, 32}, Qt::SizeHorCursor},    {{63, 32}, Qt::SizeHorCursor},
                        {{32, 1}, Qt::SizeVerCursor},   {{32, 63}, Qt::SizeVerCursor},   {{30, 20}, Qt::SizeAllCursor},
                        {{0, 15}, Qt::ArrowCursor}};
  for (const Case& c : cases) {
    host.MoveTo(c.at);
    EXPECT_EQ(host.tracker->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
  }
}

TEST(RectTracker, DragsAndOnChange) {
  THost host;
  TRectTracker& t = *host.tracker;
  qRegisterMetaType<QMouseEvent*>();
  QSignalSpy changes(&t, &TRectTracker::OnChange);
  QSignalSpy downs(&t, &TRectTracker::OnMouseDown);
  QSignalSpy ups(&t, &TRectTracker::OnMouseUp);

  // A press and release without movement: no change.
  host.Press({30, 30});
  EXPECT_EQ(t.ActiveZone(), tzMove);
  host.Release({30, 30});
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(downs.count(), 1);
  EXPECT_EQ(ups.count(), 1);
  EXPECT_EQ(t.ActiveZone(), tzNone);

  // The frame between the handles: zone 9, nothing moves.
  host.Press({0, 15});
  EXPECT_EQ(t.ActiveZone(), tzNone);
  host.MoveTo({40, 40});
  host.Release({40, 40});
  EXPECT_EQ(t.Bounds(), QRect(100, 100, 65, 65));
  EXPECT_EQ(changes.count(), 0);

  // Moving the whole rectangle: the widget follows, OnChange carries InnerBounds.
  host.Press({30, 30});
  host.MoveTo({50, 40});
  EXPECT_EQ(t.geometry(), QRect(120, 110, 65, 65));
  // The widget moved under the pointer: the next point is in its new coordinates.
  host.Release({30, 30});
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][1].toRect(), QRect(122, 112, 61, 61));
  EXPECT_EQ(t.InnerBounds(), QRect(122, 112, 61, 61));

  // The bottom-right handle far up and left: 10 x 10 at the same left and top.
  host.Press({62, 62});
  host.MoveTo({-300, -300});
  host.Release({-300, -300});
  EXPECT_EQ(t.geometry(), QRect(120, 110, 10, 10));
  EXPECT_EQ(changes.count(), 2);

  // At width 10 the left handle does not move inward; the right edge never moves.
  t.SetBounds({120, 110, 10, 50});
  host.Press({0, 22});
  host.MoveTo({6, 22});
  host.Release({6, 22});
  EXPECT_EQ(t.geometry(), QRect(120, 110, 10, 50));
  EXPECT_EQ(changes.count(), 2);
  t.SetBounds({120, 110, 14, 50});
  host.Press({0, 22});
  host.MoveTo({8, 22});
  EXPECT_EQ(t.geometry(), QRect(124, 110, 10, 50)) << "the right edge stays at 134";
  // The handle moved with the pointer, which is at 0 in the tracker again.
  host.MoveTo({-26, 22});
  EXPECT_EQ(t.geometry(), QRect(98, 110, 36, 50)) << "outward the left edge follows";
  host.Release({-26, 22});
  EXPECT_EQ(changes.count(), 3);

  // A right press starts no drag.
  t.SetBounds({100, 100, 65, 65});
  QTest::mousePress(&t, Qt::RightButton, {}, {30, 30});
  QTest::mouseMove(&t, {50, 50});
  QTest::mouseRelease(&t, Qt::RightButton, {}, {50, 50});
  EXPECT_EQ(t.geometry(), QRect(100, 100, 65, 65));
}

// The outline and handles invert what lies below, on light and dark parts alike; the
// middle handles sit at 30 for 65 pixels and at 29 for 64.
TEST(RectTracker, DrawsTheInverseOfThePicture) {
  THost host;
  const QColor light(230, 220, 200), dark(20, 40, 70);
  for (int size : {65, 64}) {
    // Half over the light part, half over the dark one.
    host.tracker->SetBounds({200 - size / 2, 100, size, size});
    const QRect b = host.tracker->geometry();
    const QImage shot = Shoot(host.window, QString("rect-tracker-%1").arg(size));
    auto at = [&](int x, int y) { return shot.pixelColor(b.x() + x, b.y() + y); };
    auto below = [&](int x) { return b.x() + x < 200 ? light : dark; };
    const int mid = size == 65 ? 30 : 29;
    // Corner and middle handles: every pixel inverted.
    for (const QPoint& p : {QPoint(1, 1), QPoint(size - 2, size - 2), QPoint(mid, 0), QPoint(mid + 4, 4),
                            QPoint(0, mid), QPoint(size - 1, mid + 4), QPoint(mid, size - 1)})
      EXPECT_EQ(at(p.x(), p.y()), Inverse(below(p.x()))) << size << " at " << p.x() << "," << p.y();
    // Just beside a middle handle: the picture itself.
    EXPECT_EQ(at(mid - 1, 0), below(mid - 1)) << size;
    EXPECT_EQ(at(mid + 5, 0), below(mid + 5)) << size;
    // The inside is untouched.
    EXPECT_EQ(at(size / 4, size / 2), light);
    EXPECT_EQ(at(size - size / 4, size / 2), dark);
    // The dotted outline along the left side (x = 2) between the handles: some pixels
    // inverted, some left, none anything else.
    int inverted = 0, left = 0;
    for (int y = 6; y < mid - 1; ++y) {
      const QColor c = at(2, y);
      if (c == Inverse(light))
        ++inverted;
      else if (c == light)
        ++left;
      else
        ADD_FAILURE() << "outline pixel " << y << " is neither";
    }
    EXPECT_GT(inverted, 3) << size;
    EXPECT_GT(left, 3) << size;
  }
}

TEST(RectTracker, AttachedControlStaysInside) {
  THost host;
  auto* control = new QWidget(&host.window);
  control->setGeometry(50, 60, 40, 30);
  host.tracker->SetAcControl(control);
  EXPECT_EQ(host.tracker->geometry(), QRect(45, 55, 50, 40));
  host.Press({25, 20});
  host.MoveTo({35, 30});
  host.Release({25, 20});
  EXPECT_EQ(control->geometry(), QRect(60, 70, 40, 30));
  host.tracker->SetAcControl(host.tracker);
  EXPECT_EQ(host.tracker->AcControl(), nullptr);
  host.tracker->SetBounds({0, 0, 30, 30});
  EXPECT_EQ(control->geometry(), QRect(60, 70, 40, 30)) << "detached";
  // A control that goes away is dropped.
  host.tracker->SetAcControl(control);
  delete control;
  host.tracker->SetBounds({10, 10, 30, 30});
  EXPECT_EQ(host.tracker->AcControl(), nullptr);
}

}  // namespace
}  // namespace quenza::test
