#pragma once
// TRectTracker: a rectangle the user drags and resizes with the mouse over whatever its
// parent shows: a dotted outline 2 pixels inside its bounds and eight square handles,
// every drawn pixel the inverse of the one below, so it shows on light and dark
// pictures alike. Zones, cursors and the rules of a drag live in TRectTrackerModel;
// this class paints and routes input. The control knows nothing of pictures or crops.
//
// Events are Qt signals with the tracker first, raised on the GUI thread after the
// tracker's own handling (the bounds are already changed):
//   OnMouseDown, OnMouseMove, OnMouseUp  every press, move and release on it
//   OnChange     at the left release when the bounds differ from those at the press,
//                with InnerBounds
// The control draws nothing of its own background and takes no focus.

#include <QPointer>
#include <QWidget>

#include "app/RectTrackerModel.h"

class QMouseEvent;

namespace quenza {

class TRectTracker : public QWidget {
  Q_OBJECT

 public:
  explicit TRectTracker(QWidget* parent = nullptr);
  ~TRectTracker() override;

  // Bounds in the parent's coordinates, through the size constraints (a width or
  // height below 10 becomes 10).
  QRect Bounds() const { return Model_.Bounds(); }
  void SetBounds(const QRect& bounds);
  // The outline's rectangle in the parent's coordinates: 2 pixels inside the bounds.
  QRect InnerBounds() const { return Model_.InnerBounds(); }
  QRect InnerRect() const { return Model_.InnerRect(); }
  // The zone pressed (0 to 8) while the left button is down, else 9.
  int ActiveZone() const { return Model_.ActiveZone(); }

  // An attached control, kept 5 pixels inside the tracker: attaching one fits the
  // tracker around it; the tracker itself, or null, detaches.
  QWidget* AcControl() const { return AcControl_; }
  void SetAcControl(QWidget* control);

  QSize sizeHint() const override;

 signals:
  void OnChange(TRectTracker* sender, const QRect& innerBounds);
  void OnMouseDown(TRectTracker* sender, QMouseEvent* event);
  void OnMouseMove(TRectTracker* sender, QMouseEvent* event);
  void OnMouseUp(TRectTracker* sender, QMouseEvent* event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Puts the widget where the model's bounds are and places the attached control.
  void ApplyBounds();
  void ShowCursorOf(int zone);

  TRectTrackerModel Model_;
  QPointer<QWidget> AcControl_;
  bool Adjusting_ = false;
  bool Applying_ = false;
};

}  // namespace quenza
