/*
 * Turns preview margins into even source-pixel crops and keeps the editor's crop rectangle inside
 * the shown picture. CropFromMargins scales each margin, and KeepTwo then cuts each axis's pair
 * back so 2 source pixels remain. TCropEditor keeps the picture rectangle and the accepted
 * margins: SetMargins and MarginChanged clamp margins so a rectangle of kMinSize is left.
 * BeginDrag, Dragged and EndDrag bracket a mouse drag, and Dragged clips each rectangle the
 * tracker makes against the picture's edges, using the bounds saved at the press.
 */
#include "app/CropRules.h"

#include <algorithm>

#include "app/RectTrackerModel.h"
#include "app/Rounding.h"

namespace quenza {

namespace {

constexpr int kMinSize = TRectTrackerModel::kMinSize;
constexpr int kInner = TRectTrackerModel::kInnerMargin;

// Source pixels of a margin: the scale (source / picture) first, then the margin, both in
// extended precision, kept as a double before rounding.
int SourcePixels(int margin, int sourceSize, int pictureSize) {
  // Example: a 1080-row source shown 270 rows high gives scale 4, so a 13-pixel margin is 52
  // source pixels before MakeEven.
  const long double scale = static_cast<long double>(sourceSize) / pictureSize;
  return MakeEven(static_cast<double>(scale * margin));
}

// Cuts the two crops of one axis back (second first, by even steps) until at least 2
// pixels of size are left.
void KeepTwo(int32_t& first, int32_t& second, int size) {
  // Example: size 10, first 6, second 5 gives room 8 and excess 3, rounded up to 4 and all taken
  // from second, so the crops become 6 and 1 and 3 rows are left.
  const int room = std::max(0, size - 2);
  int excess = first + second - room;
  if (excess <= 0) return;
  // Rounding the excess up to even means crops that were even stay even when they are cut back.
  excess += excess & 1;
  const int fromSecond = std::min(second, excess);
  second -= fromSecond;
  first = std::max(0, first - (excess - fromSecond));
}

}  // namespace

int MakeEven(double x) { return static_cast<int>(2 * (RoundHalfToEven(x) / 2)); }

TCropBands CropFromMargins(const TCropMargins& margins, QSize pictureSize, QSize videoSize) {
  // An empty size would leave the scale without a valid divisor, so nothing is cropped.
  if (pictureSize.isEmpty() || videoSize.isEmpty()) return {};
  TCropBands crop;
  crop.Top = SourcePixels(margins.Up, videoSize.height(), pictureSize.height());
  crop.Bottom = SourcePixels(margins.Down, videoSize.height(), pictureSize.height());
  crop.Left = SourcePixels(margins.Left, videoSize.width(), pictureSize.width());
  crop.Right = SourcePixels(margins.Right, videoSize.width(), pictureSize.width());
  KeepTwo(crop.Top, crop.Bottom, videoSize.height());
  KeepTwo(crop.Left, crop.Right, videoSize.width());
  return crop;
}

void TCropEditor::SetPicture(const QRect& pictureRect, QSize videoSize) {
  Picture_ = pictureRect;
  Video_ = videoSize;
  Margins_ = {};
  Dragging_ = false;
}

QRect TCropEditor::SetMargins(const TCropMargins& margins) {
  // Second is cut first to the room beyond kMinSize, then first to what second leaves, so Down and
  // Right keep their values and Up and Left give way.
  auto fit = [](int& first, int& second, int size) {
    first = std::max(0, first);
    second = std::max(0, second);
    const int room = std::max(0, size - kMinSize);
    second = std::min(second, room);
    first = std::min(first, room - second);
  };
  TCropMargins m = margins;
  fit(m.Up, m.Down, Picture_.height());
  fit(m.Left, m.Right, Picture_.width());
  Margins_ = m;
  return RectOf(m);
}

QRect TCropEditor::RectOf(const TCropMargins& m) const {
  const int left = Picture_.x() + m.Left, top = Picture_.y() + m.Up;
  // Every rectangle the editor builds goes through TRectTrackerModel::Constrained.
  return TRectTrackerModel::Constrained(
      {left, top, Picture_.width() - m.Right - m.Left, Picture_.height() - m.Down - m.Up});
}

TCropMargins TCropEditor::MarginsOf(const QRect& r) const {
  const int L = Picture_.x(), T = Picture_.y(), W = Picture_.width(), H = Picture_.height();
  TCropMargins m;
  // An edge past the picture gives a negative distance, which becomes 0.
  m.Up = std::max(0, r.y() - T);
  m.Down = std::max(0, H + T - r.height() - r.y());
  m.Left = std::max(0, r.x() - L);
  m.Right = std::max(0, W + L - r.width() - r.x());
  return m;
}

void TCropEditor::BeginDrag(const QRect& rect, bool wholeMove) {
  Dragging_ = true;
  WholeMove_ = wholeMove;
  Pressed_ = rect;
}

QRect TCropEditor::Dragged(const QRect& rect) {
  const int L = Picture_.x(), T = Picture_.y(), W = Picture_.width(), H = Picture_.height();
  const int w0 = rect.width(), h0 = rect.height();
  // At the press: top, left, right edge and bottom edge.
  const int pt = Pressed_.y(), pl = Pressed_.x();
  const int pr = Pressed_.x() + Pressed_.width(), pb = Pressed_.y() + Pressed_.height();
  QRect r = rect;
  auto set = [&r](int left, int top, int width, int height) {
    r = TRectTrackerModel::Constrained({left, top, width, height});
  };
  // Each test looks at the inner rectangle of the bounds as they are by then.
  auto innerLeft = [&r] { return r.x() + kInner; };
  auto innerTop = [&r] { return r.y() + kInner; };
  auto innerRight = [&r] { return r.x() + r.width() - kInner; };
  auto innerBottom = [&r] { return r.y() + r.height() - kInner; };
  // For a side drag, the opposite edge stays where it was at the press (pr is the right edge
  // then). A whole move keeps the width of the incoming rectangle.
  if (innerLeft() < L) {
    if (WholeMove_)
      set(L, r.y(), w0, r.height());
    else
      set(L, r.y(), pr - L, r.height());
  }
  if (innerTop() < T) {
    if (WholeMove_)
      set(r.x(), T, r.width(), h0);
    else
      set(r.x(), T, r.width(), pb - T);
  }
  // The corner case is handled first so a rectangle past both the right and the bottom is placed
  // against both at once. The single-side tests after it then find it inside.
  if (innerRight() - L > W && innerBottom() - T > H) {
    if (WholeMove_)
      set(W + L - w0, H + T - h0, w0, h0);
    else
      set(pl, pt, W + L - pl, H + T - pt);
  }
  if (innerRight() - L > W) {
    if (WholeMove_)
      set(W + L - w0, r.y(), w0, r.height());
    else
      set(pl, r.y(), W + L - pl, r.height());
  }
  // This test uses >=, where the right-side test uses >, so a rectangle whose inner bottom lies
  // exactly on the picture's bottom is placed again as well.
  if (innerBottom() - T >= H) {
    if (WholeMove_)
      set(r.x(), H + T - h0, r.width(), h0);
    else
      set(r.x(), pt, r.width(), H + T - pt);
  }
  // The margins are taken from the clipped rectangle, not from the one the tracker made.
  Margins_ = MarginsOf(r);
  return r;
}

void TCropEditor::EndDrag(const QRect& rect) {
  // Only the top-left is kept here, because the next BeginDrag replaces Pressed_ entirely.
  Pressed_.moveTopLeft(rect.topLeft());
  Dragging_ = false;
  WholeMove_ = false;
}

TCropEditor::TMarginChange TCropEditor::MarginChanged(TCropSide side, int value, const QRect& rect) {
  const bool vertical = side == TCropSide::Up || side == TCropSide::Down;
  int& margin = side == TCropSide::Up     ? Margins_.Up
                : side == TCropSide::Down ? Margins_.Down
                : side == TCropSide::Left ? Margins_.Left
                                          : Margins_.Right;
  const int opposite = side == TCropSide::Up     ? Margins_.Down
                       : side == TCropSide::Down ? Margins_.Up
                       : side == TCropSide::Left ? Margins_.Right
                                                 : Margins_.Left;
  const int size = vertical ? rect.height() : rect.width();
  // A rectangle at its minimum cannot be cropped further.
  if (size <= kMinSize && value >= margin) return {margin, rect};
  const int pictureSize = vertical ? Picture_.height() : Picture_.width();
  // Example: with picture height 200 and an opposite margin of 30, the margin is at most 170 -
  // kMinSize.
  margin = std::clamp(value, 0, std::max(0, pictureSize - opposite - kMinSize));
  const QRect whole = RectOf(Margins_);
  // Only the edited axis takes the new extent, and the other axis keeps rect's position and size.
  const QRect next = vertical ? QRect(rect.x(), whole.y(), rect.width(), whole.height())
                              : QRect(whole.x(), rect.y(), whole.width(), rect.height());
  return {margin, next};
}

}  // namespace quenza
