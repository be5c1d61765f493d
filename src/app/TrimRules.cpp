/*
 * Implements the trim dialog's arithmetic declared in the header, rounding through
 * RoundHalfToEven. MakeTrimBar derives the bar's widths from the marker pictures. MarksFromEntry
 * and WholeSourceMarks give the marks the dialog opens with. ApplyRangeBar updates those marks in
 * place for each press, drag or release, and TrimOk turns the final marks back into the entry's
 * microsecond fields.
 */
#include "app/TrimRules.h"

#include <algorithm>
#include <cmath>

#include "app/Rounding.h"

namespace quenza {

namespace {

constexpr double kMicroseconds = 1000000.0;

int RoundInt(double value) { return static_cast<int>(RoundHalfToEven(value)); }

// e.g. StartX 10 and EndX 91 give 50.5, so x = 50 falls in the start half and x = 51 in the end
// half.
double Middle(const TTrimMarks& m) { return (m.EndX - m.StartX) * 0.5 + m.StartX; }

}  // namespace

TTrimBar MakeTrimBar(int width, int startMarkerWidth, int endMarkerWidth) {
  TTrimBar bar;
  bar.Width = width;
  bar.Usable = width - endMarkerWidth;
  // Halves round to even: a 9-pixel marker gives 4, an 11-pixel one gives 6.
  bar.HalfLeft = RoundInt(startMarkerWidth / 2.0);
  bar.HalfRight = RoundInt(endMarkerWidth / 2.0);
  return bar;
}

int64_t TrimTimeAt(int x, int n, int64_t exactDuration) {
  if (n <= 0) return 0;
  // Done in double so x * Dx cannot overflow; e.g. x = 100, n = 400 and Dx = 90,000,000 give 22.5,
  // truncated to 22.
  return static_cast<int64_t>(std::trunc(static_cast<double>(x) / n * static_cast<double>(exactDuration) / kMicroseconds));
}

int TrimMarkerX(int64_t seconds, int64_t duration, int usable) {
  if (duration <= 0) return 0;
  return RoundInt(static_cast<double>(seconds) / static_cast<double>(duration) * usable);
}

TTrimMarks MarksFromEntry(int64_t trimStart, int64_t trimLength, int64_t durationSeconds, int usable) {
  if (durationSeconds <= 0) return WholeSourceMarks(durationSeconds, usable);
  TTrimMarks m;
  m.Start = trimStart >= 0 ? trimStart / 1000000 : 0;
  m.End = trimLength <= 0 ? durationSeconds : (trimStart + trimLength) / 1000000;
  m.StartX = TrimMarkerX(m.Start, durationSeconds, usable);
  m.EndX = TrimMarkerX(m.End, durationSeconds, usable);
  return m;
}

TTrimMarks WholeSourceMarks(int64_t durationSeconds, int usable) {
  TTrimMarks m;
  m.End = std::max<int64_t>(durationSeconds, 0);
  m.EndX = usable;
  return m;
}

TRangeBarMove ApplyRangeBar(TTrimMarks& m, const TTrimBar& bar, TRangeBarAction action, int x,
                            int64_t exactDuration) {
  TRangeBarMove moved;
  if (RoundedSeconds(exactDuration) <= 0) return moved;
  const bool drag = action == TRangeBarAction::Drag;
  if (drag && m.End - m.Start <= 1) return moved;
  const int startBound = drag ? bar.Usable + bar.HalfLeft : bar.Usable;
  const int endBound = drag ? bar.Usable + bar.HalfRight : bar.Usable;

  if (x <= Middle(m) && x > 0 && x <= startBound) {
    // Middle is taken again after the start moves, so a press near the end marker can move both
    // marks.
    m.StartX = x < bar.HalfLeft ? 0 : std::min(x - bar.HalfLeft, m.EndX);
    m.Start = TrimTimeAt(m.StartX, bar.Width, exactDuration);
    moved.Start = true;
  }
  if (x > Middle(m) && x <= endBound) {
    m.EndX = std::max(x - bar.HalfRight, m.StartX);
    m.End = TrimTimeAt(m.EndX, bar.Usable, exactDuration);
    moved.End = true;
  }
  return moved;
}

TTrimResult TrimOk(int64_t start, int64_t end, int64_t durationSeconds) {
  TTrimResult r;
  // e.g. start 10, end 40 and duration 60 give TrimStart 10,000,000, TrimLength 30,000,000 and 30
  // seconds; start 0 and end 60 give both fields 0 and 60 seconds.
  const bool inOrder = start >= 0 && end > 0 && start < end && end <= durationSeconds;
  const int64_t length = inOrder ? end - start : durationSeconds;
  // Only a duration of 0 or less gets here, returning cleared fields and no seconds.
  if (length <= 0) return r;
  r.TrimStart = inOrder && start > 0 ? start * 1000000 : 0;
  r.TrimLength = length < durationSeconds ? length * 1000000 : 0;
  r.TrimmedSeconds = length;
  return r;
}

}  // namespace quenza
