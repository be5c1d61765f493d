#pragma once
// Rules of the watermark dialog that need no widget: where an item's layer stands and
// how OK stores it (whole frame pixels, halves to even), the stage's fit of the frame
// into its view, placing a new item, resizing by a handle, the range bar for a source,
// and which line is selected after a delete.
//
// Coordinates are frame pixels (the source's frames as the player and the conversion
// hand them over) unless a name says view.

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <cstdint>
#include <vector>

#include "app/FileEntry.h"

namespace quenza {

// A layer's place: its rectangle (floating point) and its opacity 0 .. 255.
struct TWmPlace {
  QRectF Rect;
  int Opacity = 255;
};

// The place of an item: its text box or picture rectangle and opacity, by its kind.
TWmPlace PlaceOfItem(const TWmRec& item);
// Stores a place into the item's text box or picture rectangle and opacity, by its
// kind: left, top, width and height each rounded to the nearest pixel, halves to even.
void StorePlace(const TWmPlace& place, TWmRec& item);
// The rectangle the conversion draws for a place: StorePlace's whole pixels.
QRect StoredRect(const QRectF& rect);

// The item draws something in the conversion: a text item with a text, an image item
// with a file.
bool DrawsSomething(const TWmRec& item);
// OK: the items, in order, become the entry's list. Objects already at a position are
// reused and overwritten, missing ones made, surplus ones removed. Items that draw
// nothing are left out (the conversion would skip them, and an empty first item would
// keep the conversion from drawing the others).
void WriteWatermarks(const std::vector<TWmRec>& items, TWatermarkList& list);

// How the view shows the frame: scaled to fit, keeping its aspect, centred.
class TStageFit {
 public:
  TStageFit() = default;
  // An empty frame or view fits at scale 1 at the view's origin.
  TStageFit(QSizeF frame, QSizeF view);

  double Scale() const { return Scale_; }
  // The frame's rectangle in the view.
  QRectF PictureRect() const { return {Offset_, Frame_ * Scale_}; }
  // The view's whole rectangle in frame coordinates.
  QRectF ViewInFrame() const;
  QPointF ToFrame(QPointF viewPoint) const { return (viewPoint - Offset_) / Scale_; }
  QPointF ToView(QPointF framePoint) const { return framePoint * Scale_ + Offset_; }
  QRectF ToView(const QRectF& frameRect) const;
  // The size of the frame's picture drawn in the view, in whole pixels.
  QSize PictureSize() const;

 private:
  QSizeF Frame_{1, 1};
  QSizeF View_{1, 1};
  double Scale_ = 1.0;
  QPointF Offset_;
};

// A new item of this size, centred on the frame point under the view's centre
// (width div 2, height div 2 of the view).
QRectF NewItemRect(const TStageFit& fit, QSize view, QSizeF size);

// The eight handles of the selection frame.
enum class TWmHandle { None, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };
// The side of the smallest layer a handle leaves.
inline constexpr double kWmMinSide = 4.0;
// The rectangle that dragging a handle of start to edge (where the handle is now)
// makes. Without aboutCentre the dragged sides follow edge, at least kWmMinSide from
// the opposite ones. With aboutCentre the rectangle keeps start's centre: a side handle
// makes the half width (height) the distance from that centre to edge, a corner both,
// each half at least 2.
QRectF ResizeByHandle(const QRectF& start, TWmHandle handle, QPointF edge, bool aboutCentre);

// The range bar of a source: 0 .. its duration in whole seconds (truncated). A source
// shorter than a second has nothing to choose: the bar shows 0 .. 1 and is not usable.
struct TWmRangeBar {
  int Max = 1;
  bool Usable = false;
};
TWmRangeBar RangeBarFor(int64_t durationUs);
// The last second of a new item: the duration in whole seconds, so that it shows for
// the whole file.
int32_t NewItemEndSec(int64_t durationUs);

// The line selected after line `deleted` went, with `remaining` lines left: the one
// before it, line 0 when the first line went, -1 when none is left.
int LineAfterDelete(int deleted, int remaining);

}  // namespace quenza
