/*
 * Computes the tracker's handle squares and zones from its bounds, and turns a press, moves and a
 * release into new bounds. Press records the bounds, the point and the zone under it. Move
 * measures each step from Last_, changes the edges that the zone owns and passes the result
 * through SetBounds, so the minimum size holds. Release clears the drag and compares against the
 * press bounds.
 */
#include "app/RectTrackerModel.h"

#include <algorithm>

namespace quenza {

QRect TRectTrackerModel::Constrained(const QRect& bounds) {
  return {bounds.x(), bounds.y(), std::max(bounds.width(), kMinSize), std::max(bounds.height(), kMinSize)};
}

// Example: a side of 65 gives 32 + 1 - 3 = 30, so the 5-pixel handle covers 30 to 34 around pixel
// 32; a side of 10 gives 2.
int TRectTrackerModel::MiddleHandle(int length) { return length / 2 + length % 2 - 3; }

TTrackerCursor TRectTrackerModel::CursorOf(int zone) {
  switch (zone) {
    case tzTopLeft:
    case tzBottomRight: return TTrackerCursor::SizeNWSE;
    case tzTopRight:
    case tzBottomLeft: return TTrackerCursor::SizeNESW;
    case tzLeft:
    case tzRight: return TTrackerCursor::SizeWE;
    case tzTop:
    case tzBottom: return TTrackerCursor::SizeNS;
    case tzMove: return TTrackerCursor::SizeAll;
    default: return TTrackerCursor::Default;
  }
}

bool TRectTrackerModel::SetBounds(const QRect& bounds) {
  const QRect next = Constrained(bounds);
  // False when nothing changed, as when a left edge already at the minimum is pushed further
  // inward.
  if (next == Bounds_) return false;
  Bounds_ = next;
  return true;
}

QRect TRectTrackerModel::InnerRect() const {
  return {kInnerMargin, kInnerMargin, Bounds_.width() - 2 * kInnerMargin, Bounds_.height() - 2 * kInnerMargin};
}

QRect TRectTrackerModel::InnerBounds() const { return InnerRect().translated(Bounds_.topLeft()); }

QRect TRectTrackerModel::HandleRect(int zone) const {
  const int w = Bounds_.width(), h = Bounds_.height();
  const int right = w - kHandleSize, bottom = h - kHandleSize;
  const int mx = MiddleHandle(w), my = MiddleHandle(h);
  QPoint at;
  switch (zone) {
    case tzLeft: at = {0, my}; break;
    case tzRight: at = {right, my}; break;
    case tzTop: at = {mx, 0}; break;
    case tzBottom: at = {mx, bottom}; break;
    case tzTopLeft: at = {0, 0}; break;
    case tzTopRight: at = {right, 0}; break;
    case tzBottomLeft: at = {0, bottom}; break;
    case tzBottomRight: at = {right, bottom}; break;
    default: return {};
  }
  return {at, QSize(kHandleSize, kHandleSize)};
}

int TRectTrackerModel::ZoneAt(int x, int y) const {
  // Corners come first, so where squares overlap on a small tracker the corner wins: at width 10
  // the top-left covers 0 to 4 and the top middle 2 to 6.
  static constexpr int kOrder[] = {tzTopLeft, tzBottomRight, tzBottomLeft, tzTopRight,
                                   tzLeft,    tzRight,       tzTop,        tzBottom};
  for (int zone : kOrder)
    if (HandleRect(zone).contains(x, y)) return zone;
  if (InnerRect().contains(x, y)) return tzMove;
  return tzNone;
}

void TRectTrackerModel::Press(int x, int y) {
  PressBounds_ = Bounds_;
  Last_ = {x, y};
  ActiveZone_ = ZoneAt(x, y);
}

bool TRectTrackerModel::Move(int x, int y) {
  // Last_ at (-1, -1) means no press is in progress, before any Press and after Release.
  if (ActiveZone_ == tzNone || Last_ == QPoint(-1, -1)) return false;
  const int dx = x - Last_.x(), dy = y - Last_.y();
  // A left or top edge moving inward stops where the size reaches the minimum, so the
  // opposite edge never moves.
  const int dxi = dx > 0 ? std::min(dx, Bounds_.width() - kMinSize) : dx;
  const int dyi = dy > 0 ? std::min(dy, Bounds_.height() - kMinSize) : dy;
  int left = Bounds_.x(), top = Bounds_.y(), width = Bounds_.width(), height = Bounds_.height();
  // Example: width 100, left handle dragged 95 right: dxi = min(95, 90) = 90, so width becomes
  // exactly 10.
  auto moveLeft = [&] { left += dxi, width -= dxi; };
  auto moveTop = [&] { top += dyi, height -= dyi; };
  // A right or bottom edge follows the pointer, which is remembered anew; a left or top
  // edge moves its handle along with the pointer, so the remembered point stays.
  auto moveRight = [&] { width += dx, Last_.setX(x); };
  auto moveBottom = [&] { height += dy, Last_.setY(y); };
  switch (ActiveZone_) {
    case tzLeft: moveLeft(); break;
    case tzRight: moveRight(); break;
    case tzTop: moveTop(); break;
    case tzBottom: moveBottom(); break;
    case tzTopLeft: moveLeft(), moveTop(); break;
    case tzTopRight: moveTop(), moveRight(); break;
    case tzBottomLeft: moveLeft(), moveBottom(); break;
    case tzBottomRight: moveRight(), moveBottom(); break;
    // Last_ stays, as for a left or top edge: points are in the control's coordinates, which shift
    // with the bounds.
    case tzMove: left += dx, top += dy; break;
    default: break;
  }
  return SetBounds({left, top, width, height});
}

bool TRectTrackerModel::Release() {
  const bool pressed = Last_ != QPoint(-1, -1);
  ActiveZone_ = tzNone;
  Last_ = {-1, -1};
  // A drag that ends at the starting bounds gives false.
  return pressed && Bounds_ != PressBounds_;
}

}  // namespace quenza
