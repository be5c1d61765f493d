// Conversions of sources of many kinds: containers, codecs, rates, channel layouts and
// start offsets, into outputs whose muxers ask more of their streams than most.

#include <cmath>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "TranscodeFixture.h"

namespace quenza::test {
namespace {

using SourceKinds = TranscodeTest;

struct InputCloser {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};

// Timestamps and durations of the packets of the first stream of a type.
struct PacketTimes {
  std::vector<int64_t> pts;
  std::vector<int> size;
};
PacketTimes ReadPacketTimes(const std::string& path, AVMediaType type) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open " + path);
  std::unique_ptr<AVFormatContext, InputCloser> ic(raw);
  if (avformat_find_stream_info(ic.get(), nullptr) < 0) throw std::runtime_error("no stream info in " + path);
  const int index = av_find_best_stream(ic.get(), type, -1, -1, nullptr, 0);
  if (index < 0) throw std::runtime_error("no such stream in " + path);
  PacketTimes times;
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ic.get(), pkt) >= 0) {
    if (pkt->stream_index == index) {
      times.pts.push_back(pkt->pts);
      times.size.push_back(pkt->size);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return times;
}

// Mean level of the first channel in tenths of a second.
std::vector<double> TenthLevels(const std::string& path) {
  std::vector<double> power, count;
  int64_t position = 0;
  int rate = 0;
  ForEachDecodedFrame(path, AVMEDIA_TYPE_AUDIO, 0, [&](const AVFrame* f) {
    rate = f->sample_rate;
    const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
    const int step = f->format == AV_SAMPLE_FMT_S16 ? f->ch_layout.nb_channels : 1;
    for (int i = 0; i < f->nb_samples; ++i, ++position) {
      const size_t slot = static_cast<size_t>(position * 10 / rate);
      if (slot >= power.size()) {
        power.resize(slot + 1, 0.0);
        count.resize(slot + 1, 0.0);
      }
      const double v = s[i * step] / 32768.0;
      power[slot] += v * v;
      count[slot] += 1;
    }
  });
  for (size_t i = 0; i < power.size(); ++i) power[i] = std::sqrt(power[i] / std::max(1.0, count[i]));
  return power;
}

// DV carries a fixed share of sound in every video frame: the muxer refuses the run when
// the sound falls behind, even by a few samples, and when it starts late.
TEST_F(SourceKinds, DigitalVideoFromManySources) {
  struct Source {
    const char* name;
    MediaSpec spec;
  };
  auto spec = [](const char* container, const char* vcodec, const char* acodec, AVRational rate, int sampleRate,
                 int channels, double audioDelay) {
    MediaSpec s = TranscodeTest::Clip(container, vcodec, acodec, 3.0);
    s.frameRate = rate;
    s.sampleRate = sampleRate;
    s.channels = channels;
    s.audioStartDelay = audioDelay;
    return s;
  };
  const Source sources[] = {
      {"mp3 in avi, 25 fps", spec("avi", "mpeg4", "libmp3lame", {25, 1}, 44100, 2, 0)},
      {"aac in avi, 25 fps", spec("avi", "mpeg4", "aac", {25, 1}, 44100, 2, 0)},
      {"ac-3 in mkv, 29.97 fps", spec("matroska", "mpeg4", "ac3", {30000, 1001}, 48000, 2, 0)},
      {"mono 22 kHz pcm, 23.976 fps", spec("avi", "mpeg4", "pcm_s16le", {24000, 1001}, 22050, 1, 0)},
      {"aac half a second late", spec("mp4", "libx264", "aac", {25, 1}, 44100, 2, 0.5)},
  };
  for (const Source& src : sources) {
    const std::string input = MakeMedia(src.spec);
    for (const char* target : {"pal-dv", "ntsc-dv"}) {
      const std::string what = std::string(src.name) + " to " + target;
      const std::string out = OutPath(std::string(target) + "-" + std::to_string(&src - sources) + ".dv");
      ASSERT_EQ(Convert({{input, {}}}, {{"target", target}}, out), "") << what;
      const MediaInfo info = ReadMediaInfo(out);
      const StreamInfo* v = info.Find(AVMEDIA_TYPE_VIDEO);
      ASSERT_NE(v, nullptr) << what;
      EXPECT_EQ(v->height, target[0] == 'p' ? 576 : 480) << what;
      const double fps = target[0] == 'p' ? 25.0 : 30000.0 / 1001.0;
      EXPECT_NEAR(static_cast<double>(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO)), 3.0 * fps, 2.0) << what;
      const AudioStats audio = MeasureAudio(out);
      EXPECT_EQ(audio.sampleRate, 48000) << what;
      EXPECT_NEAR(static_cast<double>(audio.samples) / 48000.0, 3.0, 0.1) << what;
      const std::vector<double> level = TenthLevels(out);
      ASSERT_GE(level.size(), 25u) << what;
      if (src.spec.audioStartDelay > 0) {
        for (size_t slot : {0u, 1u, 3u}) EXPECT_LT(level[slot], 0.001) << what << ": silence before the sound, " << slot;
      }
      for (size_t slot : {8u, 15u, 22u}) EXPECT_NEAR(level[slot], kToneRms, kToneRms * 0.2) << what << ", " << slot;
    }
  }
}

// Audio timestamps follow the sample count: rounded container timestamps (milliseconds
// in Matroska) and the resampler's delay make no gaps or overlaps between packets.
TEST_F(SourceKinds, AudioPacketsFollowEachOther) {
  const std::string input = MakeMedia(Clip("matroska", "", "libmp3lame", 3.0));
  const std::string out = OutPath("continuous.nut");  // timestamps in samples
  ASSERT_EQ(Convert({{input, {}}}, {{"acodec", "pcm_s16le"}, {"ar", "48000"}}, out), "");
  const PacketTimes times = ReadPacketTimes(out, AVMEDIA_TYPE_AUDIO);
  ASSERT_GT(times.pts.size(), 50u);
  int64_t before = 0;  // samples in the packets so far (16-bit stereo)
  int off = 0;
  for (size_t k = 0; k < times.pts.size(); ++k) {
    if (times.pts[k] != before) ++off;
    before += times.size[k] / 4;
  }
  EXPECT_EQ(off, 0) << "packets whose time is not the count of the samples before them";
  EXPECT_NEAR(static_cast<double>(before) / 48000.0, 3.0, 0.05);
}

}  // namespace
}  // namespace quenza::test
