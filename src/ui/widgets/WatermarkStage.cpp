/*
 * Shows one frame and its watermark layers in a QGraphicsView that fits the whole frame into the
 * viewport over a checkerboard, with no scrolling. Refit rebuilds TStageFit from the frame and
 * viewport sizes, sets the scene rectangle and a uniform scale, and re-sizes the crop outline and
 * selection frame, whose margins depend on that scale. Layers_ keeps the layer items back to front
 * with z values counted up from kFirstLayerZ, and hit tests walk it front to back. A left press
 * starts either a handle resize or a move of a layer; moves update its rectangle and emit
 * LayerDragged with false, and the release ends the drag with true.
 */
#include "ui/widgets/WatermarkStage.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "ui/widgets/WatermarkItems.h"

namespace quenza {
namespace {

// Stacking: frame picture, then crop outline, then the layers from 10 upward, with the selection
// frame above all of them.
constexpr double kPictureZ = 0;
constexpr double kCropZ = 1;
constexpr double kFirstLayerZ = 10;
constexpr double kSelectionZ = 1e9;

QPixmap MakeChecker() {
  constexpr int s = TWatermarkStage::kSquare;
  // One tile of 2x2 squares; used as a brush, it repeats across the viewport as a checkerboard.
  QPixmap tile(2 * s, 2 * s);
  tile.fill(Qt::white);
  QPainter p(&tile);
  // Column and row of equal parity: grey, so the top-left square is grey.
  p.fillRect(0, 0, s, s, TWatermarkStage::CheckerGrey());
  p.fillRect(s, s, s, s, TWatermarkStage::CheckerGrey());
  return tile;
}

Qt::CursorShape HandleCursor(TWmHandle h) {
  switch (h) {
    // The diagonal cursors pair opposite corners.
    case TWmHandle::TopLeft:
    case TWmHandle::BottomRight: return Qt::SizeFDiagCursor;
    case TWmHandle::TopRight:
    case TWmHandle::BottomLeft: return Qt::SizeBDiagCursor;
    case TWmHandle::Left:
    case TWmHandle::Right: return Qt::SizeHorCursor;
    case TWmHandle::Top:
    case TWmHandle::Bottom: return Qt::SizeVerCursor;
    case TWmHandle::None: break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

TWatermarkStage::TWatermarkStage(QWidget* parent) : QGraphicsView(parent) {
  setObjectName("ImgView");
  Scene_ = new QGraphicsScene(this);
  // The scene is searched item by item instead of being indexed.
  Scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
  setScene(Scene_);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTransformationAnchor(QGraphicsView::NoAnchor);
  // With top-left alignment and no anchors, the scene's placement in the view comes from Refit's
  // scene rectangle and scale alone.
  setResizeAnchor(QGraphicsView::NoAnchor);
  // The whole viewport repaints on every change.
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  setCacheMode(QGraphicsView::CacheNone);
  setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  Checker_ = MakeChecker();

  Picture_ = new TStagePicture;
  Picture_->setZValue(kPictureZ);
  Scene_->addItem(Picture_);
  Crop_ = new TCropOutline;
  Crop_->setZValue(kCropZ);
  Scene_->addItem(Crop_);
  Frame_ = new TSelectionFrame;
  Frame_->setZValue(kSelectionZ);
  Frame_->setVisible(false);
  Scene_->addItem(Frame_);
  Refit();
}

TWatermarkStage::~TWatermarkStage() = default;

void TWatermarkStage::SetFrameSize(QSize size) {
  // At least 1x1, matching TStagePicture.
  FrameSize_ = size.expandedTo(QSize(1, 1));
  Picture_->SetFrameSize(FrameSize_);
  Refit();
}

void TWatermarkStage::Refit() {
  Fit_ = TStageFit(QSizeF(FrameSize_), QSizeF(viewport()->size()));
  // The whole view is the scene: the frame's fitted rectangle lands where Fit_ says.
  setSceneRect(Fit_.ViewInFrame());
  // The same factor on both axes keeps the frame's aspect ratio.
  setTransform(QTransform::fromScale(Fit_.Scale(), Fit_.Scale()));
  // Re-sized because both items divide their margins by the scale.
  Crop_->SetKept(Kept_, Fit_.Scale());
  if (Selected_) Frame_->Surround(Selected_->Rect(), Fit_.Scale());
  viewport()->update();
}

void TWatermarkStage::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  Refit();
}

void TWatermarkStage::ShowFrame(const QImage& full, const QImage& fitted) { Picture_->SetFrame(full, fitted); }

QImage TWatermarkStage::Frame() const { return Picture_->Full(); }

void TWatermarkStage::SetCrop(const QRectF& kept) {
  Kept_ = kept;
  Crop_->SetKept(kept, Fit_.Scale());
}

TWatermarkLayer* TWatermarkStage::AddLayer(int kind) {
  auto* layer = new TWatermarkLayer(kind);
  Scene_->addItem(layer);
  Layers_.push_back(layer);
  // z is 10 plus the new count, so the first layer gets 11 and each later one lands in front.
  layer->setZValue(kFirstLayerZ + static_cast<double>(Layers_.size()));
  return layer;
}

void TWatermarkStage::RemoveLayer(TWatermarkLayer* layer) {
  if (!layer) return;
  // Selected_ is cleared before the item is deleted.
  if (Selected_ == layer) Select(nullptr);
  // Any drag ends, even one on a different layer.
  if (Drag_ != TDrag::None) Drag_ = TDrag::None;
  Layers_.erase(std::remove(Layers_.begin(), Layers_.end(), layer), Layers_.end());
  Scene_->removeItem(layer);
  delete layer;
}

void TWatermarkStage::SetOrder(const std::vector<TWatermarkLayer*>& layers) {
  Layers_ = layers;
  // The vector is taken as back-to-front order and the z values are rewritten from 10 upward; its
  // pointers are not checked against the scene.
  for (size_t i = 0; i < Layers_.size(); ++i) Layers_[i]->setZValue(kFirstLayerZ + static_cast<double>(i));
}

void TWatermarkStage::Select(TWatermarkLayer* layer) {
  Selected_ = layer;
  Frame_->setVisible(layer != nullptr);
  SelectionMoved();
}

void TWatermarkStage::SelectionMoved() {
  if (Selected_) Frame_->Surround(Selected_->Rect(), Fit_.Scale());
}

// Renders the scene at frame resolution over black, hiding the crop outline and selection frame
// and then restoring their visibility.
QImage TWatermarkStage::RenderFrame() {
  QImage out(FrameSize_, QImage::Format_RGB32);
  out.fill(Qt::black);
  const bool crop = Crop_->isVisible(), frame = Frame_->isVisible();
  Crop_->setVisible(false);
  Frame_->setVisible(false);
  {
    QPainter p(&out);
    const QRectF whole(QPointF(0, 0), QSizeF(FrameSize_));
    // Source and target are both the frame rectangle, so one scene unit is one output pixel; the
    // checkerboard belongs to the view's background and is not part of this render.
    Scene_->render(&p, whole, whole, Qt::IgnoreAspectRatio);
  }
  Crop_->setVisible(crop);
  Frame_->setVisible(frame);
  return out;
}

void TWatermarkStage::drawBackground(QPainter* painter, const QRectF&) {
  painter->save();
  // Without the world transform the checker squares keep their size in view pixels at any scale.
  painter->resetTransform();
  painter->fillRect(viewport()->rect(), QBrush(Checker_));
  painter->restore();
}

TWatermarkLayer* TWatermarkStage::LayerAt(QPoint viewPoint) const {
  const QPointF p = mapToScene(viewPoint);
  for (auto it = Layers_.rbegin(); it != Layers_.rend(); ++it)
    if ((*it)->isVisible() && QRectF(StoredRect((*it)->Rect())).contains(p)) return *it;
  return nullptr;
}

void TWatermarkStage::UpdateCursor(QPoint viewPoint) {
  // The cursor stays as it is while a drag is in progress.
  if (Drag_ != TDrag::None) return;
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (Selected_) {
    // Handles are hit-tested in view pixels, the units of HandleAt's reach.
    const TWmHandle h = TSelectionFrame::HandleAt(viewportTransform().mapRect(Selected_->Rect()), viewPoint);
    if (h != TWmHandle::None)
      shape = HandleCursor(h);
    else if (LayerAt(viewPoint) == Selected_)
      shape = Qt::SizeAllCursor;
  }
  viewport()->setCursor(shape);
}

void TWatermarkStage::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    TWmHandle handle = TWmHandle::None;
    // A handle hit takes priority over a layer hit.
    if (Selected_) handle = TSelectionFrame::HandleAt(viewportTransform().mapRect(Selected_->Rect()), QPointF(at));
    PressFrame_ = mapToScene(at);
    if (handle != TWmHandle::None) {
      Drag_ = TDrag::Resize;
      Handle_ = handle;
      DragStart_ = Selected_->Rect();
      // The press point's distance from the exact handle point, so the handle does not jump: a
      // handle at (100, 50) pressed at (102, 53) gives (-2, -3).
      HandleOffset_ = TSelectionFrame::HandlePoint(DragStart_, handle) - PressFrame_;
    } else if (TWatermarkLayer* layer = LayerAt(at)) {
      // A press on empty frame area leaves the selection unchanged and starts no drag.
      Select(layer);
      Drag_ = TDrag::Move;
      DragStart_ = layer->Rect();
    }
  }
  // Emitted for every press, whatever the button.
  emit Pressed();
  event->accept();
}

void TWatermarkStage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // A drag moves nothing unless the left button is still held.
  if (Drag_ != TDrag::None && Selected_ && (event->buttons() & Qt::LeftButton)) {
    const QPointF p = mapToScene(at);
    if (Drag_ == TDrag::Move)
      Selected_->SetRect(DragStart_.translated(p - PressFrame_));
    else
      Selected_->SetRect(ResizeByHandle(DragStart_, Handle_, p + HandleOffset_,
                                        event->modifiers().testFlag(Qt::ControlModifier)));
    // Keeps the selection frame on the changed rectangle.
    SelectionMoved();
    emit LayerDragged(Selected_, false);
  }
  UpdateCursor(at);
  // Only emitted while a layer is selected.
  if (Selected_) emit PointerMoved();
  event->accept();
}

void TWatermarkStage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && Drag_ != TDrag::None) {
    Drag_ = TDrag::None;
    // The final LayerDragged goes out only if a drag was in progress.
    if (Selected_) emit LayerDragged(Selected_, true);
  }
  UpdateCursor(event->position().toPoint());
  event->accept();
}

void TWatermarkStage::wheelEvent(QWheelEvent* event) {
  // The view always fits the frame: nothing scrolls.
  event->accept();
}

}  // namespace quenza
