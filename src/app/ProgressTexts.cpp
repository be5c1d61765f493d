#include "app/ProgressTexts.h"

#include <algorithm>
#include <cmath>

#include "app/Rounding.h"

namespace quenza {

namespace {

// Byte offset just after the first n code points of UTF-8 text (the whole text when it
// has fewer).
size_t CodePointPrefix(const std::string& text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

size_t CodePointCount(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Extension with its point, from the last point of the last path component.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

int RoundHalfToEven(double x) { return static_cast<int>(RoundHalfEven(x)); }

}  // namespace

std::string SecondsText(int64_t microseconds) { return std::to_string(microseconds / 1000000) + " Second"; }

std::string KilobytesText(int64_t bytes) { return std::to_string(bytes / 1000) + " kb"; }

std::string TaskCounterText(int taskIndex, int taskCount) {
  return "[" + std::to_string(taskIndex + 1) + "/" + std::to_string(taskCount) + "]";
}

std::string ShortenSourcePath(const std::string& path) {
  if (CodePointCount(path) < 51) return path;
  return path.substr(0, CodePointPrefix(path, 44)) + ".." + Extension(path);
}

int ProgressPercent(int64_t current, int64_t total) {
  if (total <= 0 || current <= 0) return 0;
  if (current >= total) return 100;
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

TFittedRect FitPictureInto(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
  const double a = static_cast<double>(pictureWidth) / boxWidth;
  const double b = static_cast<double>(pictureHeight) / boxHeight;
  if (a >= b) {
    const int margin = RoundHalfToEven((boxHeight - pictureHeight / a) / 2);
    return {0, margin, boxWidth, boxHeight - 2 * margin};
  }
  const int margin = RoundHalfToEven((boxWidth - pictureWidth / b) / 2);
  return {margin, 0, boxWidth - 2 * margin, boxHeight};
}

}  // namespace quenza
