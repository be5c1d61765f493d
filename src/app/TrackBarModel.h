#pragma once
// Values, geometry and input rules of the owner-drawn track bar (TTrackBar2), without
// widgets. All coordinates are pixels inside the control; "along" is the axis of the
// track (x for a horizontal bar, y for a vertical one), "across" the other.
//
// A horizontal bar runs from Min on the left to Max on the right, a vertical one from
// Max at the top to Min at the bottom. A bar whose range is empty (Max <= Min) or that
// is not longer than its thumb has no usable mapping: its thumbs sit at the start of
// the track, presses and drags are ignored and nothing is divided by zero.

#include <cstdint>
#include <vector>

namespace quenza {

enum TTrackBarOrientation { toHorizontal, toVertical };
enum TTrackStyle { trUserDrawn, trFlat, trRaised, trLowered };
enum TTickStyle { tiUserDrawn, tiLine, tiSquare, tiRaisedSquare, tiLoweredSquare };
enum TTickOrientation { toTopLeft, toBottomRight, toBoth };
enum TThumbStyle {
  tsUserDrawn,
  tsRectangle,
  tsRaisedRectangle,
  tsLoweredRectangle,
  tsSmallPointer,
  tsMediumPointer,
  tsLargePointer
};
// Where a pointer thumb points.
enum TPointerDirection { pdLeft, pdRight, pdUp, pdDown };

enum class TTrackKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };

struct TTrackRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // Right and Bottom exclusive
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  bool operator==(const TTrackRect&) const = default;
};

struct TTrackTick {
  int X = 0, Y = 0;  // top-left of a line or square; X (horizontal) or Y is the tick's centre line
  int Position = 0;
  bool operator==(const TTrackTick&) const = default;
};

struct TPictureSize {
  int Width = 0, Height = 0;
  bool operator==(const TPictureSize&) const = default;
};

class TTrackBarModel {
 public:
  static constexpr int kDefaultWidth = 500;
  static constexpr int kDefaultHeight = 50;

  // Size of the pointer picture of a style pointing in a direction (zero for the
  // other styles).
  static TPictureSize PointerPictureSize(TThumbStyle style, TPointerDirection direction);
  static bool IsPointer(TThumbStyle style) { return style >= tsSmallPointer; }
  static bool IsRectangle(TThumbStyle style) {
    return style == tsRectangle || style == tsRaisedRectangle || style == tsLoweredRectangle;
  }

  // --- values; setters return true when PositionL or PositionU changed ---
  int Min() const { return Min_; }
  bool SetMin(int value);
  int Max() const { return Max_; }
  bool SetMax(int value);
  int PositionL() const { return PositionL_; }
  bool SetPositionL(int value);
  int PositionU() const { return PositionU_; }
  bool SetPositionU(int value);
  bool SecondThumb() const { return SecondThumb_; }
  bool SetSecondThumb(bool value);
  int SmallChange() const { return SmallChange_; }
  void SetSmallChange(int value) { SmallChange_ = value; }
  int LargeChange() const { return LargeChange_; }
  void SetLargeChange(int value) { LargeChange_ = value; }
  int TickInterval() const { return TickInterval_; }
  // Values below 1 are stored as 1.
  void SetTickInterval(int value) { TickInterval_ = value < 1 ? 1 : value; }

  // --- shape ---
  int Width() const { return Width_; }
  int Height() const { return Height_; }
  // A new size; when width and height differ the orientation follows the shape.
  void SetSize(int width, int height);
  TTrackBarOrientation Orientation() const { return Orientation_; }
  // Swaps width and height when the shape does not match the new orientation.
  void SetOrientation(TTrackBarOrientation value);
  int TrackSize() const { return TrackSize_; }
  void SetTrackSize(int value) { TrackSize_ = value < 0 ? 0 : value; }
  // For pointer styles: the picture's length along the track.
  int ThumbSize() const { return ThumbSize_; }
  // Ignored for pointer styles, whose size is the picture's.
  void SetThumbSize(int value);
  TThumbStyle ThumbStyle() const { return ThumbStyle_; }
  void SetThumbStyle(TThumbStyle value);
  int TickSize() const { return TickSize_; }
  void SetTickSize(int value) { TickSize_ = value < 0 ? 0 : value; }
  TTickOrientation TickOrientation() const { return TickOrientation_; }
  void SetTickOrientation(TTickOrientation value);

  // --- derived geometry ---
  bool Horizontal() const { return Orientation_ == toHorizontal; }
  // Direction of the pointer picture for the orientation and tick side.
  TPointerDirection PointerDirection() const;
  // Size of the thumb picture.
  TPictureSize ThumbPicture() const;
  // Half of the thumb along the track, as the mappings use it.
  int Half() const;
  // Pixels the thumb travels: the bar's length minus ThumbSize.
  int Length() const;
  // The range is not empty and the bar is longer than its thumb.
  bool Usable() const;
  int Offset() const;
  TTrackRect TrackRect() const;
  // Thumb rectangle for a value.
  TTrackRect ThumbRect(int value) const;
  TTrackRect LowerThumbRect() const { return ThumbRect(PositionL_); }
  TTrackRect UpperThumbRect() const { return ThumbRect(PositionU_); }
  // Along the track: half-way between the facing edges of the two thumbs.
  int MiddleBetweenThumbs() const;
  // Every tick to draw. Ticks closer than a pixel are thinned out to at most one per
  // pixel of travel, so a huge range never makes a huge list.
  std::vector<TTrackTick> Ticks() const;
  // The value under a point: truncated toward zero, not clamped.
  int ValueAt(int x, int y) const;

  // --- input ---
  // A left-button press. grabThumbs: the thumbs are built-in pictures whose rectangles
  // may be grabbed for dragging (a user-drawn thumb is never grabbed). Returns true when
  // a value changed.
  bool Press(int x, int y, bool shift, bool grabThumbs);
  // A mouse move: while a thumb is dragged its value follows the pointer.
  bool Move(int x, int y);
  // A left-button release ends dragging.
  void Release() { TrackingL_ = TrackingU_ = false; }
  bool TrackingL() const { return TrackingL_; }
  bool TrackingU() const { return TrackingU_; }
  // A key press; acts on the upper value with Shift when there are two thumbs.
  // Returns true when a value changed.
  bool Key(TTrackKey key, bool shift);

 private:
  int Along() const { return Horizontal() ? Width_ : Height_; }
  int Across() const { return Horizontal() ? Height_ : Width_; }
  // Along-axis position of a thumb's leading edge for a value.
  int ThumbAlong(int value) const;
  void KeepOrder();
  void TakePointerSize();

  int Min_ = 0, Max_ = 20;
  int PositionL_ = 0, PositionU_ = 10;
  bool SecondThumb_ = false;
  int SmallChange_ = 1, LargeChange_ = 2;
  int TickInterval_ = 1;
  int Width_ = kDefaultWidth, Height_ = kDefaultHeight;
  TTrackBarOrientation Orientation_ = toHorizontal;
  int TrackSize_ = 10;
  int ThumbSize_ = 20;
  TThumbStyle ThumbStyle_ = tsRaisedRectangle;
  int TickSize_ = 6;
  TTickOrientation TickOrientation_ = toBoth;
  bool TrackingL_ = false, TrackingU_ = false;
};

}  // namespace quenza
