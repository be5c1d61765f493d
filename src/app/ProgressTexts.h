#pragma once
// Texts of the progress window, shared with the main window's progress handler.

#include <cstdint>
#include <string>

#include "media/FFmpegVCL.h"

namespace quenza {

// Whole seconds of a time in microseconds followed by " Second" ("12 Second").
std::string SecondsText(int64_t microseconds);
// Bytes div 1000 followed by " kb".
std::string KilobytesText(int64_t bytes);
// "[" task number "/" task count "]" for a task index counted from 0.
std::string TaskCounterText(int taskIndex, int taskCount);
// A path shorter than 51 characters as it is; a longer one as its first 44 characters,
// "..", and its extension with the point. Characters are UTF-8 code points, so a name
// is never cut inside one.
std::string ShortenSourcePath(const std::string& path);
// current x 100 div total, kept within 0..100; 0 while the total is unknown (0 or less).
int ProgressPercent(int64_t current, int64_t total);

// Everything the progress window shows for one progress report.
struct TProgressTexts {
  std::string Time;     // lblTime
  std::string Length;   // lblLength
  std::string Size;     // lblSize
  std::string Counter;  // lblProgress
  std::string Output;   // lblOutput
  int Percent = 0;      // progbarFile and the list row's "Progress" text
};
TProgressTexts MakeProgressTexts(const TProgressInfo& info, int taskCount, const std::string& sourcePath);

}  // namespace quenza
