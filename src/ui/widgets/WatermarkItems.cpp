/*
 * Paints the watermark stage's scene items in frame coordinates, with the outlines and handles
 * drawn in view pixels. Each setter that changes an item's extent calls prepareGeometryChange
 * before storing the new value, so the scene's bookkeeping stays in step with boundingRect.
 * TStagePicture draws its fitted copy unscaled when the view shows the frame at exactly that
 * copy's size, and otherwise scales whichever image it holds. The crop outline and selection frame
 * drop the world transform and map their rectangle to device pixels, so their boundingRect margins
 * are divided by the view scale they were given.
 */
#include "ui/widgets/WatermarkItems.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace quenza {
namespace {

const QColor kCropColour(0, 128, 0);
// Clockwise from the top-left corner; HandleAt tests handles in this order, so where hit squares
// overlap on a small rectangle the earlier handle wins.
constexpr TWmHandle kHandles[] = {TWmHandle::TopLeft,     TWmHandle::Top,    TWmHandle::TopRight,
                                  TWmHandle::Right,       TWmHandle::BottomRight, TWmHandle::Bottom,
                                  TWmHandle::BottomLeft,  TWmHandle::Left};

}  // namespace

// ---- TStagePicture ----

void TStagePicture::SetFrameSize(QSize size) {
  prepareGeometryChange();
  // At least 1x1, so boundingRect is never empty.
  Size_ = size.expandedTo(QSize(1, 1));
  // Older images no longer match the size, so the item paints black until SetFrame supplies a new
  // frame.
  Full_ = QImage();
  Fitted_ = QImage();
  update();
}

void TStagePicture::SetFrame(const QImage& full, const QImage& fitted) {
  Full_ = full;
  Fitted_ = fitted;
  update();
}

void TStagePicture::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const QRectF frame = boundingRect();
  if (Fitted_.isNull() && Full_.isNull()) {
    painter->fillRect(frame, Qt::black);
    return;
  }
  const QTransform world = painter->worldTransform();
  const QRectF device = world.mapRect(frame);
  // Taken only for scale-and-translate transforms with a mapped size within one pixel of the
  // fitted image: a 1920x1080 frame at scale 0.5 maps to 960x540, so a 960x540 fitted image is
  // used.
  if (!Fitted_.isNull() && world.type() <= QTransform::TxScale &&
      std::fabs(device.width() - Fitted_.width()) < 1.0 && std::fabs(device.height() - Fitted_.height()) < 1.0) {
    // The view's own size: the fitted picture pixel for pixel.
    painter->save();
    // In device pixels with a rounded origin, the image is copied without resampling.
    painter->resetTransform();
    painter->drawImage(QPointF(std::round(device.x()), std::round(device.y())), Fitted_);
    painter->restore();
    return;
  }
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  // Otherwise scaled, preferring the full image and falling back to the fitted one.
  painter->drawImage(frame, Full_.isNull() ? Fitted_ : Full_);
  painter->restore();
}

// ---- TCropOutline ----

void TCropOutline::SetKept(const QRectF& kept, double viewScale) {
  prepareGeometryChange();
  Kept_ = kept;
  // A non-positive scale falls back to 1, so boundingRect never divides by zero or turns its
  // margin negative.
  Scale_ = viewScale > 0 ? viewScale : 1.0;
  update();
}

QRectF TCropOutline::boundingRect() const {
  // The pen is two view pixels wide.
  const double m = 2.0 / Scale_;
  return Kept_.adjusted(-m, -m, m, m);
}

void TCropOutline::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (Kept_.isEmpty()) return;
  // Two view pixels inside the kept rectangle, whatever the scale.
  const QRectF r = painter->worldTransform().mapRect(Kept_).adjusted(1, 1, -1, -1);
  painter->save();
  painter->resetTransform();
  QPen pen(kCropColour, 2);
  // Miter joins keep the corners square.
  pen.setJoinStyle(Qt::MiterJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(r);
  painter->restore();
}

// ---- TWatermarkLayer ----

void TWatermarkLayer::SetPicture(const QImage& picture) {
  // Drawn fastest in the raster engine's own formats.
  if (picture.isNull() || picture.format() == QImage::Format_ARGB32_Premultiplied ||
      picture.format() == QImage::Format_RGB32)
    Picture_ = picture;
  else
    Picture_ = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
  update();
}

void TWatermarkLayer::SetRect(const QRectF& rect) {
  // An unchanged rectangle causes neither a geometry change nor a repaint.
  if (rect == Rect_) return;
  prepareGeometryChange();
  Rect_ = rect;
  update();
}

void TWatermarkLayer::SetLayerOpacity(int opacity) {
  Opacity_ = std::clamp(opacity, 0, 255);
  // Item opacity runs 0..1: for example 128 gives about 0.502.
  setOpacity(Opacity_ / 255.0);
}

// Painting uses the whole-pixel rectangle from StoredRect, so the union covers it as well as
// Rect_.
QRectF TWatermarkLayer::boundingRect() const { return Rect_.united(QRectF(StoredRect(Rect_))); }

void TWatermarkLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (Picture_.isNull()) return;
  // Where the conversion draws it: whole frame pixels.
  const QRectF target(StoredRect(Rect_));
  if (target.isEmpty()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(target, Picture_);
}

// ---- TSelectionFrame ----

void TSelectionFrame::Surround(const QRectF& rect, double viewScale) {
  prepareGeometryChange();
  Rect_ = rect;
  // Same fallback as TCropOutline: a non-positive scale becomes 1.
  Scale_ = viewScale > 0 ? viewScale : 1.0;
  update();
}

QPointF TSelectionFrame::HandlePoint(const QRectF& r, TWmHandle handle) {
  const double cx = r.center().x(), cy = r.center().y();
  switch (handle) {
    case TWmHandle::TopLeft: return r.topLeft();
    case TWmHandle::Top: return {cx, r.top()};
    case TWmHandle::TopRight: return {r.right(), r.top()};
    case TWmHandle::Right: return {r.right(), cy};
    case TWmHandle::BottomRight: return r.bottomRight();
    case TWmHandle::Bottom: return {cx, r.bottom()};
    case TWmHandle::BottomLeft: return {r.left(), r.bottom()};
    case TWmHandle::Left: return {r.left(), cy};
    case TWmHandle::None: break;
  }
  // TWmHandle::None, or any other value, gives the centre.
  return r.center();
}

TWmHandle TSelectionFrame::HandleAt(const QRectF& viewRect, QPointF viewPoint) {
  // 7 / 2 + 2 = 5.5 view pixels, so each hit square is 11 pixels across against 7 drawn.
  constexpr double kReach = kHandle / 2.0 + 2.0;
  for (TWmHandle h : kHandles) {
    const QPointF p = HandlePoint(viewRect, h);
    if (std::fabs(viewPoint.x() - p.x()) <= kReach && std::fabs(viewPoint.y() - p.y()) <= kReach) return h;
  }
  return TWmHandle::None;
}

QRectF TSelectionFrame::boundingRect() const {
  // Handles reach 3.5 view pixels past the rectangle; (7 + 2) / scale frame units covers that with
  // room to spare, e.g. 18 units at scale 0.5.
  const double m = (kHandle + 2) / Scale_;
  return Rect_.adjusted(-m, -m, m, m);
}

void TSelectionFrame::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  // Drawn in view pixels, whatever the scale.
  const QRectF r = painter->worldTransform().mapRect(Rect_);
  painter->save();
  painter->resetTransform();
  QPen white(Qt::white, 1);
  QPen dash(Qt::black, 1, Qt::DashLine);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(white);
  painter->drawRect(r);
  painter->setPen(dash);
  // The black dashes are drawn over a solid white line, so the gaps show white and the frame stays
  // visible on dark and light pictures.
  painter->drawRect(r);
  painter->setPen(QPen(Qt::black, 1));
  painter->setBrush(Qt::white);
  for (TWmHandle h : kHandles) {
    const QPointF p = HandlePoint(r, h);
    // A white square with a black outline, centred on each handle point.
    painter->drawRect(QRectF(p.x() - kHandle / 2.0, p.y() - kHandle / 2.0, kHandle, kHandle));
  }
  painter->restore();
}

}  // namespace quenza
