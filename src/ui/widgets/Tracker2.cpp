/*
 * Paints and drives a track bar whose geometry and values live in TTrackBarModel. The widget
 * brings the model's size to its own on demand (SyncSize) and rebuilds cached tick and thumb
 * pixmaps on style or size changes. It paints track, ticks and thumbs at the model's rectangles.
 * Keys and mouse input go to the model, and a reported change repaints and raises OnChange through
 * Changed. Parts with a user-drawn style are not painted here: they are raised as OnDrawTrack,
 * OnDrawTick and OnDrawThumb with the current paint event's painter.
 */
#include "ui/widgets/Tracker2.h"

#include <QMetaMethod>

#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace quenza {

namespace {

const QColor kSilver(192, 192, 192);
const QColor kGrey(128, 128, 128);

// One-pixel frame inside r: top and left in topLeft, bottom and right in bottomRight.
void DrawEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  if (r.width() <= 0 || r.height() <= 0) return;
  p.setPen(topLeft);
  // In a one-pixel rectangle all four lines cover the same pixels, and the bottom-right colour is
  // drawn last.
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  p.setPen(bottomRight);
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

// Raised: white and black outside, silver and grey inside; lowered: each pair swapped.
void DrawBevel(QPainter& p, const QRect& r, bool raised) {
  DrawEdge(p, r, raised ? Qt::white : Qt::black, raised ? Qt::black : Qt::white);
  // The inner ring sits one pixel inside the outer one, so a bevelled rectangle needs at least 3
  // pixels for a visible middle.
  DrawEdge(p, r.adjusted(1, 1, -1, -1), raised ? kSilver : kGrey, raised ? kGrey : kSilver);
}

QRect ToQRect(const TTrackRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

const char* PointerPicturePath(TThumbStyle style, TPointerDirection direction) {
  static const char* const kPaths[3][4] = {
      {":/pictures/thumb-sm-left.svg", ":/pictures/thumb-sm-right.svg", ":/pictures/thumb-sm-up.svg",
       ":/pictures/thumb-sm-down.svg"},
      {":/pictures/thumb-med-left.svg", ":/pictures/thumb-med-right.svg", ":/pictures/thumb-med-up.svg",
       ":/pictures/thumb-med-down.svg"},
      {":/pictures/thumb-lg-left.svg", ":/pictures/thumb-lg-right.svg", ":/pictures/thumb-lg-up.svg",
       ":/pictures/thumb-lg-down.svg"},
  };
  // Rows follow the three pointer styles counted from tsSmallPointer, and columns follow the
  // direction's value. This is called only after IsPointer confirmed a pointer style.
  return kPaths[style - tsSmallPointer][direction];
}

}  // namespace

TTrackBar2::TTrackBar2(QWidget* parent)
    : QWidget(parent),
      trackColor_(Qt::white),
      tickColor_(palette().color(QPalette::Button)),
      thumbColor_(palette().color(QPalette::Button)) {
  setFocusPolicy(Qt::StrongFocus);
  // Mouse tracking makes OnMouseMove fire without a button held; dragging still needs the model's
  // tracking state.
  setMouseTracking(true);
  resize(TTrackBarModel::kDefaultWidth, TTrackBarModel::kDefaultHeight);
  BuildDitherPattern();
  // The dither pattern is built before the pictures, since disabled drawing uses it.
  UpdateTrackGeometry();
}

TTrackBar2::~TTrackBar2() = default;

QSize TTrackBar2::sizeHint() const { return {TTrackBarModel::kDefaultWidth, TTrackBarModel::kDefaultHeight}; }

void TTrackBar2::SyncSize() const {
  // The model is resized lazily whenever geometry is asked for, so model reads through Geometry
  // are never stale.
  if (model_.Width() != width() || model_.Height() != height()) model_.SetSize(width(), height());
}

const TTrackBarModel& TTrackBar2::Geometry() const {
  SyncSize();
  return model_;
}

TTrackBarOrientation TTrackBar2::Orientation() const { return Geometry().Orientation(); }

int TTrackBar2::ThumbSize() const { return Geometry().ThumbSize(); }

void TTrackBar2::Changed(bool changed) {
  // Unchanged values neither repaint nor raise OnChange.
  if (!changed) return;
  update();
  DoChange();
}

void TTrackBar2::Restyle() {
  UpdateTrackGeometry();
  update();
}

// --- properties ---

void TTrackBar2::SetMax(int value) { Changed(model_.SetMax(value)); update(); }
void TTrackBar2::SetMin(int value) { Changed(model_.SetMin(value)); update(); }
void TTrackBar2::SetPositionL(int value) { Changed(model_.SetPositionL(value)); }
void TTrackBar2::SetPositionU(int value) { Changed(model_.SetPositionU(value)); }
void TTrackBar2::SetSecondThumb(bool value) { Changed(model_.SetSecondThumb(value)); update(); }

void TTrackBar2::SetOrientation(TTrackBarOrientation value) {
  SyncSize();
  model_.SetOrientation(value);
  // The model may swap width and height for the new orientation; the widget is resized to match,
  // and its resizeEvent restyles again.
  resize(model_.Width(), model_.Height());
  Restyle();
}

void TTrackBar2::SetTrackSize(int value) {
  model_.SetTrackSize(value);
  Restyle();
}

void TTrackBar2::SetTrackStyle(TTrackStyle value) {
  trackStyle_ = value;
  Restyle();
}

void TTrackBar2::SetTrackColor(const QColor& value) {
  trackColor_ = value;
  // The pattern is derived from the track colour, so it is rebuilt for disabled drawing.
  BuildDitherPattern();
  update();
}

void TTrackBar2::SetTickSize(int value) {
  model_.SetTickSize(value);
  Restyle();
}

void TTrackBar2::SetTickStyle(TTickStyle value) {
  tickStyle_ = value;
  Restyle();
}

void TTrackBar2::SetTickColor(const QColor& value) {
  tickColor_ = value;
  Restyle();
}

void TTrackBar2::SetTickOrientation(TTickOrientation value) {
  model_.SetTickOrientation(value);
  Restyle();
}

void TTrackBar2::SetTickInterval(int value) {
  model_.SetTickInterval(value);
  // The interval moves ticks without changing their picture, so a repaint is enough.
  update();
}

void TTrackBar2::SetThumbSize(int value) {
  model_.SetThumbSize(value);
  Restyle();
}

void TTrackBar2::SetThumbStyle(TThumbStyle value) {
  model_.SetThumbStyle(value);
  Restyle();
}

void TTrackBar2::SetThumbColor(const QColor& value) {
  thumbColor_ = value;
  Restyle();
}

void TTrackBar2::SetDitherThumb(bool value) {
  ditherThumb_ = value;
  update();
}

void TTrackBar2::SetCtl3D(bool value) {
  // Only the switch from off to on changes styles: the track becomes lowered and a flat or lowered
  // rectangle thumb becomes raised. Switching off changes no style.
  if (value && !ctl3D_) {
    trackStyle_ = trLowered;
    if (model_.ThumbStyle() == tsRectangle || model_.ThumbStyle() == tsLoweredRectangle)
      model_.SetThumbStyle(tsRaisedRectangle);
  }
  ctl3D_ = value;
  Restyle();
}

// --- pictures ---

void TTrackBar2::UpdateTrackGeometry() {
  SyncSize();
  BuildTickPicture();
  BuildThumbPicture();
}

void TTrackBar2::BuildTickPicture() {
  const int size = model_.TickSize();
  // Line and user-drawn ticks are drawn directly, so no picture is kept for them.
  if (size <= 0 || tickStyle_ == tiUserDrawn || tickStyle_ == tiLine) {
    tickPicture_ = QPixmap();
    return;
  }
  tickPicture_ = QPixmap(size, size);
  tickPicture_.fill(tickColor_);
  QPainter p(&tickPicture_);
  const QRect r(0, 0, size, size);
  // Square gets a black frame, raised square white over black, and any other picture style black
  // over white.
  if (tickStyle_ == tiSquare) DrawEdge(p, r, Qt::black, Qt::black);
  else DrawEdge(p, r, tickStyle_ == tiRaisedSquare ? Qt::white : Qt::black,
                tickStyle_ == tiRaisedSquare ? Qt::black : Qt::white);
}

void TTrackBar2::BuildThumbPicture() {
  SyncSize();
  const TThumbStyle style = model_.ThumbStyle();
  const TPictureSize size = model_.ThumbPicture();
  thumbPicture_ = QPixmap();
  if (style == tsUserDrawn || size.Width <= 0 || size.Height <= 0) return;
  if (TTrackBarModel::IsPointer(style)) {
    const qreal ratio = devicePixelRatioF();
    // Pointer pictures are rendered at the device pixel ratio so SVG edges stay sharp, while their
    // size stays in logical pixels.
    thumbPicture_ = QPixmap(qRound(size.Width * ratio), qRound(size.Height * ratio));
    thumbPicture_.setDevicePixelRatio(ratio);
    thumbPicture_.fill(Qt::transparent);
    QSvgRenderer svg(QString::fromLatin1(PointerPicturePath(style, model_.PointerDirection())));
    QPainter p(&thumbPicture_);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, size.Width, size.Height));
    return;
  }
  // Rectangle thumbs are painted at logical size in the thumb colour.
  thumbPicture_ = QPixmap(size.Width, size.Height);
  thumbPicture_.fill(thumbColor_);
  QPainter p(&thumbPicture_);
  const QRect r(0, 0, size.Width, size.Height);
  if (style == tsRectangle) DrawEdge(p, r, Qt::black, Qt::black);
  else DrawBevel(p, r, style == tsRaisedRectangle);
}

void TTrackBar2::BuildDitherPattern() {
  QImage pattern(8, 8, QImage::Format_RGB32);
  // The second colour always differs from silver's partner. Example: a white track gives a white
  // and silver checkerboard; a silver track gives silver and grey.
  const QColor alternate = trackColor_.rgb() == kSilver.rgb() ? kGrey : kSilver;
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col) pattern.setPixel(col, row, ((row + col) & 1 ? alternate : trackColor_).rgb());
  ditherPattern_ = QPixmap::fromImage(pattern);
}

// --- drawing ---

void TTrackBar2::paintEvent(QPaintEvent*) {
  SyncSize();
  QPainter p(this);
  canvas_ = &p;
  // canvas_ points at this event's painter while OnPaint handlers and the parts draw. OnPaint
  // comes first, so what its handlers draw lies under the bar.
  emit OnPaint(this);
  DrawTrack(p);
  DrawTicks(p);
  DrawThumbs(p);
  canvas_ = nullptr;
  // The dotted focus frame is left out when the track is user-drawn.
  if (hasFocus() && trackStyle_ != trUserDrawn) {
    p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TTrackBar2::DrawTrack(QPainter& canvas) {
  if (trackStyle_ == trUserDrawn) {
    DoDrawTrack(canvas);
    return;
  }
  const QRect r = ToQRect(model_.TrackRect());
  if (r.isEmpty()) return;
  // A disabled bar fills its track with the checkerboard instead of the plain colour.
  canvas.fillRect(r, isEnabled() ? QBrush(trackColor_) : QBrush(ditherPattern_));
  if (trackStyle_ == trRaised || trackStyle_ == trLowered) DrawBevel(canvas, r, trackStyle_ == trRaised);
}

void TTrackBar2::DoDrawTrack(QPainter& canvas) {
  emit OnDrawTrack(this, canvas);
}

void TTrackBar2::DrawTicks(QPainter& canvas) {
  const int size = model_.TickSize();
  // User-drawn ticks are skipped when no handler is connected to OnDrawTick.
  if (size <= 0 || (tickStyle_ == tiUserDrawn && !isSignalConnected(QMetaMethod::fromSignal(&TTrackBar2::OnDrawTick))))
    return;
  const bool horizontal = model_.Horizontal();
  for (const TTrackTick& t : model_.Ticks()) {
    switch (tickStyle_) {
      case tiUserDrawn:
        DoDrawTick(canvas, t.X, t.Y, t.Position);
        break;
      case tiLine:
        canvas.setPen(tickColor_);
        // A line tick is size pixels long, running across the bar from the tick's point.
        if (horizontal) canvas.drawLine(t.X, t.Y, t.X, t.Y + size - 1);
        else canvas.drawLine(t.X, t.Y, t.X + size - 1, t.Y);
        break;
      default:
        // Tick pictures are centred on the tick's point along the bar. Example: size 7 shifts them
        // back by 3.
        if (horizontal) canvas.drawPixmap(t.X - size / 2, t.Y, tickPicture_);
        else canvas.drawPixmap(t.X, t.Y - size / 2, tickPicture_);
        break;
    }
  }
}

void TTrackBar2::DoDrawTick(QPainter& canvas, int x, int y, int position) {
  emit OnDrawTick(this, canvas, x, y, position);
}

void TTrackBar2::DrawThumbs(QPainter& canvas) {
  const TTrackRect lower = model_.LowerThumbRect();
  const TTrackRect upper = model_.UpperThumbRect();
  // User-drawn thumbs are raised with their top-left corners; the upper one only when the second
  // thumb is on.
  if (model_.ThumbStyle() == tsUserDrawn) {
    DoDrawThumb(canvas, lower.Left, lower.Top);
    if (model_.SecondThumb()) DoDrawThumb(canvas, upper.Left, upper.Top);
    return;
  }
  if (model_.SecondThumb()) {
    const TTrackRect track = model_.TrackRect();
    const int middle = model_.MiddleBetweenThumbs();
    canvas.setPen(Qt::black);
    // The black divider between the two thumbs is drawn before them, so the thumbs cover it where
    // they overlap.
    if (model_.Horizontal()) canvas.drawLine(middle, track.Top, middle, track.Bottom - 1);
    else canvas.drawLine(track.Left, middle, track.Right - 1, middle);
  }
  DrawThumb(canvas, lower);
  if (model_.SecondThumb()) DrawThumb(canvas, upper);
}

void TTrackBar2::DrawThumb(QPainter& canvas, const TTrackRect& rect) {
  if (thumbPicture_.isNull()) return;
  const QRect r = ToQRect(rect);
  // An enabled bar, or one with dithering off, shows the thumb picture unchanged.
  if (isEnabled() || !ditherThumb_) {
    canvas.drawPixmap(r.topLeft(), thumbPicture_);
    return;
  }
  if (!TTrackBarModel::IsPointer(model_.ThumbStyle())) {
    // Rectangle thumbs of a disabled bar are replaced entirely by the checkerboard.
    canvas.fillRect(r, QBrush(ditherPattern_));
    return;
  }
  // A pointer is dithered within its own outline.
  QPixmap dithered(thumbPicture_.size());
  dithered.setDevicePixelRatio(thumbPicture_.devicePixelRatio());
  dithered.fill(Qt::transparent);
  QPainter p(&dithered);
  p.drawPixmap(0, 0, thumbPicture_);
  // SourceAtop lays the pattern only where the pointer picture is already opaque.
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.fillRect(QRect(0, 0, r.width(), r.height()), QBrush(ditherPattern_));
  p.end();
  canvas.drawPixmap(r.topLeft(), dithered);
}

void TTrackBar2::DoDrawThumb(QPainter& canvas, int x, int y) {
  emit OnDrawThumb(this, canvas, x, y);
}

void TTrackBar2::DoChange() {
  emit OnChange(this);
}

// --- input ---

void TTrackBar2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The bar's size feeds the model's geometry, so the pictures are rebuilt for the new size.
  Restyle();
}

void TTrackBar2::keyPressEvent(QKeyEvent* event) {
  TTrackKey key;
  switch (event->key()) {
    case Qt::Key_Left: key = TTrackKey::Left; break;
    case Qt::Key_Right: key = TTrackKey::Right; break;
    case Qt::Key_Up: key = TTrackKey::Up; break;
    case Qt::Key_Down: key = TTrackKey::Down; break;
    case Qt::Key_PageUp: key = TTrackKey::PageUp; break;
    case Qt::Key_PageDown: key = TTrackKey::PageDown; break;
    case Qt::Key_Home: key = TTrackKey::Home; break;
    case Qt::Key_End: key = TTrackKey::End; break;
    // Other keys go to QWidget so they can reach the parent.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
  // Shift is passed to the model with the key; a changed value repaints and raises OnChange.
  Changed(model_.Key(key, event->modifiers() & Qt::ShiftModifier));
}

void TTrackBar2::mousePressEvent(QMouseEvent* event) {
  // OnMouseDown fires for every button before the bar handles the press.
  emit OnMouseDown(this, event);
  if (focusPolicy() & Qt::ClickFocus) setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  SyncSize();
  const QPoint at = event->position().toPoint();
  Changed(model_.Press(at.x(), at.y(), event->modifiers() & Qt::ShiftModifier, model_.ThumbStyle() != tsUserDrawn));
}

void TTrackBar2::mouseMoveEvent(QMouseEvent* event) {
  emit OnMouseMove(this, event);
  // Without a thumb being dragged, a move only raises OnMouseMove.
  if (!model_.TrackingL() && !model_.TrackingU()) return;
  SyncSize();
  const QPoint at = event->position().toPoint();
  Changed(model_.Move(at.x(), at.y()));
}

void TTrackBar2::mouseReleaseEvent(QMouseEvent* event) {
  emit OnMouseUp(this, event);
  // Release only ends the drag; values already changed during press and move, so nothing is raised
  // here.
  if (event->button() == Qt::LeftButton) model_.Release();
}

void TTrackBar2::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void TTrackBar2::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TTrackBar2::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Enabling or disabling repaints because track and thumbs are dithered while disabled.
  if (event->type() == QEvent::EnabledChange) update();
}

}  // namespace quenza
