// The player's arithmetic, its event ring and its packet queue.

#include "media/player/PlayerMath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/player/AudioClockState.h"
#include "media/player/PacketQueue.h"
#include "media/player/PlayerEventRing.h"

namespace quenza {
namespace {

using ::testing::ElementsAre;

TEST(PlayerRect, PlacesThePictureByItsAspect) {
  struct Case {
    double aspectProperty;
    TDisplaySize surface;
    int sarNum, sarDen, width, height;
    TDisplayRect expected;
  } cases[] = {
      {0, {640, 480}, 64, 45, 720, 576, {0, 60, 640, 360}},      // 16:9 PAL letterboxed
      {-1, {640, 480}, 64, 45, 720, 576, {0, 0, 640, 480}},      // fill the surface
      {0, {640, 480}, 0, 1, 320, 320, {80, 0, 480, 480}},        // square, no sample aspect: pillarbox
      {4.0 / 3.0, {640, 360}, 1, 1, 1280, 720, {80, 0, 480, 360}},  // forced 4:3
      {0, {101, 75}, 1, 1, 320, 240, {0, 0, 100, 75}},           // the width made even
  };
  for (const Case& c : cases) {
    const double aspect = DisplayAspect(c.aspectProperty, c.surface, c.sarNum, c.sarDen, c.width, c.height);
    const TDisplayRect r = PictureRect(c.surface, aspect);
    EXPECT_EQ(r, c.expected) << c.width << "x" << c.height << " in " << c.surface.Width << "x" << c.surface.Height
                             << ": got " << r.X << "," << r.Y << " " << r.Width << "x" << r.Height;
  }
  EXPECT_EQ(PictureRect({640, 480}, 16.0 / 9.0, 3, 4), (TDisplayRect{3, 64, 640, 360}));
  EXPECT_EQ(PictureRect({0, 0}, 1.0), TDisplayRect{});
}

TEST(PlayerRect, DisplaySizeFollowsTheScreenOrThePicture) {
  EXPECT_EQ(DisplaySizeFor(370, 240, 1280, 720), (TDisplaySize{370, 240}));
  EXPECT_EQ(DisplaySizeFor(0, 0, 721, 577), (TDisplaySize{720, 576}));
  EXPECT_EQ(DisplaySizeFor(0, 0, 0, 0), (TDisplaySize{640, 480}));
}

TEST(PlayerSubtitles, PaletteToStudioRangeYuv) {
  EXPECT_EQ(PaletteToYuva(0xffffffffu), 0xffeb8080u);  // white: 235, 128, 128
  EXPECT_EQ(PaletteToYuva(0x80000000u), 0x80108080u);  // black keeps its alpha
  EXPECT_EQ(PaletteToYuva(0xffff0000u), 0xff515af0u);  // red: 81, 90, 240
  EXPECT_EQ(PaletteToYuva(0xff00ff00u), 0xff903622u);  // green: 144, 54, 34
  EXPECT_EQ(PaletteToYuva(0xff0000ffu), 0xff29f06eu);  // blue: 41, 240, 110
}

// A 4:2:0 picture of one grey level.
struct TPicture {
  int W, H;
  std::vector<uint8_t> Y, U, V;
  TPicture(int w, int h, uint8_t luma, uint8_t chroma)
      : W(w), H(h), Y(w * h, luma), U(((w + 1) / 2) * ((h + 1) / 2), chroma), V(U.size(), chroma) {}
  TYuvPlanes Planes() {
    TYuvPlanes p;
    p.Data[0] = Y.data();
    p.Data[1] = U.data();
    p.Data[2] = V.data();
    p.Stride[0] = W;
    p.Stride[1] = p.Stride[2] = (W + 1) / 2;
    p.Width = W;
    p.Height = H;
    return p;
  }
};

TEST(PlayerSubtitles, BlendsIntoLumaAndChromaClipped) {
  TPicture pic(8, 4, 100, 128);
  // Palette: 0 transparent, 1 opaque (Y 200, U 60, V 240), 2 half (Y 200, U 60, V 240).
  const uint32_t palette[] = {0x00000000u, 0xffc83cf0u, 0x80c83cf0u};
  // A 3x2 rectangle at (5, 1): x 5..7, y 1..2; index 1 in the first column, 2 elsewhere,
  // and one more column past the picture's right edge that must be clipped.
  const uint8_t indexes[] = {1, 2, 2, 2, 1, 2, 2, 2};
  const TSubtitleBitmap rect{5, 1, 4, 2, indexes, 4, palette, 3};
  BlendSubtitle(pic.Planes(), rect);
  EXPECT_EQ(pic.Y[1 * 8 + 4], 100);  // outside
  EXPECT_EQ(pic.Y[1 * 8 + 5], 200);  // opaque
  EXPECT_EQ(pic.Y[1 * 8 + 6], (127 * 100 + 128 * 200) / 255);
  EXPECT_EQ(pic.Y[0 * 8 + 5], 100);  // above
  // Chroma (2, 0) covers x 4..5, y 0..1: only (5, 1) is inside, opaque: s = 0.
  EXPECT_EQ(pic.U[0 * 4 + 2], 60);
  EXPECT_EQ(pic.V[0 * 4 + 2], 240);
  // Chroma (3, 0) covers x 6..7, y 0..1: two half-alpha pixels inside: s = 1.
  EXPECT_EQ(pic.U[0 * 4 + 3], ((255 - 128) * 128 * 2 + 128 * 120) / (255 * 2));
  // Chroma (2, 1) covers x 4..5, y 2..3: (5, 2) opaque.
  EXPECT_EQ(pic.U[1 * 4 + 2], 60);
  // Chroma (1, 0) is left of the rectangle.
  EXPECT_EQ(pic.U[0 * 4 + 1], 128);
}

TEST(PlayerTiming, TargetTimeFollowsTheDelayAndTheMasterClock) {
  TFrameTiming t;
  t.FrameTimer = 100.0;
  // First picture: no previous delay yet.
  EXPECT_DOUBLE_EQ(NextTargetTime(t, 0.00, false, 0, 0), 100.0);
  EXPECT_DOUBLE_EQ(NextTargetTime(t, 0.04, false, 0, 0), 100.04);
  // A damaged jump of 10 s reuses the previous delay.
  EXPECT_DOUBLE_EQ(NextTargetTime(t, 10.04, false, 0, 0), 100.08);
  EXPECT_NEAR(t.FrameLastDelay, 0.04, 1e-12);
  // Video 0.2 s behind the master: shown at once; 0.2 s ahead: twice the delay.
  EXPECT_NEAR(NextTargetTime(t, 10.08, true, 5.0, 5.2), 100.08, 1e-9);
  EXPECT_NEAR(NextTargetTime(t, 10.12, true, 5.2, 5.0), 100.16, 1e-9);
  // Within the threshold, or 10 s or more apart: the plain delay.
  EXPECT_NEAR(NextTargetTime(t, 10.16, true, 5.0, 5.03), 100.20, 1e-9);
  EXPECT_NEAR(NextTargetTime(t, 10.20, true, 5.0, 25.0), 100.24, 1e-9);
}

TEST(PlayerTiming, FrameDroppingKeepsAShareOfThePictures) {
  auto kept = [](float skip, int pictures) {
    float index = 0;
    int n = 0;
    for (int i = 0; i < pictures; ++i) n += KeepDecodedPicture(skip, index);
    return n;
  };
  EXPECT_EQ(kept(1.0f, 100), 100);
  EXPECT_EQ(kept(0.95f, 100), 100);
  EXPECT_EQ(kept(2.0f, 100), 50);
  EXPECT_NEAR(kept(1.05f, 1000), 1000 / 1.05, 2);
}

TEST(PlayerTiming, TimestampChoiceCountsFaultyStamps) {
  // Reordered pictures: the dts of each picture's own packet is not increasing.
  TTimestampChooser reordered;
  EXPECT_EQ(reordered.Choose(0, 0), 0);  // no faults yet: the dts
  EXPECT_EQ(reordered.Choose(1, 3), 3);
  EXPECT_EQ(reordered.Choose(2, 1), 2);  // dts went back: the pts from now on
  EXPECT_EQ(reordered.Choose(3, 2), 3);
  // Broken pts, good dts: the dts.
  TTimestampChooser broken;
  broken.Choose(5, 0);
  EXPECT_EQ(broken.Choose(5, 1), 1);
  EXPECT_EQ(broken.Choose(5, 2), 2);
  // No dts: the pts; nothing: none.
  TTimestampChooser none;
  EXPECT_EQ(none.Choose(7, kNoTimestamp), 7);
  EXPECT_EQ(none.Choose(kNoTimestamp, kNoTimestamp), kNoTimestamp);
  TTimestampChooser forced(1);
  EXPECT_EQ(forced.Choose(4, 9), 4);
}

TEST(PlayerAudio, DriftCorrectionWaitsThenResizesWithinTenPercent) {
  TAudioDrift drift;
  drift.Reset(44100);
  EXPECT_NEAR(drift.Coefficient, std::pow(0.01, 1.0 / 20), 1e-12);
  EXPECT_NEAR(drift.Threshold, 2048.0 / 44100, 1e-12);
  const int size = 4096;  // 1024 stereo frames
  for (int i = 0; i < 20; ++i) EXPECT_EQ(AudioWantedSize(drift, size, 0.5, 44100, 4), size);
  // Audio 0.5 s ahead: longer, at most 110 %.
  EXPECT_EQ(AudioWantedSize(drift, size, 0.5, 44100, 4), 1126 * 4);
  // Behind: shorter, at least 90 %.
  for (int i = 0; i < 40; ++i) AudioWantedSize(drift, size, -0.5, 44100, 4);
  EXPECT_EQ(AudioWantedSize(drift, size, -0.5, 44100, 4), 921 * 4);
  // A small steady difference stays below the threshold.
  TAudioDrift small;
  small.Reset(44100);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(AudioWantedSize(small, size, 0.001, 44100, 4), size);
  // 10 s or more apart starts over.
  EXPECT_EQ(AudioWantedSize(drift, size, 12.0, 44100, 4), size);
  EXPECT_EQ(drift.Count, 0);
  EXPECT_EQ(drift.Cumulative, 0.0);
}

TEST(PlayerAudio, BlocksShortenOrRepeatTheirLastFrame) {
  std::vector<uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
  int size = 8;
  ResizeAudioBlock(block, size, 4, 4);
  EXPECT_EQ(size, 4);
  size = 8;
  ResizeAudioBlock(block, size, 16, 4);
  EXPECT_EQ(size, 16);
  EXPECT_THAT(block, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8));
}

// The sound callback publishes the clock, its own time, the starved flag and the kept bytes
// together; a reader mixing two callbacks would see the audio a whole buffer off.
TEST(PlayerAudio, ClockStateIsReadWhole) {
  TAudioClockState state;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 1000000; ++i)
      state.Publish({i * 0.0232, i * 0.0232 + 5.0, i % 2 == 1, i});
    done = true;
  });
  int torn = 0, reads = 0;
  while (!done) {
    const TAudioClockSample s = state.Read();
    ++reads;
    const int i = s.Buffered;
    if (i == 0) continue;  // nothing published yet
    if (s.Published != i * 0.0232 || s.CallbackTime != i * 0.0232 + 5.0 || s.Starved != (i % 2 == 1)) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  const TAudioClockSample last = state.Read();
  EXPECT_EQ(last.Buffered, 1000000);
  EXPECT_EQ(last.Published, 1000000 * 0.0232);
}

TEST(PlayerSeek, RequestsAndWindows) {
  // Limited to the duration, start time added; 0 asks for the start.
  TSeekRequest r = MakeSeekRequest(90000000, 0, 60000000, 1400000);
  EXPECT_EQ(r.Target, 61400000);
  EXPECT_EQ(r.Rel, 0);
  r = MakeSeekRequest(0, AVSEEK_FLAG_ANY, 60000000, 1400000);
  EXPECT_EQ(r.Target, 1400000);
  EXPECT_EQ(r.Rel, 1);
  EXPECT_EQ(r.Flags, AVSEEK_FLAG_ANY);
  int64_t lo, hi;
  SeekWindow(r, lo, hi);
  EXPECT_EQ(lo, 1400001);
  EXPECT_EQ(hi, INT64_MAX);
  // Bytes are used as they are.
  r = MakeSeekRequest(123456, AVSEEK_FLAG_BYTE, 60000000, 1400000);
  EXPECT_EQ(r.Target, 123456);
  EXPECT_EQ(r.Rel, 0);
  SeekWindow(r, lo, hi);
  EXPECT_EQ(lo, INT64_MIN);
  // Unknown duration: not limited.
  EXPECT_EQ(MakeSeekRequest(5000000, 0, -1, 0).Target, 5000000);
}

TEST(PlayerWaveform, LinesAndTrigger) {
  std::vector<int16_t> samples(kWaveformSamples, 0);
  // Stereo: left a square wave, right constant.
  for (int i = 0; i < kWaveformSamples / 2; ++i) {
    samples[2 * i] = (i / 16) % 2 ? 16384 : -16384;
    samples[2 * i + 1] = -32768;
  }
  const TWaveformPicture w = MakeWaveform(samples.data(), 0, 2, {64, 100});
  EXPECT_EQ(w.Channels, 2);
  EXPECT_THAT(w.BandMiddle, ElementsAre(25, 75));
  EXPECT_THAT(w.Separators, ElementsAre(50));
  EXPECT_EQ(w.Lines[0], -16384 * 22 / 32768);  // h = 50, scale 22
  EXPECT_EQ(w.Lines[16], 16384 * 22 / 32768);
  EXPECT_EQ(w.Lines[64], -22);
  // The trigger lands where the left channel crosses zero going down over 4..5 frames.
  const int start = WaveformStart(samples.data(), 2000, 2, 200);
  EXPECT_EQ(start % 2, 0);
  const int frame = start / 2;
  EXPECT_TRUE((frame + 4) / 16 % 2 != (frame + 5) / 16 % 2) << frame;
  // Rendering puts white where the lines are.
  std::vector<uint32_t> pixels(64 * 100, 7);
  RenderWaveform(w, pixels.data(), 64, 0, 1);
  EXPECT_EQ(pixels[25 * 64 + 0], 1u);
  EXPECT_EQ(pixels[14 * 64 + 0], 1u);
  EXPECT_EQ(pixels[13 * 64 + 0], 0u);
  EXPECT_EQ(pixels[50 * 64 + 30], 1u);
}

TEST(PlayerPosition, ReportsEvery10MsAndTheEnd) {
  TPositionReporter r;
  std::vector<int64_t> reported;
  for (int64_t p : {0, 5000, 10000, 10001, 15000, 1995000, 2004000, 2010000, 2030000})
    if (auto v = r.Next(p, 2000000)) reported.push_back(*v);
  EXPECT_THAT(reported, ElementsAre(0, 10001, 1995000, 2000000));
}

TEST(PlayerEventRing, SameKindReplacesAndOverflowLosesTheOldest) {
  TPlayerEventRing ring;
  ring.Add({rkPosition, psPlay, 1});
  ring.Add({rkPosition, psPlay, 2});  // replaces 1
  ring.Add({rkState, psPause, 0});
  ring.Add({rkState, psResume, 0});  // replaces psPause
  EXPECT_EQ(ring.Pending(), 2);
  TRingEntry e;
  ASSERT_TRUE(ring.Take(e));
  EXPECT_EQ(e.Position, 2);
  ASSERT_TRUE(ring.Take(e));
  EXPECT_EQ(e.State, psResume);
  EXPECT_FALSE(ring.Take(e));
  EXPECT_FALSE(ring.WaitNotEmpty(std::chrono::milliseconds(0)));
  // Alternating kinds: at most nine pending, the oldest go.
  for (int i = 0; i < 12; ++i) ring.Add({i % 2 ? rkState : rkPosition, psPlay, i});
  EXPECT_EQ(ring.Pending(), 9);
  ASSERT_TRUE(ring.Take(e));
  EXPECT_EQ(e.Position, 3);
  EXPECT_TRUE(ring.WaitNotEmpty(std::chrono::milliseconds(0)));
}

TEST(PlayerPacketQueue, MarkersSizesAndAbort) {
  TPacketQueue q;
  q.Init();
  AVPacketPtr pkt(av_packet_alloc());
  ASSERT_EQ(av_new_packet(pkt.get(), 100), 0);
  q.PutFlush();
  q.Put(pkt.get());
  q.PutEnd();
  EXPECT_EQ(q.Count(), 3);
  EXPECT_EQ(q.Size(), 100 + 3 * TPacketQueue::kEntryOverhead);
  TPacketQueue::TKind kind;
  AVPacketPtr out(av_packet_alloc());
  ASSERT_EQ(q.Get(out.get(), kind, false), 1);
  EXPECT_EQ(kind, TPacketQueue::pkFlush);
  ASSERT_EQ(q.Get(out.get(), kind, false), 1);
  EXPECT_EQ(kind, TPacketQueue::pkPacket);
  EXPECT_EQ(out->size, 100);
  ASSERT_EQ(q.Get(out.get(), kind, false), 1);
  EXPECT_EQ(kind, TPacketQueue::pkEnd);
  EXPECT_EQ(q.Get(out.get(), kind, false), 0);
  EXPECT_EQ(q.Size(), 0);
  // A blocked reader wakes on abort.
  int result = 0;
  std::thread reader([&] {
    AVPacketPtr p(av_packet_alloc());
    TPacketQueue::TKind k;
    result = q.Get(p.get(), k, true);
  });
  q.Abort();
  reader.join();
  EXPECT_EQ(result, -1);
}

}  // namespace
}  // namespace quenza
