#pragma once
// TTrackBar2: the owner-drawn track bar. A track, optional ticks and one or two thumbs
// (PositionL < PositionU for ranges), driven by mouse and keyboard; the owner may draw
// the track, the ticks and the thumbs itself through the OnDraw* events. Values,
// geometry and input rules live in TTrackBarModel; this class paints and routes input.
//
// Events are Qt signals (any number of listeners), raised on the GUI thread with the bar
// as their first argument; the drawing ones hand over the bar's painter and are meant
// for direct connections:
//   OnChange     after PositionL or PositionU changed (never for a value set to itself)
//   OnPaint      at the start of every paint; Canvas() is the painter meanwhile
//   OnDrawTrack  the whole track, when TrackStyle is trUserDrawn
//   OnDrawThumb  each thumb with its top-left corner, when ThumbStyle is tsUserDrawn
//   OnDrawTick   each tick (see TTrackTick), when TickStyle is tiUserDrawn
//   OnMouseDown, OnMouseMove, OnMouseUp  before the bar's own handling
// With a user-drawn tick style and nothing connected to OnDrawTick no ticks are drawn.

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "app/TrackBarModel.h"

class QPainter;

namespace quenza {

class TTrackBar2 : public QWidget {
  Q_OBJECT

 public:
  explicit TTrackBar2(QWidget* parent = nullptr);
  ~TTrackBar2() override;

  int Max() const { return model_.Max(); }
  void SetMax(int value);
  int Min() const { return model_.Min(); }
  void SetMin(int value);
  TTrackBarOrientation Orientation() const;
  void SetOrientation(TTrackBarOrientation value);
  int TrackSize() const { return model_.TrackSize(); }
  void SetTrackSize(int value);
  TTrackStyle TrackStyle() const { return trackStyle_; }
  void SetTrackStyle(TTrackStyle value);
  QColor TrackColor() const { return trackColor_; }
  void SetTrackColor(const QColor& value);
  int TickSize() const { return model_.TickSize(); }
  void SetTickSize(int value);
  TTickStyle TickStyle() const { return tickStyle_; }
  void SetTickStyle(TTickStyle value);
  QColor TickColor() const { return tickColor_; }
  void SetTickColor(const QColor& value);
  TTickOrientation TickOrientation() const { return model_.TickOrientation(); }
  void SetTickOrientation(TTickOrientation value);
  int TickInterval() const { return model_.TickInterval(); }
  void SetTickInterval(int value);
  int PositionL() const { return model_.PositionL(); }
  void SetPositionL(int value);
  int PositionU() const { return model_.PositionU(); }
  void SetPositionU(int value);
  int SmallChange() const { return model_.SmallChange(); }
  void SetSmallChange(int value) { model_.SetSmallChange(value); }
  int LargeChange() const { return model_.LargeChange(); }
  void SetLargeChange(int value) { model_.SetLargeChange(value); }
  int ThumbSize() const;
  void SetThumbSize(int value);
  TThumbStyle ThumbStyle() const { return model_.ThumbStyle(); }
  void SetThumbStyle(TThumbStyle value);
  QColor ThumbColor() const { return thumbColor_; }
  void SetThumbColor(const QColor& value);
  bool SecondThumb() const { return model_.SecondThumb(); }
  void SetSecondThumb(bool value);
  bool DitherThumb() const { return ditherThumb_; }
  void SetDitherThumb(bool value);
  bool TrackingL() const { return model_.TrackingL(); }
  bool TrackingU() const { return model_.TrackingU(); }
  // The 3-D look: switching it on makes the track lowered and a flat or lowered
  // rectangle thumb raised.
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);

  // Geometry for the bar's current size (thumb and track rectangles, ticks, mapping).
  const TTrackBarModel& Geometry() const;
  // The painter while a paint is in progress, else nullptr.
  QPainter* Canvas() const { return canvas_; }

  QSize sizeHint() const override;


 signals:
  void OnChange(TTrackBar2* sender);
  void OnPaint(TTrackBar2* sender);
  void OnDrawTrack(TTrackBar2* sender, QPainter& canvas);
  void OnDrawThumb(TTrackBar2* sender, QPainter& canvas, int x, int y);
  void OnDrawTick(TTrackBar2* sender, QPainter& canvas, int x, int y, int position);
  void OnMouseDown(TTrackBar2* sender, QMouseEvent* event);
  void OnMouseMove(TTrackBar2* sender, QMouseEvent* event);
  void OnMouseUp(TTrackBar2* sender, QMouseEvent* event);

 protected:
  // Brings the geometry up to date with the size and the thumb settings.
  virtual void UpdateTrackGeometry();
  virtual void DrawTrack(QPainter& canvas);
  virtual void DoDrawTrack(QPainter& canvas);
  virtual void BuildTickPicture();
  virtual void DrawTicks(QPainter& canvas);
  virtual void DoDrawTick(QPainter& canvas, int x, int y, int position);
  virtual void BuildThumbPicture();
  virtual void DrawThumbs(QPainter& canvas);
  virtual void DoDrawThumb(QPainter& canvas, int x, int y);
  virtual void BuildDitherPattern();
  virtual void DoChange();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Takes the widget's size into the model when it changed.
  void SyncSize() const;
  // Raises OnChange and repaints when a setter reported a change.
  void Changed(bool changed);
  // Rebuilds the pictures that depend on a visual property and repaints.
  void Restyle();
  void DrawThumb(QPainter& canvas, const TTrackRect& rect);

  mutable TTrackBarModel model_;
  TTrackStyle trackStyle_ = trLowered;
  TTickStyle tickStyle_ = tiRaisedSquare;
  QColor trackColor_;
  QColor tickColor_;
  QColor thumbColor_;
  bool ditherThumb_ = true;
  bool ctl3D_ = true;
  QPixmap tickPicture_, thumbPicture_, ditherPattern_;
  QPainter* canvas_ = nullptr;
};

}  // namespace quenza
