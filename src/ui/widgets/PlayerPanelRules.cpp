/*
 * Widget-free arithmetic for the player panel's time labels and position bar. The three bar
 * mappings return 0 for an unknown (non-positive) duration or an empty bar. They also clamp or
 * shortcut at the ends, so only points strictly inside the range reach a division.
 */
#include "ui/widgets/PlayerPanelRules.h"

#include <algorithm>
#include <cmath>

#include "media/ClockText.h"

namespace quenza {

std::string PreviewClockText(int64_t microseconds) {
  return SecondsToClock(RoundedSeconds(microseconds));
}

int PreviewBarPosition(int64_t pts, int64_t duration, int maximum) {
  if (duration <= 0 || maximum <= 0 || pts <= 0) return 0;
  if (pts >= duration) return maximum;
  // pts < duration, so the product stays below maximum * duration; split it to keep
  // long files (hours in microseconds) far from overflow.
  const int64_t whole = pts / duration * maximum;
  // Example: pts 30 s (30000000 µs), duration 120 s, maximum 400 gives 30000000 * 400 / 120000000
  // = 100.
  const int64_t part = (pts % duration) * maximum / duration;
  return static_cast<int>(std::clamp<int64_t>(whole + part, 0, maximum));
}

int SecondsBarPosition(int64_t pts, int64_t duration, int maximum) {
  if (duration <= 0 || maximum <= 0 || pts <= 0) return 0;
  if (pts >= duration) return maximum;
  // nearbyint rounds halves to even in the default mode. Example: maximum 125, duration 125.4 s,
  // pts 62.7 s gives 62.5, which becomes 62.
  return static_cast<int>(
      std::clamp(std::nearbyint(static_cast<double>(maximum) * static_cast<double>(pts) / static_cast<double>(duration)),
                 0.0, static_cast<double>(maximum)));
}

int PreviewBarValueAt(int x, int barWidth, int thumbWidth, int maximum) {
  // Example: a bar 200 wide with an 11-pixel thumb gives round(5.5) = 6, so span is 194. Then x =
  // 97 lands at half of maximum.
  const double span = barWidth - std::nearbyint(thumbWidth / 2.0);
  if (span <= 0 || maximum <= 0) return 0;
  const double value = std::trunc(x / span * maximum);
  return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(maximum)));
}

int64_t PreviewSeekTarget(int position, int maximum, int64_t duration) {
  // Example: position 100 of 400 on a 120 s file seeks to 30000000 µs. Position 400 or more
  // returns the exact duration.
  if (maximum <= 0 || duration <= 0 || position <= 0) return 0;
  if (position >= maximum) return duration;
  return static_cast<int64_t>(std::trunc(static_cast<double>(position) / maximum * static_cast<double>(duration)));
}

}  // namespace quenza
