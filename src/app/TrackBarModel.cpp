/*
 * Keeps the track bar's values (range, one or two positions) and shape (size, orientation, thumb
 * and tick styles), and derives from them the pixel geometry used for drawing and hit testing.
 * Value setters clamp and report whether a position changed. Shape setters call TakePointerSize so
 * that a pointer thumb's size follows its picture. Length and Offset place the track; ThumbAlong
 * maps a value to pixels and ValueAt maps a pixel back. Press, Move and Key turn input into
 * SetPositionL or SetPositionU calls, and the tracking flags that Press sets steer Move until
 * Release clears them.
 */
#include "app/TrackBarModel.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quenza {

namespace {

// Narrows 64-bit sums without wrapping, e.g. INT_MAX plus a SmallChange of 1 gives INT_MAX.
int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// Sizes are for an upright picture; left or right pointers swap them, e.g. a medium pointer
// pointing left is 21 x 15.
TPictureSize TTrackBarModel::PointerPictureSize(TThumbStyle style, TPointerDirection direction) {
  TPictureSize upright;
  switch (style) {
    case tsSmallPointer: upright = {11, 16}; break;
    case tsMediumPointer: upright = {15, 21}; break;
    case tsLargePointer: upright = {19, 27}; break;
    default: return {};
  }
  if (direction == pdLeft || direction == pdRight) std::swap(upright.Width, upright.Height);
  return upright;
}

// --- values ---

bool TTrackBarModel::SetPositionL(int value) {
  // With two thumbs the lower value is only kept below PositionU, not clamped to Min..Max; e.g. U
  // = 10 and value 12 give 9.
  if (SecondThumb_ && value >= PositionU_) {
    value = PositionU_ - 1;
  } else {
    if (value > Max_) value = Max_;
    if (value < Min_) value = Min_;
  }
  if (value == PositionL_) return false;
  PositionL_ = value;
  return true;
}

bool TTrackBarModel::SetPositionU(int value) {
  if (value > Max_) value = Max_;
  // Checked after the Max cap, so the upper stays above the lower even past Max; e.g. L = 20 and
  // Max = 20 give U = 21.
  if (value <= PositionL_) value = PositionL_ + 1;
  if (value == PositionU_) return false;
  PositionU_ = value;
  return true;
}

// Two thumbs: PositionL < PositionU always, inside Min..Max where the range allows.
void TTrackBarModel::KeepOrder() {
  if (PositionU_ > PositionL_) return;
  // Moves the upper thumb up first, then the lower one down, and only then lets U pass Max; e.g.
  // Min = Max = L = U = 0 gives U = 0, L = 0, then U = 1.
  PositionU_ = std::min(PositionL_ + 1, Max_);
  if (PositionU_ > PositionL_) return;
  PositionL_ = std::max(PositionU_ - 1, Min_);
  if (PositionU_ > PositionL_) return;
  PositionU_ = PositionL_ + 1;
}

bool TTrackBarModel::SetMax(int value) {
  const int oldL = PositionL_, oldU = PositionU_;
  Max_ = value;
  if (Max_ < PositionU_) PositionU_ = Max_;
  // A lower thumb left beyond the new end would be drawn off the track.
  if (SecondThumb_) KeepOrder();
  else if (PositionL_ > Max_) PositionL_ = std::max(Max_, Min_);
  return PositionL_ != oldL || PositionU_ != oldU;
}

bool TTrackBarModel::SetMin(int value) {
  const int oldL = PositionL_, oldU = PositionU_;
  Min_ = value;
  // The lower thumb is raised to the new Min, and the upper one is pushed above it even if that
  // passes Max.
  if (PositionL_ < Min_) PositionL_ = Min_;
  if (SecondThumb_ && PositionU_ <= PositionL_) PositionU_ = PositionL_ + 1;
  return PositionL_ != oldL || PositionU_ != oldU;
}

bool TTrackBarModel::SetSecondThumb(bool value) {
  const int oldL = PositionL_, oldU = PositionU_;
  SecondThumb_ = value;
  if (SecondThumb_) KeepOrder();
  return PositionL_ != oldL || PositionU_ != oldU;
}

// --- shape ---

void TTrackBarModel::SetSize(int width, int height) {
  Width_ = std::max(width, 0);
  Height_ = std::max(height, 0);
  // A square size keeps the current orientation; e.g. 50 x 500 turns the bar vertical.
  if (Width_ != Height_) Orientation_ = Height_ >= Width_ ? toVertical : toHorizontal;
  TakePointerSize();
}

void TTrackBarModel::SetOrientation(TTrackBarOrientation value) {
  // The longer side must lie along the track for the chosen orientation.
  if ((value == toVertical && Width_ > Height_) || (value == toHorizontal && Height_ > Width_))
    std::swap(Width_, Height_);
  Orientation_ = value;
  TakePointerSize();
}

void TTrackBarModel::SetThumbSize(int value) {
  // Pointer thumbs keep their picture's size, set by TakePointerSize.
  if (IsPointer(ThumbStyle_)) return;
  ThumbSize_ = std::max(value, 0);
}

void TTrackBarModel::SetThumbStyle(TThumbStyle value) {
  ThumbStyle_ = value;
  TakePointerSize();
}

void TTrackBarModel::SetTickOrientation(TTickOrientation value) {
  TickOrientation_ = value;
  TakePointerSize();
}

void TTrackBarModel::TakePointerSize() {
  if (!IsPointer(ThumbStyle_)) return;
  const TPictureSize pic = PointerPictureSize(ThumbStyle_, PointerDirection());
  // The thumb size is the picture's extent along the track; e.g. a small pointer on a horizontal
  // bar pointing down is 11 x 16, so ThumbSize becomes 11.
  ThumbSize_ = Horizontal() ? pic.Width : pic.Height;
}

// --- geometry ---

TPointerDirection TTrackBarModel::PointerDirection() const {
  // toBoth counts as top/left here, so such a bar points up or left.
  const bool bottomRight = TickOrientation_ == toBottomRight;
  if (Horizontal()) return bottomRight ? pdDown : pdUp;
  return bottomRight ? pdRight : pdLeft;
}

TPictureSize TTrackBarModel::ThumbPicture() const {
  if (IsPointer(ThumbStyle_)) return PointerPictureSize(ThumbStyle_, PointerDirection());
  if (ThumbStyle_ == tsUserDrawn) return {ThumbSize_, ThumbSize_};
  // A non-user-drawn thumb is half as long along the track as across; e.g. ThumbSize 20 on a
  // horizontal bar gives 10 x 20.
  return Horizontal() ? TPictureSize{ThumbSize_ / 2, ThumbSize_} : TPictureSize{ThumbSize_, ThumbSize_ / 2};
}

// For rectangles the picture along the track is ThumbSize / 2, so its half is ThumbSize / 4.
int TTrackBarModel::Half() const { return IsRectangle(ThumbStyle_) ? ThumbSize_ / 4 : ThumbSize_ / 2; }

int TTrackBarModel::Length() const { return Along() - ThumbSize_; }

bool TTrackBarModel::Usable() const { return Max_ > Min_ && Length() > 0; }

// Along - Length equals ThumbSize; e.g. a 500 x 50 bar with a rectangle of 20 has Length 480 and
// Offset 10 - 5 = 5.
int TTrackBarModel::Offset() const { return (Along() - Length()) / 2 - Half(); }

TTrackRect TTrackBarModel::TrackRect() const {
  // For that bar the track runs from 10 to 490 along and from 20 to 30 across, with TrackSize 10.
  const int start = Half() + Offset();
  const int end = start + std::max(Length(), 0);
  const int top = Across() / 2 - TrackSize_ / 2;
  const int bottom = Across() / 2 + TrackSize_ / 2;
  if (Horizontal()) return {start, top, end, bottom};
  return {top, start, bottom, end};
}

int TTrackBarModel::ThumbAlong(int value) const {
  const int offset = Offset();
  // Without a usable mapping the thumb sits at the Min end: left for a horizontal bar, bottom for
  // a vertical one.
  if (!Usable()) return Horizontal() ? offset : offset + std::max(Length(), 0);
  value = std::clamp(value, Min_, Max_);
  const int64_t range = static_cast<int64_t>(Max_) - Min_;
  const int64_t steps = Horizontal() ? static_cast<int64_t>(value) - Min_ : static_cast<int64_t>(Max_) - value;
  // Vertical bars count steps down from Max because Max is at the top. For the 500-pixel bar,
  // value 10 of 0..20 gives 480 * 10 / 20 + 5 = 245.
  return static_cast<int>(Length() * steps / range) + offset;
}

TTrackRect TTrackBarModel::ThumbRect(int value) const {
  const TPictureSize pic = ThumbPicture();
  const int along = ThumbAlong(value);
  if (Horizontal()) {
    const int top = Height_ / 2 - pic.Height / 2;
    return {along, top, along + pic.Width, top + pic.Height};
  }
  const int left = Width_ / 2 - pic.Width / 2;
  return {left, along, left + pic.Width, along + pic.Height};
}

int TTrackBarModel::MiddleBetweenThumbs() const {
  const TTrackRect lower = LowerThumbRect(), upper = UpperThumbRect();
  if (Horizontal()) return (lower.Right + upper.Left) / 2;
  // On a vertical bar the upper thumb is above, so its bottom edge faces the lower thumb's top.
  return (upper.Bottom + lower.Top) / 2;
}

std::vector<TTrackTick> TTrackBarModel::Ticks() const {
  std::vector<TTrackTick> ticks;
  if (Max_ < Min_) return ticks;
  const int64_t range = static_cast<int64_t>(Max_) - Min_;
  int64_t step = TickInterval_;
  // Ticks are thinned to one per pixel of travel; e.g. range 1000, interval 1 and Length 480 give
  // 1001 ticks for 481 pixels, so the step becomes ceil(1001 / 481) = 3.
  const int64_t count = range / step + 1;
  const int64_t room = std::max(Length(), 0) + 1;
  if (count > room) step *= (count + room - 1) / room;
  const int half = Half();
  const int across = Across();
  std::vector<int> edges;
  // Ticks sit 2 pixels inside the chosen edge or edges.
  if (TickOrientation_ == toTopLeft || TickOrientation_ == toBoth) edges.push_back(2);
  if (TickOrientation_ == toBottomRight || TickOrientation_ == toBoth) edges.push_back(across - TickSize_ - 2);
  // v is 64-bit so that v += step cannot overflow near INT_MAX.
  for (int64_t v = Min_; v <= Max_; v += step) {
    const int position = static_cast<int>(v);
    // The tick's centre line lies at the thumb's leading edge plus Half, i.e. the middle of the
    // thumb at that value.
    const int centre = ThumbAlong(position) + half;
    for (int edge : edges)
      ticks.push_back(Horizontal() ? TTrackTick{centre, edge, position} : TTrackTick{edge, centre, position});
  }
  return ticks;
}

int TTrackBarModel::ValueAt(int x, int y) const {
  if (!Usable()) return Min_;
  const int64_t range = static_cast<int64_t>(Max_) - Min_;
  const int64_t start = Half() + Offset();
  // The inverse of ThumbAlong measured from the track start; e.g. x = 250 on the 500-pixel bar
  // gives (250 - 10) * 20 / 480 = 10. A point before the start gives a value below Min, left to
  // the setters to clamp.
  if (Horizontal()) return ClampToInt(Min_ + (x - start) * range / Length());
  return ClampToInt(Max_ - (y - start) * range / Length());
}

// --- input ---

bool TTrackBarModel::Press(int x, int y, bool shift, bool grabThumbs) {
  if (!Usable()) return false;
  const bool horizontal = Horizontal();
  const int along = horizontal ? x : y;
  bool upper = false;
  if (SecondThumb_) {
    const int middle = MiddleBetweenThumbs();
    // On a vertical bar a press above the middle (smaller y) picks the upper thumb.
    upper = horizontal ? along > middle : along < middle;
  }
  const TTrackRect thumb = upper ? UpperThumbRect() : LowerThumbRect();
  // Grabbing a thumb only starts dragging; the value stays unchanged, so false is returned.
  if (grabThumbs && thumb.Contains(x, y)) {
    (upper ? TrackingU_ : TrackingL_) = true;
    return false;
  }
  int target;
  if (!shift) {
    target = ValueAt(x, y);
  } else {
    const int lo = horizontal ? thumb.Left : thumb.Top;
    const int hi = horizontal ? thumb.Right : thumb.Bottom;
    int64_t step = 0;
    // With Shift the chosen thumb moves one SmallChange toward the press, with the sign flipped on
    // a vertical bar; a press within the thumb's span along the track does nothing.
    if (along >= hi) step = horizontal ? SmallChange_ : -SmallChange_;
    else if (along < lo) step = horizontal ? -SmallChange_ : SmallChange_;
    if (step == 0) return false;
    target = ClampToInt((upper ? PositionU_ : PositionL_) + step);
  }
  return upper ? SetPositionU(target) : SetPositionL(target);
}

bool TTrackBarModel::Move(int x, int y) {
  if (!Usable()) return false;
  // The upper thumb is checked first; Press sets at most one of the two flags.
  if (TrackingU_) return SetPositionU(ValueAt(x, y));
  if (TrackingL_) return SetPositionL(ValueAt(x, y));
  return false;
}

bool TTrackBarModel::Key(TTrackKey key, bool shift) {
  // Shift without a second thumb still acts on the lower value.
  const bool upper = shift && SecondThumb_;
  int64_t v = upper ? PositionU_ : PositionL_;
  switch (key) {
    // Sums are 64-bit, then clamped to int, and the setter clamps them to the range.
    case TTrackKey::PageUp: v += LargeChange_; break;
    case TTrackKey::PageDown: v -= LargeChange_; break;
    case TTrackKey::Left:
    case TTrackKey::Down: v -= SmallChange_; break;
    case TTrackKey::Up:
    case TTrackKey::Right: v += SmallChange_; break;
    case TTrackKey::Home: v = Min_; break;
    case TTrackKey::End: v = Max_; break;
  }
  return upper ? SetPositionU(ClampToInt(v)) : SetPositionL(ClampToInt(v));
}

}  // namespace quenza
