/*
 * Formats the progress window's labels from one TProgressInfo report. MakeProgressTexts combines
 * the small formatters, taking the percentage from elapsed against total duration.
 */
#include "app/ProgressTexts.h"

#include "app/PathText.h"

namespace quenza {

// Integer division truncates, so 12,999,999 us gives "12 Second".
std::string SecondsText(int64_t microseconds) { return std::to_string(microseconds / 1000000) + " Second"; }

// Divides by 1000, not 1024, so 1,500 bytes gives "1 kb".
std::string KilobytesText(int64_t bytes) { return std::to_string(bytes / 1000) + " kb"; }

std::string TaskCounterText(int taskIndex, int taskCount) {
  // Index 0 of 3 tasks gives "[1/3]".
  return "[" + std::to_string(taskIndex + 1) + "/" + std::to_string(taskCount) + "]";
}

std::string ShortenSourcePath(const std::string& path) { return ShortenedPath(path, 51, 44); }

int ProgressPercent(int64_t current, int64_t total) {
  if (total <= 0 || current <= 0) return 0;
  if (current >= total) return 100;
  // The product is taken in 128 bits so that current*100 cannot overflow int64; 30 of 120 gives
  // 25.
  return static_cast<int>(static_cast<__int128>(current) * 100 / total);
}

TProgressTexts MakeProgressTexts(const TProgressInfo& info, int taskCount, const std::string& sourcePath) {
  TProgressTexts t;
  t.Time = SecondsText(info.CurrentDuration);
  t.Length = SecondsText(info.TotalDuration);
  t.Size = KilobytesText(info.CurrentSize);
  t.Counter = TaskCounterText(info.TaskIndex, taskCount);
  t.Output = ShortenSourcePath(sourcePath);
  t.Percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
  return t;
}

}  // namespace quenza
