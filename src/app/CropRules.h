#pragma once
// The crop dialog's rules, without widgets: margins in preview pixels and the crop in
// source pixels, the crop rectangle kept inside the shown picture while it is dragged,
// and the margin boxes.
//
// Coordinates are the dialog's. The picture rectangle (PictureRect) is where the frame
// is shown, shrunk by 1 pixel on every side; the margins are measured from its edges.
// The crop rectangle is the tracker's bounds: its outline and handles lie 2 pixels
// inside them (TRectTrackerModel), and the containment tests look at that inner
// rectangle, so the bounds may reach up to 2 pixels past the picture, where the margin
// then counts as 0.

#include <QRect>
#include <QSize>

#include "app/FileEntry.h"

namespace quenza {

// Crop margins in preview pixels, as the margin boxes show them.
struct TCropMargins {
  int Up = 0;
  int Down = 0;
  int Left = 0;
  int Right = 0;
  bool operator==(const TCropMargins&) const = default;
};

// The largest even number not above x rounded half to even.
int MakeEven(double x);

// The crop in source pixels for margins measured on a picture of pictureSize showing a
// source of videoSize: each margin scaled by source size / picture size and made even.
// At least 2 rows and columns of the source are left (a side is cut back, the bottom
// and right first, when rounding would take everything). Nothing is cropped for an
// empty picture or source.
TCropBands CropFromMargins(const TCropMargins& margins, QSize pictureSize, QSize videoSize);

enum class TCropSide { Up, Down, Left, Right };

// The crop being edited: the picture rectangle, the source's size, the margins last
// accepted and the state of a drag of the rectangle.
class TCropEditor {
 public:
  // Where the picture is shown and how large the source is; the margins become 0.
  void SetPicture(const QRect& pictureRect, QSize videoSize);
  const QRect& PictureRect() const { return Picture_; }
  QSize VideoSize() const { return Video_; }

  // Takes stored margins (an entry's), each cut to what leaves a rectangle of the
  // minimum size; returns the rectangle they give.
  QRect SetMargins(const TCropMargins& margins);
  const TCropMargins& Margins() const { return Margins_; }
  // All margins 0; returns the rectangle, the whole picture.
  QRect Reset() { return SetMargins({}); }
  // The crop in source pixels for the current margins.
  TCropBands Crop() const { return CropFromMargins(Margins_, Picture_.size(), Video_); }

  // The rectangle of margins, and the margins of a rectangle (a negative one is 0).
  QRect RectOf(const TCropMargins& margins) const;
  TCropMargins MarginsOf(const QRect& rect) const;

  // A press on the rectangle: its bounds then, and whether it moves as a whole.
  void BeginDrag(const QRect& rect, bool wholeMove);
  bool Dragging() const { return Dragging_; }
  // The rectangle as the tracker made it by a mouse move, put back inside the picture:
  // a side dragged past the picture stops at its edge with the opposite side where it
  // was at the press; a rectangle moved against an edge keeps its size. The margins of
  // the result are accepted. Returns the result.
  QRect Dragged(const QRect& rect);
  // The release: the rectangle's top and left are remembered, the drag ends.
  void EndDrag(const QRect& rect);

  struct TMarginChange {
    int Value = 0;  // what the box shows now
    QRect Rect;     // where the rectangle goes
  };
  // A margin box took a value while the rectangle is rect: a value that would leave the
  // rectangle below the minimum size is cut (the box steps back to the last value when
  // the rectangle is at the minimum already and the value does not go down); a negative
  // one is 0. The side's margin is accepted with the opposite one as it stands.
  TMarginChange MarginChanged(TCropSide side, int value, const QRect& rect);

 private:
  QRect Picture_;
  QSize Video_;
  TCropMargins Margins_;
  // At the press: the rectangle's bounds and whether the whole rectangle moves.
  bool Dragging_ = false;
  bool WholeMove_ = false;
  QRect Pressed_;
};

}  // namespace quenza
