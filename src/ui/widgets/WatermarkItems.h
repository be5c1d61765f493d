#pragma once
// The pieces of the watermark stage's scene, all in frame coordinates (one unit is one
// pixel of the source's frames):
//   TStagePicture     the frame the player showed last (black before the first one)
//   TCropOutline      the entry's crop, outlined in green
//   TWatermarkLayer   one watermark item: a picture with per-pixel alpha drawn over the
//                     frame at its rectangle with its opacity
//   TSelectionFrame   the dashed frame with eight handles around the selected layer
// Main thread only.

#include <QGraphicsItem>
#include <QImage>
#include <QRectF>

#include "app/WatermarkLayout.h"

namespace quenza {

class TStagePicture : public QGraphicsItem {
 public:
  // A black frame of this size.
  void SetFrameSize(QSize size);
  // The frame as it came and fitted to the size the view shows it at.
  void SetFrame(const QImage& full, const QImage& fitted);
  const QImage& Full() const { return Full_; }

  QRectF boundingRect() const override { return {QPointF(0, 0), QSizeF(Size_)}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QSize Size_{1, 1};
  QImage Full_, Fitted_;
};

class TCropOutline : public QGraphicsItem {
 public:
  // The rectangle the crop keeps; the view's scale sizes the pen's margin.
  void SetKept(const QRectF& kept, double viewScale);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QRectF Kept_;
  double Scale_ = 1.0;
};

class TWatermarkLayer : public QGraphicsItem {
 public:
  // kind: TWmRec::kTextKind or kImageKind.
  explicit TWatermarkLayer(int kind) : Kind_(kind) {}

  int Kind() const { return Kind_; }
  // Premultiplied ARGB (text) or opaque (picture); null draws nothing. Stretched to the
  // rectangle the conversion draws (StoredRect) when the sizes differ.
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return Picture_; }
  void SetRect(const QRectF& rect);
  const QRectF& Rect() const { return Rect_; }
  // 0 .. 255.
  void SetLayerOpacity(int opacity);
  int LayerOpacity() const { return Opacity_; }

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  int Kind_;
  QImage Picture_;
  QRectF Rect_;
  int Opacity_ = 255;
};

class TSelectionFrame : public QGraphicsItem {
 public:
  // Side of a handle in view pixels.
  static constexpr int kHandle = 7;

  // Around this rectangle; the view's scale sizes the handles.
  void Surround(const QRectF& rect, double viewScale);
  const QRectF& Rect() const { return Rect_; }
  // The handle whose square (a little larger than drawn) holds the view point, given
  // the view's mapping of the rectangle.
  static TWmHandle HandleAt(const QRectF& viewRect, QPointF viewPoint);
  // Where a handle sits on a rectangle.
  static QPointF HandlePoint(const QRectF& rect, TWmHandle handle);

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QRectF Rect_;
  double Scale_ = 1.0;
};

}  // namespace quenza
