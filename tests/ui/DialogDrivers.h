#pragma once
// Driving the settings and trim dialogs as a user does: typing into and leaving a
// choice box, choosing an item with the arrow keys, clicking the range bar, and
// running a script on a dialog that a command shows modally.

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/widgets/Tracker2.h"

namespace quenza::test {

// Clears an editable box and types the text into it, key by key.
inline void TypeInto(QComboBox* box, const QString& text) {
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

// Leaves the box the way a user does: Tab to the next control.
inline void LeaveBox(QComboBox* box) { QTest::keyClick(box, Qt::Key_Tab); }

// Chooses an item with the arrow keys: up to the first, then down.
inline void ChooseItem(QComboBox* box, int index) {
  box->setFocus();
  if (box->currentIndex() < 0) QTest::keyClick(box, Qt::Key_Down);  // from no item to the first
  for (int i = 0; i < box->count(); ++i) QTest::keyClick(box, Qt::Key_Up);
  for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
}

// A left click on a bar at x: press and release.
inline void ClickBar(TTrackBar2* bar, int x) {
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(x, 10));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, 10));
}

// A press at `from`, the pointer moved pixel by pixel to `to` with the button held, and
// the release there.
inline void DragBar(TTrackBar2* bar, int from, int to) {
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(from, 10));
  for (int x = from;; x += (to > from ? 1 : -1)) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), bar->mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    if (x == to) break;
  }
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(to, 10));
}

// Runs the script once a dialog of type T is the application's modal window (a
// command shows it with exec() and waits meanwhile).
template <typename T>
class TModalScript {
 public:
  explicit TModalScript(std::function<void(T&)> script) : Script_(std::move(script)) {
    QObject::connect(&Timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      Timer_.stop();
      Ran = true;
      Script_(*dialog);
    });
    Timer_.start(20);
  }
  bool Ran = false;

 private:
  std::function<void(T&)> Script_;
  QTimer Timer_;
};

}  // namespace quenza::test
