/*
 * Turns a watermark item's stored whole-pixel fields into floating placement on the dialog's
 * stage, and back again. It also holds the dialog's geometry rules. PlaceOfItem and StorePlace
 * pick the text or image fields by the item's kind, and StorePlace rounds through StoredRect so
 * the stored box matches what the conversion draws. TStageFit maps between frame and view points;
 * NewItemRect and ResizeByHandle work in frame coordinates on top of it.
 */
#include "app/WatermarkLayout.h"

#include <QRect>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "app/Rounding.h"

namespace quenza {
namespace {

// Halves go to even, so 2.5 gives 2 and 3.5 gives 4. Results beyond the int32 range saturate at
// its ends instead of wrapping.
int32_t RoundToInt32(double v) {
  return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfToEven(v), INT32_MIN, INT32_MAX));
}

}  // namespace

TWmPlace PlaceOfItem(const TWmRec& item) {
  if (item.IsImage())
    return {QRectF(item.ImageLeft, item.ImageTop, item.ImageWidth, item.ImageHeight), item.ImageOpacity};
  return {QRectF(item.TextLeft, item.TextTop, item.TextWidth, item.TextHeight), item.TextOpacity};
}

QRect StoredRect(const QRectF& rect) {
  return {RoundToInt32(rect.left()), RoundToInt32(rect.top()), RoundToInt32(rect.width()),
          RoundToInt32(rect.height())};
}

void StorePlace(const TWmPlace& place, TWmRec& item) {
  const QRect r = StoredRect(place.Rect);
  // Opacity outside 0 .. 255 is pinned, so 300 stores 255 and -5 stores 0.
  const int32_t opacity = std::clamp(place.Opacity, 0, 255);
  if (item.IsImage()) {
    item.ImageLeft = r.x();
    item.ImageTop = r.y();
    item.ImageWidth = r.width();
    item.ImageHeight = r.height();
    item.ImageOpacity = opacity;
  } else {
    item.TextLeft = r.x();
    item.TextTop = r.y();
    item.TextWidth = r.width();
    item.TextHeight = r.height();
    item.TextOpacity = opacity;
  }
}

bool DrawsSomething(const TWmRec& item) {
  if (item.IsText()) return !item.Text.empty();
  if (item.IsImage()) return !item.ImageFile.empty();
  // An item of neither kind draws nothing, and WriteWatermarks drops it.
  return false;
}

void WriteWatermarks(const std::vector<TWmRec>& items, TWatermarkList& list) {
  // n counts the items written so far: it is the next slot and, at the end, the new length.
  // Example: three items whose second is an empty text, written onto a list of five, give n = 2,
  // and the list is cut to two.
  size_t n = 0;
  for (const TWmRec& item : items) {
    if (!DrawsSomething(item)) continue;
    // A null slot gets a new object instead of being dereferenced.
    if (n < list.size() && list[n])
      *list[n] = item;
    else if (n < list.size())
      list[n] = std::make_unique<TWmRec>(item);
    else
      list.push_back(std::make_unique<TWmRec>(item));
    ++n;
  }
  list.resize(n);
}

TStageFit::TStageFit(QSizeF frame, QSizeF view) {
  // Keeps the default scale 1, zero offset and 1 x 1 sizes, which also keeps the later divisions
  // by frame sides and by Scale_ away from zero.
  if (frame.isEmpty() || view.isEmpty()) return;
  Frame_ = frame;
  View_ = view;
  // The smaller ratio makes the whole frame fit, and the space left over is split evenly on both
  // sides. Example: a 1920 x 1080 frame in a 960 x 720 view gives scale 0.5 and offset (0, 90).
  Scale_ = std::min(view.width() / frame.width(), view.height() / frame.height());
  Offset_ = QPointF((view.width() - frame.width() * Scale_) / 2, (view.height() - frame.height() * Scale_) / 2);
}

QRectF TStageFit::ViewInFrame() const { return {ToFrame(QPointF(0, 0)), View_ / Scale_}; }

QRectF TStageFit::ToView(const QRectF& frameRect) const {
  return {ToView(frameRect.topLeft()), frameRect.size() * Scale_};
}

// Rounded to the nearest pixel and kept at least 1, so a tiny scale still gives a drawable
// picture.
QSize TStageFit::PictureSize() const {
  return {std::max(1, static_cast<int>(std::lround(Frame_.width() * Scale_))),
          std::max(1, static_cast<int>(std::lround(Frame_.height() * Scale_)))};
}

QRectF NewItemRect(const TStageFit& fit, QSize view, QSizeF size) {
  // The halves use integer division, so a view 801 wide takes 400 as its centre.
  const QPointF c = fit.ToFrame(QPointF(view.width() / 2, view.height() / 2));
  return {c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()};
}

QRectF ResizeByHandle(const QRectF& start, TWmHandle handle, QPointF edge, bool aboutCentre) {
  // Each flag tells which side the handle moves. A corner sets two flags; TWmHandle::None sets
  // none and returns start unchanged.
  const bool left = handle == TWmHandle::TopLeft || handle == TWmHandle::Left || handle == TWmHandle::BottomLeft;
  const bool right = handle == TWmHandle::TopRight || handle == TWmHandle::Right || handle == TWmHandle::BottomRight;
  const bool top = handle == TWmHandle::TopLeft || handle == TWmHandle::Top || handle == TWmHandle::TopRight;
  const bool bottom =
      handle == TWmHandle::BottomLeft || handle == TWmHandle::Bottom || handle == TWmHandle::BottomRight;
  if (aboutCentre) {
    const QPointF c = start.center();
    double hw = start.width() / 2, hh = start.height() / 2;
    // Halves of at least 2 give the same 4-pixel minimum as kWmMinSide. The distance is absolute,
    // so dragging past the centre grows the rectangle again instead of flipping it.
    if (left || right) hw = std::max(2.0, std::fabs(edge.x() - c.x()));
    if (top || bottom) hh = std::max(2.0, std::fabs(edge.y() - c.y()));
    return {c.x() - hw, c.y() - hh, 2 * hw, 2 * hh};
  }
  double x0 = start.left(), y0 = start.top(), x1 = start.right(), y1 = start.bottom();
  // Example: start spans x 0 .. 100 and the Left handle is dragged to x 98, which gives x0 =
  // min(98, 96) = 96.
  if (left) x0 = std::min(edge.x(), x1 - kWmMinSide);
  if (right) x1 = std::max(edge.x(), x0 + kWmMinSide);
  if (top) y0 = std::min(edge.y(), y1 - kWmMinSide);
  if (bottom) y1 = std::max(edge.y(), y0 + kWmMinSide);
  return {QPointF(x0, y0), QPointF(x1, y1)};
}

TWmRangeBar RangeBarFor(int64_t durationUs) {
  // The division truncates, so 2.9 seconds gives 2. A negative duration clamps to 0.
  const int64_t seconds = std::clamp<int64_t>(durationUs / 1000000, 0, INT32_MAX);
  if (seconds < 1) return {1, false};
  return {static_cast<int>(seconds), true};
}

int32_t NewItemEndSec(int64_t durationUs) {
  // A duration under one second gives 0.
  return static_cast<int32_t>(std::clamp<int64_t>(durationUs / 1000000, 0, INT32_MAX));
}

int LineAfterDelete(int deleted, int remaining) {
  if (remaining <= 0) return -1;
  return std::clamp(deleted - 1, 0, remaining - 1);
}

}  // namespace quenza
