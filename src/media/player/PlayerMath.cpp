/*
 * Arithmetic helpers that the player's threads call with their own state: picture placement,
 * BT.601 palette conversion and 4:2:0 subtitle blending, frame timing and dropping, time-stamp
 * choice, audio drift correction and block resizing, seek windows, waveform drawing and position
 * reports. TFrameTiming, TTimestampChooser, TAudioDrift and TPositionReporter carry what one call
 * leaves for the next, so each should see its calls in stream order, and their Reset methods start
 * that history over.
 */
#include "media/player/PlayerMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace quenza {

// ---- picture placement ----

double DisplayAspect(double aspectRatio, TDisplaySize surface, int sarNum, int sarDen, int width, int height) {
  // A negative ratio with an empty surface falls through to the sample-aspect path; with a 1280 x
  // 720 surface it gives 1.777.
  if (aspectRatio < 0 && !surface.Empty())
    return static_cast<double>(surface.Width) / surface.Height;
  if (aspectRatio > 0) return aspectRatio;
  // A zero or negative numerator or denominator counts as square pixels; e.g. SAR 4/3 with a 720 x
  // 576 picture gives 1.333 * 720 / 576 = 1.667.
  double sar = (sarNum > 0 && sarDen > 0) ? static_cast<double>(sarNum) / sarDen : 1.0;
  if (width <= 0 || height <= 0) return sar;
  return sar * width / height;
}

TDisplayRect PictureRect(TDisplaySize surface, double aspect, int xLeft, int yTop) {
  TDisplayRect r;
  // The !(aspect > 0) test also rejects NaN, leaving the default rectangle.
  if (surface.Empty() || !(aspect > 0)) return r;
  int height = surface.Height;
  // Worked case: surface 1920 x 1080, aspect 2.35 gives width 2538, which is too wide, so width
  // 1920, height lrint(817.02) & ~1 = 816, X 0, Y (1080 - 816) / 2 = 132.
  int width = static_cast<int>(std::lrint(height * aspect)) & ~1;
  if (width > surface.Width) {
    width = surface.Width;
    height = static_cast<int>(std::lrint(width / aspect)) & ~1;
  }
  r.X = (surface.Width - width) / 2 + xLeft;
  r.Y = (surface.Height - height) / 2 + yTop;
  r.Width = width;
  r.Height = height;
  return r;
}

TDisplaySize DisplaySizeFor(int screenWidth, int screenHeight, int pictureWidth, int pictureHeight) {
  if (screenWidth > 0 && screenHeight > 0) return {screenWidth, screenHeight};
  // Each dimension must be above 1 so that clearing the low bit cannot leave 0.
  if (pictureWidth > 1 && pictureHeight > 1) return {pictureWidth & ~1, pictureHeight & ~1};
  return {640, 480};
}

// ---- subtitles ----

namespace {
// Rounds half away from zero into 10-bit fixed point; e.g. 0.25678822 * 1024 = 262.95 becomes 263,
// and -0.14822651 * 1024 = -151.78 becomes -152.
constexpr int Fix(double c) { return static_cast<int>(c * 1024.0 + (c < 0 ? -0.5 : 0.5)); }
constexpr int kYr = Fix(0.25678822), kYg = Fix(0.5041294), kYb = Fix(0.09790588);
constexpr int kUr = Fix(-0.14822651), kUg = Fix(-0.2909892), kUb = Fix(0.4392157);
constexpr int kVr = Fix(0.4392157), kVg = Fix(-0.36779043), kVb = Fix(-0.07142525);

// Adding 512 (half of 1024) rounds the fixed-point sum before the shift back. For white (255, 255,
// 255) the Y sum is 879 * 255, which gives 219 + 16 = 235, and the U weights sum to 0, which gives
// 128.
int Channel(int sum, int offset) { return std::clamp(((sum + 512) >> 10) + offset, 0, 255); }
}  // namespace

uint32_t PaletteToYuva(uint32_t argb) {
  const int a = static_cast<int>(argb >> 24), r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
  const int y = Channel(kYr * r + kYg * g + kYb * b, 16);
  const int u = Channel(kUr * r + kUg * g + kUb * b, 128);
  const int v = Channel(kVr * r + kVg * g + kVb * b, 128);
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(u) << 8) |
         static_cast<uint32_t>(v);
}

void BlendSubtitle(const TYuvPlanes& picture, const TSubtitleBitmap& rect) {
  // Without indexes, a palette or at least one colour, nothing is drawn.
  if (!rect.Indexes || !rect.Palette || rect.Colours <= 0) return;
  const int x0 = std::max(rect.X, 0), y0 = std::max(rect.Y, 0);
  // Clips to the picture on all four sides; a rectangle lying wholly outside gives an empty range
  // and returns.
  const int x1 = std::min(rect.X + rect.Width, picture.Width), y1 = std::min(rect.Y + rect.Height, picture.Height);
  if (x0 >= x1 || y0 >= y1) return;
  auto entry = [&](int x, int y) -> uint32_t {
    const int i = rect.Indexes[static_cast<size_t>(y - rect.Y) * rect.Stride + (x - rect.X)];
    // An index at or past Colours reads as 0, i.e. alpha 0, so that pixel is left unchanged.
    return i < rect.Colours ? rect.Palette[i] : 0u;
  };
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = picture.Data[0] + static_cast<size_t>(y) * picture.Stride[0];
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = entry(x, y);
      const int a = static_cast<int>(p >> 24), luma = (p >> 16) & 0xff;
      // E.g. alpha 128, old luma 100, subtitle luma 235: (127 * 100 + 128 * 235) / 255 = 167.
      row[x] = static_cast<uint8_t>(((255 - a) * row[x] + a * luma) / 255);
    }
  }
  // Each chroma sample covers a 2 x 2 block; the range runs from the block holding y0 to the one
  // holding y1 - 1, so the first and last blocks always contain at least one clipped pixel and n
  // is between 1 and 4, never 0.
  for (int cy = y0 / 2; cy <= (y1 - 1) / 2; ++cy) {
    uint8_t* rowU = picture.Data[1] + static_cast<size_t>(cy) * picture.Stride[1];
    uint8_t* rowV = picture.Data[2] + static_cast<size_t>(cy) * picture.Stride[2];
    for (int cx = x0 / 2; cx <= (x1 - 1) / 2; ++cx) {
      int n = 0, alpha = 0, u = 0, v = 0;
      for (int y = 2 * cy; y < 2 * cy + 2; ++y)
        for (int x = 2 * cx; x < 2 * cx + 2; ++x) {
          if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
          const uint32_t p = entry(x, y);
          ++n;
          alpha += static_cast<int>(p >> 24);
          u += (p >> 8) & 0xff;
          v += p & 0xff;
        }
      alpha /= n;
      // u and v are sums over n pixels, so the old value is scaled by n as well. With n 4 and
      // every alpha 255, the result is u / 4, the plain average.
      rowU[cx] = static_cast<uint8_t>(((255 - alpha) * rowU[cx] * n + alpha * u) / (255 * n));
      rowV[cx] = static_cast<uint8_t>(((255 - alpha) * rowV[cx] * n + alpha * v) / (255 * n));
    }
  }
}

// ---- video timing ----

double NextTargetTime(TFrameTiming& timing, double pts, bool syncToMaster, double videoClock,
                      double masterClock) {
  // The first picture has no previous pts and gets -1, so it uses FrameLastDelay, which starts at
  // 0.
  double delay = timing.HasLastPts ? pts - timing.FrameLastPts : -1.0;
  // A delay outside (0, 10) seconds counts as a jump in time stamps; the previous delay is reused
  // and not overwritten.
  if (delay <= 0 || delay >= 10.0)
    delay = timing.FrameLastDelay;
  else
    timing.FrameLastDelay = delay;
  timing.FrameLastPts = pts;
  timing.HasLastPts = true;
  if (syncToMaster) {
    const double diff = videoClock - masterClock;
    // The threshold is at least 10 ms. With delay 0.04, a diff of -0.05 gives delay 0 so the
    // picture is shown at once, and a diff of +0.05 gives 0.08.
    const double threshold = std::max(0.01, delay);
    if (std::fabs(diff) < 10.0) {
      if (diff <= -threshold)
        delay = 0.0;
      else if (diff >= threshold)
        delay = 2.0 * delay;
    }
  }
  // FrameTimer accumulates, so the returned target is on whatever clock FrameTimer was last set
  // to.
  timing.FrameTimer += delay;
  return timing.FrameTimer;
}

bool KeepDecodedPicture(float skipFrames, float& skipFramesIndex) {
  // Trace with skipFrames 1.5 starting at 0: index 1 drops, 2 keeps (0.5 left), 1.5 keeps (0
  // left), so two of every three pictures are kept. With skipFrames 1 or less, every picture is
  // kept.
  skipFramesIndex += 1.0f;
  if (skipFramesIndex >= skipFrames) {
    skipFramesIndex -= std::max(1.0f, skipFrames);
    return true;
  }
  return false;
}

int64_t TTimestampChooser::Choose(int64_t pts, int64_t dts) {
  if (dts != kNoTimestamp) {
    // A time stamp that does not increase over the previous one of its kind counts as faulty;
    // absent stamps leave both the count and the last value untouched.
    if (fLastDts != kNoTimestamp && dts <= fLastDts) ++fFaultyDts;
    fLastDts = dts;
  }
  if (pts != kNoTimestamp) {
    if (fLastPts != kNoTimestamp && pts <= fLastPts) ++fFaultyPts;
    fLastPts = pts;
  }
  // In automatic mode equal fault counts choose the dts; with no dts, the pts is used in every
  // mode.
  const bool usePts = fReorder == 1 || (fReorder == -1 && fFaultyPts < fFaultyDts) || dts == kNoTimestamp;
  // If the pts is chosen but missing, the dts is returned, which may itself be kNoTimestamp.
  if (usePts && pts != kNoTimestamp) return pts;
  return dts;
}

void TTimestampChooser::Reset() {
  fFaultyPts = fFaultyDts = 0;
  fLastPts = fLastDts = kNoTimestamp;
}

// ---- audio ----

void TAudioDrift::Reset(int sampleRate) {
  Cumulative = 0.0;
  // 0.01^(1/20) is about 0.794, so a difference has 1% of its weight after 20 updates.
  Coefficient = std::exp(std::log(0.01) / 20.0);
  // 2048 samples expressed in seconds, e.g. 0.0464 s at 44100 Hz; a rate of 0 or less gives 0.
  Threshold = sampleRate > 0 ? 2048.0 / sampleRate : 0.0;
  Count = 0;
}

int AudioWantedSize(TAudioDrift& drift, int size, double diff, int sampleRate, int frameBytes) {
  if (std::fabs(diff) >= 10.0) {
    // Too far apart to be drift: start measuring again.
    drift.Count = 0;
    drift.Cumulative = 0.0;
    return size;
  }
  drift.Cumulative = diff + drift.Coefficient * drift.Cumulative;
  // The first 20 differences only fill the average and leave the size unchanged.
  if (drift.Count < 20) {
    ++drift.Count;
    return size;
  }
  // Multiplying by (1 - c) turns the geometric sum into a weighted average of the differences.
  const double average = drift.Cumulative * (1.0 - drift.Coefficient);
  if (std::fabs(average) < drift.Threshold || frameBytes <= 0) return size;
  // Trace: diff 0.01 s, rate 48000, frameBytes 4, size 4096 gives wanted 4096 + 480 * 4 = 6016.
  // There are 1024 frames, so the limits are 921 * 4 = 3684 and 1126 * 4 = 4504, and the result is
  // 4504.
  int wanted = size + static_cast<int>(std::lrint(diff * sampleRate)) * frameBytes;
  const int frames = size / frameBytes;
  // The integer division happens before multiplying by frameBytes, so both limits stay whole
  // frames, within 10% of the size.
  const int minSize = frames * 90 / 100 * frameBytes;
  const int maxSize = frames * 110 / 100 * frameBytes;
  return std::clamp(wanted, minSize, maxSize);
}

void ResizeAudioBlock(std::vector<uint8_t>& block, int& size, int wanted, int frameBytes) {
  if (wanted < size) {
    // Shrinking only changes size and leaves the bytes in place; a negative wanted gives 0.
    size = std::max(0, wanted);
    return;
  }
  // Without a whole frame to copy there is nothing to repeat, so a too-short block keeps its size.
  if (wanted == size || size < frameBytes || frameBytes <= 0) return;
  if (block.size() < static_cast<size_t>(wanted)) block.resize(wanted);
  const uint8_t* last = block.data() + size - frameBytes;
  // last is taken after the resize, which may reallocate. E.g. size 4096, frameBytes 4, wanted
  // 4106 copies frames at 4096 and 4100, then stops because 4104 + 4 > 4106, and size becomes
  // 4104.
  for (int at = size; at + frameBytes <= wanted; at += frameBytes) std::copy(last, last + frameBytes, block.data() + at);
  size = wanted / frameBytes * frameBytes;
}

// ---- seeking ----

TSeekRequest MakeSeekRequest(int64_t position, int flags, int64_t duration, int64_t startTime) {
  TSeekRequest r;
  r.Flags = flags;
  // A byte seek keeps the position as it is, with Rel 0 and no limits.
  if (flags & AVSEEK_FLAG_BYTE) {
    r.Target = position;
    return r;
  }
  r.Rel = position <= 0 ? 1 : 0;
  position = std::max<int64_t>(position, 0);
  // E.g. position 5000000 us, duration 3000000, start time 1400000 gives a target of 4400000.
  if (duration != kNoTimestamp && duration > 0) position = std::min(position, duration);
  if (startTime != kNoTimestamp) position += startTime;
  r.Target = position;
  return r;
}

void SeekWindow(const TSeekRequest& request, int64_t& minTs, int64_t& maxTs) {
  // A positive Rel bounds the window from below and a negative one from above; Rel 0 leaves both
  // ends open.
  minTs = request.Rel > 0 ? request.Target - request.Rel + 2 : INT64_MIN;
  maxTs = request.Rel < 0 ? request.Target - request.Rel - 2 : INT64_MAX;
}

// ---- waveform ----

namespace {
int Wrap(int64_t i) {
  // In C++ % keeps the sign of a negative index, so the size is added back to land in [0,
  // kWaveformSamples).
  int64_t r = i % kWaveformSamples;
  return static_cast<int>(r < 0 ? r + kWaveformSamples : r);
}
}  // namespace

int WaveformStart(const int16_t* samples, int writeIndex, int channels, int delayFrames) {
  if (channels <= 0) return Wrap(writeIndex);
  // Samples are interleaved, so going back delayFrames frames means delayFrames * channels
  // entries.
  const int start = Wrap(static_cast<int64_t>(writeIndex) - static_cast<int64_t>(delayFrames) * channels);
  int best = start;
  int bestScore = INT_MIN;
  // k steps by whole frames over 1000 samples, so more channels means fewer candidate frames.
  for (int k = 0; k < 1000; k += channels) {
    const int i = Wrap(static_cast<int64_t>(start) - k);
    const int a = samples[i];
    const int b = samples[Wrap(i + 4 * channels)];
    const int c = samples[Wrap(i + 5 * channels)];
    const int d = samples[Wrap(i + 9 * channels)];
    // A candidate needs a sign change between the samples 4 and 5 frames later; the largest fall a
    // - d wins. Because the comparison is strict, ties keep the candidate nearest to start, and
    // without any candidate start itself is returned.
    if ((b < 0) != (c < 0) && a - d > bestScore) {
      bestScore = a - d;
      best = i;
    }
  }
  return best;
}

TWaveformPicture MakeWaveform(const int16_t* samples, int start, int channels, TDisplaySize surface) {
  TWaveformPicture w;
  w.Size = surface;
  if (surface.Empty() || channels <= 0) return w;
  w.Channels = channels;
  const int h = surface.Height / channels;
  // A full-scale sample reaches 45% of the band; e.g. h 200 gives scale 90, so the sample 16384
  // draws at 45.
  const int scale = h * 9 / 20;
  w.Lines.resize(static_cast<size_t>(channels) * surface.Width);
  for (int c = 0; c < channels; ++c) {
    w.BandMiddle.push_back(c * h + h / 2);
    // Channel c's first sample is the c-th entry of the start frame; stepping by channels then
    // walks that channel frame by frame.
    int i = Wrap(static_cast<int64_t>(start) + c);
    for (int x = 0; x < surface.Width; ++x) {
      w.Lines[static_cast<size_t>(c) * surface.Width + x] = samples[i] * scale / 32768;
      i = Wrap(static_cast<int64_t>(i) + channels);
    }
  }
  // There are channels - 1 separators, one at the top of each band after the first.
  for (int c = 1; c < channels; ++c) w.Separators.push_back(c * h);
  return w;
}

// ---- position reports ----

std::optional<int64_t> TPositionReporter::Next(int64_t position, int64_t duration) {
  if (duration > 0 && position >= duration) {
    position = duration;
    // Reaching the duration forgets a last report that was not the duration itself, so the end is
    // always reported even when it is within 10 ms; e.g. last 1995000, measured 2003000, duration
    // 2000000 reports 2000000.
    if (fHasLast && fLast != duration) fHasLast = false;
  }
  // E.g. after 1000000, 1005000 is skipped and 1010001 is reported; a repeat of the duration is
  // skipped, since the difference is 0.
  if (fHasLast && std::llabs(position - fLast) <= 10000) return std::nullopt;
  fHasLast = true;
  fLast = position;
  return position;
}

}  // namespace quenza
