#pragma once
// Arithmetic of the trim dialog: the range bar's two markers and the times they stand
// for, the marks an entry opens with, presses, drags and releases on the bar, and
// what OK writes. The dialog works in whole seconds; the entry's fields are in
// microseconds.
//
// Names: W the range bar's width, U its usable width (W minus the end marker's width),
// hl and hr half the start and end marker's widths (rounded), Dx the source's exact
// duration in microseconds, T(x, n) = trunc(x / n * Dx / 1,000,000) the whole second at
// pixel x over n pixels. A marker's x is the left edge of its picture. Rounding is to
// the nearest integer, halves to even.

#include <cstdint>
#include <optional>

#include "media/ClockText.h"  // RoundedSeconds

namespace quenza {

struct TTrimBar {
  int Width = 0;      // W
  int Usable = 0;     // U
  int HalfLeft = 0;   // hl
  int HalfRight = 0;  // hr
};
TTrimBar MakeTrimBar(int width, int startMarkerWidth, int endMarkerWidth);

// T(x, n); 0 when n is not above 0.
int64_t TrimTimeAt(int x, int n, int64_t exactDuration);
// The marker x of a time: round(seconds / duration * usable); 0 for a duration of 0.
int TrimMarkerX(int64_t seconds, int64_t duration, int usable);

// The dialog's marks: start and end in whole seconds, the markers' x.
struct TTrimMarks {
  int64_t Start = 0;
  int64_t End = 0;
  int StartX = 0;
  int EndX = 0;
  bool operator==(const TTrimMarks&) const = default;
};

// The marks of an entry when the dialog opens: start = trimStart div 1,000,000 (0 for
// a negative one); end = the duration when trimLength is not above 0, else
// (trimStart + trimLength) div 1,000,000; the markers from them. A source whose
// rounded duration is 0 has its markers at 0 and at U.
TTrimMarks MarksFromEntry(int64_t trimStart, int64_t trimLength, int64_t durationSeconds, int usable);
// Default: the whole source, markers at 0 and U.
TTrimMarks WholeSourceMarks(int64_t durationSeconds, int usable);

enum class TRangeBarAction { Press, Drag, Release };
struct TRangeBarMove {
  bool Start = false;  // the start mark moved
  bool End = false;    // the end mark moved
};

// A left-button press, a drag (mouse move with the button held) or the release at
// pixel x. With mid = (end x - start x) / 2 + start x, taken afresh before each half:
//   start half: x <= mid, x > 0 and x <= bound: the start marker goes to x - hl (0
//     below hl), start = T(start x, W);
//   end half: x > mid and x <= bound: the end marker goes to x - hr, end = T(end x, U).
// The bound is U; for a drag it is U + hl and U + hr, and a drag does nothing unless
// end - start is above 1 second. A marker never passes the other one. A source whose
// rounded duration is 0 has nothing to mark: nothing moves.
TRangeBarMove ApplyRangeBar(TTrimMarks& marks, const TTrimBar& bar, TRangeBarAction action, int x,
                            int64_t exactDuration);

// What OK writes. For marks in order (0 <= start < end <= duration, end above 0):
// TrimStart = start in microseconds, TrimLength = (end - start) in microseconds, 0 when
// that is the whole source; the column shows end - start. Marks out of order stand for
// the whole source: both fields 0, the column shows the duration. A source of 0
// seconds clears the fields and leaves the column alone (TrimmedSeconds empty).
struct TTrimResult {
  int64_t TrimStart = 0;
  int64_t TrimLength = 0;
  std::optional<int64_t> TrimmedSeconds;
  bool operator==(const TTrimResult&) const = default;
};
TTrimResult TrimOk(int64_t start, int64_t end, int64_t durationSeconds);

}  // namespace quenza
