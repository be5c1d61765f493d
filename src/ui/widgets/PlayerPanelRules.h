#pragma once
// Arithmetic of the player panel that needs no widget: the time label texts and the
// position bar's mapping between pixels, bar positions and media time.

#include <cstdint>
#include <string>

namespace quenza {

// A time label: microseconds rounded to whole seconds (halves to even) as
// SecondsToClock text ("1:02:05" for 3725 s); negative times read 0:00:00.
std::string PreviewClockText(int64_t microseconds);
// The labels' text while nothing plays.
inline constexpr const char* kPreviewIdleClock = "00:00:00";

// The position bar for a playing time: maximum * pts div duration in 64-bit integers,
// kept within 0..maximum; 0 for an unknown (non-positive) duration.
int PreviewBarPosition(int64_t pts, int64_t duration, int maximum);

// The position of a bar measured in whole seconds (maximum = the rounded duration):
// round(maximum * pts / duration), kept within 0..maximum; 0 for an unknown duration.
int SecondsBarPosition(int64_t pts, int64_t duration, int maximum);

// The bar value under the mouse while the left button is held over a user-drawn bar:
// trunc(x / (barWidth - round(thumbWidth / 2)) * maximum), kept within 0..maximum;
// 0 when the bar is not wider than half its thumb.
int PreviewBarValueAt(int x, int barWidth, int thumbWidth, int maximum);

// Where a released position bar seeks to: trunc(position / maximum * duration)
// microseconds, kept within 0..duration; 0 for an empty bar or unknown duration.
int64_t PreviewSeekTarget(int position, int maximum, int64_t duration);

}  // namespace quenza
