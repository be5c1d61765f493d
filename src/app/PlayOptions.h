#pragma once
// Command line and output lines of quenza-play.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/player/PlayerTypes.h"

namespace quenza {

struct TPlayOptions {
  std::string File;
  bool Headless = false;
  bool Json = false;
  double Seek = -1.0;      // seconds; < 0: none
  double PauseAt = -1.0;   // seconds; < 0: none
  int Steps = 0;
  int Volume = 128;        // 0 .. 128
  bool Mute = false;
  std::string Snapshot;    // BMP file written when playback ends
  bool Help = false;
};

// Parses the arguments after the program name; nullopt with error set on a usage error.
std::optional<TPlayOptions> ParsePlayOptions(const std::vector<std::string>& args, std::string& error);
std::string PlayUsage();

// One JSON object per line.
std::string JsonOpenLine(int64_t durationUs, int width, int height);
std::string JsonPositionLine(int64_t ptsUs);
std::string JsonStateLine(TPlayState state);
std::string JsonErrorLine(const std::string& message);
std::string JsonSummaryLine(const TPlayStatistics& stats, double wallSeconds);

}  // namespace quenza
