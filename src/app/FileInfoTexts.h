#pragma once
// The texts of the video information window (TfrmFileInfo): the shortened source name,
// the duration, and the video and audio boxes, read from two probes of the same file.

#include <cstdint>
#include <string>

#include "media/AVProbe.h"

namespace quenza {

struct TFileInfoTexts {
  std::string SourceName;
  std::string FileLength;
  std::string Format;
  // The first video stream.
  std::string Resolution;
  std::string BitRate;
  std::string FrameRate;
  std::string TotalFrame;
  // The first audio stream.
  std::string AudioFormat;
  std::string SampleRate;
  std::string Channel;
  std::string AudioBitRate;
};

// The path when it is shorter than 46 characters; otherwise its first 40 characters,
// "..", its extension (with the point) and two blanks. Characters are counted in the
// UTF-8 text.
std::string ShortSourceName(const std::string& path);

// Microseconds as whole seconds, a point and the milliseconds in three digits, then
// " Second" (5025000 gives "5.025 Second"); "N/A" for an unknown (negative) duration.
std::string DurationSecondsText(int64_t microseconds);

// The codec of audio stream `streamIndex` as the probe's report names it: on that
// stream's line, the text between "Audio: " and the next comma (for "Stream #1, 1/44100:
// Audio: mp2, 44100 Hz, ..." it is "mp2"). Empty when the report has no such line.
std::string AudioFormatFromReport(const std::string& report, int streamIndex);

// The frame rate num/den as a number with at most three decimals ("25", "29.97",
// "23.976"); empty when it is not known.
std::string FrameRateText(int num, int den);

// The number of frames: the container's count, else the stream's duration (the file's
// when the stream has none) times the frame rate, rounded; empty when not known.
std::string TotalFramesText(const TVideoStreamInfo& video, int64_t fileDurationUs);

// The window's texts for sourceFile: `counts` (the window's own probe) gives the stream
// counts and first stream indexes, `values` (the probe of the task opened on the file)
// the values. A file without a video stream leaves every text empty.
TFileInfoTexts ReadFileInfoTexts(TCustomAVProbe& counts, TCustomAVProbe& values, const std::string& sourceFile);

}  // namespace quenza
