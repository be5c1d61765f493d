#pragma once
// The user's hand on the crop dialog's rectangle, for the dialog's tests and the main
// window's.

#include <QPoint>
#include <QTest>

#include "ui/widgets/RectTracker.h"

namespace quenza::test {

// A left drag on the tracker from a point to another, both in the tracker's coordinates
// at the press: the pointer moves once, the release is where the pointer ended, in the
// coordinates of the tracker as it then lies.
inline void DragTracker(TRectTracker& tracker, QPoint from, QPoint to) {
  QWidget* parent = tracker.parentWidget();
  const QPoint end = tracker.mapTo(parent, to);
  QTest::mousePress(&tracker, Qt::LeftButton, {}, from);
  QTest::mouseMove(&tracker, tracker.mapFrom(parent, end));
  QTest::mouseRelease(&tracker, Qt::LeftButton, {}, tracker.mapFrom(parent, end));
}

}  // namespace quenza::test
