/*
 * Widget side of the rectangle tracker. TRectTrackerModel keeps the bounds and the drag state, and
 * the widget keeps its geometry equal to the model's bounds. Mouse input goes to the model first;
 * when the model reports a change, ApplyBounds moves the widget and the attached control, and only
 * then are signals raised. Geometry changes made from outside flow the other way through moveEvent
 * and resizeEvent. Applying_ keeps the widget's own setGeometry from being fed back into the
 * model.
 */
#include "ui/widgets/RectTracker.h"

#include <QMouseEvent>
#include <QPainter>

namespace quenza {

namespace {

// Any cursor kind not listed shows the arrow.
Qt::CursorShape ShapeOf(TTrackerCursor cursor) {
  switch (cursor) {
    case TTrackerCursor::SizeNWSE: return Qt::SizeFDiagCursor;
    case TTrackerCursor::SizeNESW: return Qt::SizeBDiagCursor;
    case TTrackerCursor::SizeWE: return Qt::SizeHorCursor;
    case TTrackerCursor::SizeNS: return Qt::SizeVerCursor;
    case TTrackerCursor::SizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

TRectTracker::TRectTracker(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(TRectTrackerModel::kMinSize, TRectTrackerModel::kMinSize);
  // Places the widget at the model's initial bounds.
  ApplyBounds();
}

TRectTracker::~TRectTracker() { AcControl_ = nullptr; }

QSize TRectTracker::sizeHint() const { return {TRectTrackerModel::kDefaultSize, TRectTrackerModel::kDefaultSize}; }

void TRectTracker::SetBounds(const QRect& bounds) {
  Model_.SetBounds(bounds);
  ApplyBounds();
}

void TRectTracker::ApplyBounds() {
  // Applying_ marks the following geometry change as our own, so moveEvent and resizeEvent do not
  // hand it back to the model.
  Applying_ = true;
  if (geometry() != Model_.Bounds()) setGeometry(Model_.Bounds());
  Applying_ = false;
  update();
  // Adjusting_ is set while SetAcControl fits the tracker around the control, so that fitting does
  // not move the control it is measuring.
  if (!AcControl_ || Adjusting_) return;
  const QRect b = Model_.Bounds();
  // Keeps the control 5 pixels in on each side. Example: bounds 100,100 sized 60x40 put the
  // control at 105,105 sized 50x30.
  AcControl_->setGeometry(b.x() + 5, b.y() + 5, b.width() - 10, b.height() - 10);
}

void TRectTracker::SetAcControl(QWidget* control) {
  // Attaching the tracker to itself is treated as detaching.
  AcControl_ = control == this ? nullptr : control;
  if (!AcControl_) return;
  Adjusting_ = true;
  // Grows the control's geometry by 5 on every side; the result then passes through the model's
  // size constraints.
  SetBounds(AcControl_->geometry().adjusted(-5, -5, 5, 5));
  Adjusting_ = false;
}

void TRectTracker::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Placed from outside (a layout, setGeometry): the model follows.
  if (!Applying_ && Model_.SetBounds(geometry())) ApplyBounds();
}

void TRectTracker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!Applying_ && Model_.SetBounds(geometry())) ApplyBounds();
}

void TRectTracker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Each drawn pixel becomes the inverse of what lies below; the dots' gaps and the
  // inside leave the picture alone.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.setRenderHint(QPainter::Antialiasing, false);
  QPen outline(Qt::black, 0, Qt::DotLine);
  p.setPen(outline);
  p.setBrush(Qt::NoBrush);
  const QRect inner = Model_.InnerRect();
  // The rectangle is shrunk by one so the outline's right and bottom lines fall inside the inner
  // rectangle.
  p.drawRect(inner.adjusted(0, 0, -1, -1));
  // Each handle zone from tzLeft to tzBottomRight is filled and therefore inverted as well.
  for (int zone = tzLeft; zone <= tzBottomRight; ++zone) p.fillRect(Model_.HandleRect(zone), Qt::black);
}

void TRectTracker::ShowCursorOf(int zone) { setCursor(ShapeOf(TRectTrackerModel::CursorOf(zone))); }

void TRectTracker::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint at = event->position().toPoint();
    Model_.Press(at.x(), at.y());
  }
  emit OnMouseDown(this, event);
}

void TRectTracker::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // The model moves or resizes only during a drag; the widget follows only when it reports a
  // change.
  if (Model_.Move(at.x(), at.y())) ApplyBounds();
  // The cursor follows the zone under the mouse on every move, with or without a button held.
  ShowCursorOf(Model_.ZoneAt(at.x(), at.y()));
  emit OnMouseMove(this, event);
}

void TRectTracker::mouseReleaseEvent(QMouseEvent* event) {
  bool changed = false;
  if (event->button() == Qt::LeftButton) changed = Model_.Release();
  emit OnMouseUp(this, event);
  // OnChange comes after OnMouseUp, and only when the left release reports that the bounds
  // changed.
  if (changed) emit OnChange(this, InnerBounds());
}

}  // namespace quenza
