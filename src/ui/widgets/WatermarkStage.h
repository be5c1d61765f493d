#pragma once
// TWatermarkStage: the watermark dialog's view (ImgView). Behind everything a
// checkerboard of 13 x 13 squares (grey 176 where the column and row numbers have the
// same parity, white elsewhere); on it the frame fitted to the view keeping its aspect
// and centred, the entry's crop outlined in green (two view pixels), one layer per
// watermark item in list order, and the selection frame with eight handles around the
// selected layer.
//
// The mouse: a press on a handle of the selected layer resizes it (with Ctrl about its
// centre), a press on a shown layer selects it and drags it; the stage tells its owner
// through signals and never touches the owner's items. The scene's coordinates are
// frame pixels; the view maps them with TStageFit.
//
// Main thread only. Pictures arrive already fitted (TSharedFrameCopy), so a refresh
// only draws.

#include <QGraphicsView>
#include <QImage>
#include <QPixmap>
#include <vector>

#include "app/WatermarkLayout.h"

class QGraphicsScene;

namespace quenza {

class TCropOutline;
class TSelectionFrame;
class TStagePicture;
class TWatermarkLayer;

class TWatermarkStage : public QGraphicsView {
  Q_OBJECT

 public:
  static constexpr int kSquare = 13;
  static QColor CheckerGrey() { return QColor(176, 176, 176); }

  explicit TWatermarkStage(QWidget* parent = nullptr);
  ~TWatermarkStage() override;

  // The frames' size: the view fits it and shows a black frame until the first one.
  void SetFrameSize(QSize size);
  QSize FrameSize() const { return FrameSize_; }
  const TStageFit& Fit() const { return Fit_; }
  // The size frames are shown at (TStageFit::PictureSize), for the frame copy.
  QSize FittedSize() const { return Fit_.PictureSize(); }
  // A frame as it came and fitted to FittedSize().
  void ShowFrame(const QImage& full, const QImage& fitted);
  // The frame shown now as it came (null before the first one).
  QImage Frame() const;
  // The part of the frame the crop keeps.
  void SetCrop(const QRectF& kept);

  // A new layer on top of the others, shown, not selected.
  TWatermarkLayer* AddLayer(int kind);
  // Removes and frees the layer (deselecting it first).
  void RemoveLayer(TWatermarkLayer* layer);
  // The drawing order: later layers over earlier ones.
  void SetOrder(const std::vector<TWatermarkLayer*>& layers);
  void Select(TWatermarkLayer* layer);
  TWatermarkLayer* Selected() const { return Selected_; }
  // The selection frame follows the selected layer's rectangle again.
  void SelectionMoved();

  // The frame with the shown layers over it, at the frame's own size, as the stage
  // draws it (no checkerboard, crop outline or selection frame).
  QImage RenderFrame();

 signals:
  // A press in the view, after the layer under it (if any) became the selected one.
  void Pressed();
  // The selected layer was moved or resized with the mouse; finished on the release.
  void LayerDragged(TWatermarkLayer* layer, bool finished);
  // The mouse moved over the view while a layer is selected.
  void PointerMoved();

 protected:
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Refit();
  // The topmost shown layer under a view point, or null.
  TWatermarkLayer* LayerAt(QPoint viewPoint) const;
  void UpdateCursor(QPoint viewPoint);

  QGraphicsScene* Scene_ = nullptr;
  TStagePicture* Picture_ = nullptr;
  TCropOutline* Crop_ = nullptr;
  TSelectionFrame* Frame_ = nullptr;
  std::vector<TWatermarkLayer*> Layers_;  // drawing order
  TWatermarkLayer* Selected_ = nullptr;
  QSize FrameSize_{1, 1};
  QRectF Kept_;
  TStageFit Fit_;
  QPixmap Checker_;

  enum class TDrag { None, Move, Resize };
  TDrag Drag_ = TDrag::None;
  TWmHandle Handle_ = TWmHandle::None;
  QRectF DragStart_;       // the layer's rectangle at the press
  QPointF PressFrame_;     // the press in frame coordinates
  QPointF HandleOffset_;   // the handle's point minus the press, frame coordinates
};

}  // namespace quenza
