#pragma once
// Geometry, zones and mouse rules of the rectangle tracker (TRectTracker), without
// widgets. Bounds are in the parent's coordinates; points, zones, handles and InnerRect
// in the control's own (0, 0 at its top-left corner).
//
// The tracker is a dotted outline 2 pixels inside its bounds with eight 5 x 5 handles:
// the four corners and the middles of the four sides. A left press picks the zone under
// the pointer; every move then applies that zone's change; the release ends the drag.

#include <QPoint>
#include <QRect>

namespace quenza {

// What a point of the tracker is: a handle (0 to 7), the inside (8) or nothing (9).
enum TTrackerZone {
  tzLeft = 0,
  tzRight = 1,
  tzTop = 2,
  tzBottom = 3,
  tzTopLeft = 4,
  tzTopRight = 5,
  tzBottomLeft = 6,
  tzBottomRight = 7,
  tzMove = 8,
  tzNone = 9
};

enum class TTrackerCursor { Default, SizeNWSE, SizeNESW, SizeWE, SizeNS, SizeAll };

class TRectTrackerModel {
 public:
  static constexpr int kDefaultSize = 65;
  static constexpr int kMinSize = 10;
  static constexpr int kHandleSize = 5;
  static constexpr int kInnerMargin = 2;

  // The size constraints every change of bounds goes through: a width or height below
  // the minimum becomes the minimum; left and top stay as asked.
  static QRect Constrained(const QRect& bounds);
  // Where the middle handle of a side this long starts: length div 2 + length mod 2 - 3.
  static int MiddleHandle(int length);
  static TTrackerCursor CursorOf(int zone);

  const QRect& Bounds() const { return Bounds_; }
  // Takes the bounds through the size constraints; true when they changed.
  bool SetBounds(const QRect& bounds);
  // (2, 2) to (width - 2, height - 2), right and bottom outside, in the control's
  // coordinates; InnerBounds is the same in the parent's.
  QRect InnerRect() const;
  QRect InnerBounds() const;
  // The square of a handle zone (0 to 7), in the control's coordinates.
  QRect HandleRect(int zone) const;
  // The zone under a point: the handles in the order top-left, bottom-right,
  // bottom-left, top-right, left, right, top, bottom (the first hit wins), then the
  // inside, else none.
  int ZoneAt(int x, int y) const;

  int ActiveZone() const { return ActiveZone_; }
  // A left press: remembers the bounds and the point, and the zone under it becomes
  // the active one.
  void Press(int x, int y);
  // A mouse move: applies the active zone's change; true when the bounds changed.
  bool Move(int x, int y);
  // The left release: no zone is active any more. True when the bounds differ from
  // those at the press (the tracker then raises OnChange).
  bool Release();

 private:
  QRect Bounds_{0, 0, kDefaultSize, kDefaultSize};
  int ActiveZone_ = tzNone;
  QPoint Last_{-1, -1};
  QRect PressBounds_;
};

}  // namespace quenza
