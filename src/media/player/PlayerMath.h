#pragma once
// The player's arithmetic, free of threads and libraries: picture rectangle, palette
// conversion and subtitle blending, frame timing, frame dropping, time-stamp choice,
// audio drift correction, seek windows, the waveform and the position rules.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "media/player/PlayerDisplay.h"

namespace quenza {

inline constexpr int64_t kNoTimestamp = std::numeric_limits<int64_t>::min();

// ---- picture placement ----

// Display aspect ratio: aspectRatio < 0 fills the surface (surface width / height, when
// known); > 0 is used as is; otherwise the picture's sample aspect ratio (1 when not
// positive) x width / height.
double DisplayAspect(double aspectRatio, TDisplaySize surface, int sarNum, int sarDen, int width, int height);

// The picture rectangle: full height, width from the aspect with the lowest bit
// cleared; when too wide, full width and height from the aspect; centred; plus the
// offsets.
TDisplayRect PictureRect(TDisplaySize surface, double aspect, int xLeft = 0, int yTop = 0);

// Size of the surface to open: the screen size when both are positive, else the
// picture's size with each dimension rounded down to even, else 640 x 480.
TDisplaySize DisplaySizeFor(int screenWidth, int screenHeight, int pictureWidth, int pictureHeight);

// ---- subtitles ----

// A palette entry 0xAARRGGBB to 0xAAYYUUVV with the BT.601 studio-range coefficients
// in 10-bit fixed point.
uint32_t PaletteToYuva(uint32_t argb);

// One bitmap subtitle rectangle: palette indexes and a palette of YUVA entries.
struct TSubtitleBitmap {
  int X = 0, Y = 0, Width = 0, Height = 0;
  const uint8_t* Indexes = nullptr;
  int Stride = 0;
  const uint32_t* Palette = nullptr;  // 0xAAYYUUVV
  int Colours = 0;
};

// Planes of a 4:2:0 picture to blend into.
struct TYuvPlanes {
  uint8_t* Data[3] = {nullptr, nullptr, nullptr};
  int Stride[3] = {0, 0, 0};
  int Width = 0, Height = 0;
};

// Blends a rectangle, clipped to the picture: per pixel into luma, and into each chroma
// sample from the sum of the 2 or 4 pixels it covers with their average alpha:
// value = ((255 - alpha) * old * 2^s + alpha * new) / (255 * 2^s).
void BlendSubtitle(const TYuvPlanes& picture, const TSubtitleBitmap& rect);

// ---- video timing ----

struct TFrameTiming {
  double FrameTimer = 0.0;      // when the last queued picture is due, seconds
  double FrameLastPts = 0.0;
  bool HasLastPts = false;
  double FrameLastDelay = 0.0;
};

// The target time of a picture with time stamp pts: the delay since the previous
// picture (the previous delay when it is not in (0, 10) seconds), made 0 when the video
// is behind the master clock by the threshold or more and doubled when ahead (only when
// syncing and the difference is below 10 s), added to the frame timer.
double NextTargetTime(TFrameTiming& timing, double pts, bool syncToMaster, double videoClock,
                      double masterClock);

// Frame dropping before display: the picture is kept when the index reaches skipFrames
// (which then drops by max(1, skipFrames)).
bool KeepDecodedPicture(float skipFrames, float& skipFramesIndex);

// Presentation or decoding time stamp of a decoded picture, counting the faulty (not
// increasing) ones: the reordered pts when reordering is forced, or automatic and the
// pts were less often faulty than the dts, or there is no dts; else the dts; else none.
class TTimestampChooser {
 public:
  // reorder: 1 forced, 0 never, -1 automatic.
  explicit TTimestampChooser(int reorder = -1) : fReorder(reorder) {}
  int64_t Choose(int64_t pts, int64_t dts);
  void Reset();

 private:
  int fReorder;
  int fFaultyPts = 0, fFaultyDts = 0;
  int64_t fLastPts = kNoTimestamp, fLastDts = kNoTimestamp;
};

// ---- audio ----

// Audio drift correction state: cumulative difference, coefficient exp(ln(0.01) / 20),
// threshold 2048 / rate seconds, count.
struct TAudioDrift {
  double Cumulative = 0.0;
  double Coefficient = 0.0;
  double Threshold = 0.0;
  int Count = 0;
  void Reset(int sampleRate);
};

// The block size wanted after drift correction for a block of size bytes (frames of
// frameBytes), diff = audio clock - master clock.
int AudioWantedSize(TAudioDrift& drift, int size, double diff, int sampleRate, int frameBytes);

// Shortens the block to wanted bytes or lengthens it by repeating its last frame.
void ResizeAudioBlock(std::vector<uint8_t>& block, int& size, int wanted, int frameBytes);

// ---- seeking ----

struct TSeekRequest {
  int64_t Target = 0;
  int64_t Rel = 0;
  int Flags = 0;  // AVSEEK_FLAG_*
};

// A seek request for a position in microseconds (or bytes with the byte flag): limited
// to the duration when known, plus the start time when known, rel 1 for a position of 0
// or less.
TSeekRequest MakeSeekRequest(int64_t position, int flags, int64_t duration, int64_t startTime);
// The window of the ranged seek.
void SeekWindow(const TSeekRequest& request, int64_t& minTs, int64_t& maxTs);

// ---- waveform ----

inline constexpr int kWaveformSamples = 131072;

// Start index of the waveform in the circular sample array (kWaveformSamples entries):
// delayFrames sample frames behind the write index, moved to the best trigger point of
// the 1000 samples before it.
int WaveformStart(const int16_t* samples, int writeIndex, int channels, int delayFrames);
// The waveform picture of surface size from the circular array at start.
TWaveformPicture MakeWaveform(const int16_t* samples, int start, int channels, TDisplaySize surface);

// ---- position reports ----

// Decides which positions are reported: not closer than 10 ms to the last one reported,
// the duration once it is reached.
class TPositionReporter {
 public:
  // The position to report, if any, for a measured position (microseconds from the
  // start); duration <= 0 when unknown.
  std::optional<int64_t> Next(int64_t position, int64_t duration);
  void Reset() { fHasLast = false; }

 private:
  bool fHasLast = false;
  int64_t fLast = 0;
};

}  // namespace quenza
