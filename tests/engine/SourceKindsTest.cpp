// Conversions of sources of many kinds: containers, codecs, rates, channel layouts and
// start offsets, into outputs whose muxers ask more of their streams than most.

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
// the sound falls behind, even by a few samples, starts late or ends early.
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
      {"picture half a second late", spec("matroska", "libx264", "aac", {25, 1}, 44100, 2, -0.5)},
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
      // The picture starts at 0 (its first frame repeated) and ends where the source's does.
      const double seconds = 3.0 + std::max(0.0, -src.spec.audioStartDelay);
      EXPECT_NEAR(static_cast<double>(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO)), seconds * fps, 2.0) << what;
      const AudioStats audio = MeasureAudio(out);
      EXPECT_EQ(audio.sampleRate, 48000) << what;
      EXPECT_NEAR(static_cast<double>(audio.samples) / 48000.0, seconds, 0.1) << what;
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

// MP3 takes pictures only as cover art: a video source gives a sound-only file unless
// the options ask for a picture (then its first frame), and cover art is carried over.
TEST_F(SourceKinds, CoverArtOnlyContainers) {
  const std::string video = MakeMedia(Clip("mp4", "libx264", "aac", 2.0));
  struct Case {
    const char* name;
    std::string input;
    Options options;
    const char* cover;  // codec of the cover picture; "" = none
  };
  const std::string withCover = OutPath("with cover.mp3");
  const Case cases[] = {
      {"video source, no options", video, {}, ""},
      {"a picture asked for", video, {{"vcodec", "mjpeg"}}, "mjpeg"},
      {"cover art carried over", withCover, {}, "png"},
      {"cover art copied", withCover, {{"vcodec", "copy"}}, "mjpeg"},
      {"video left out", withCover, {{"vn", "1"}}, ""},
  };
  for (const Case& c : cases) {
    const std::string out = c.input == video && *c.cover ? withCover : OutPath(std::string(c.name) + ".mp3");
    ASSERT_EQ(Convert({{c.input, {}}}, c.options, out), "") << c.name;
    const MediaInfo info = ReadMediaInfo(out);
    ASSERT_NE(info.Find(AVMEDIA_TYPE_AUDIO), nullptr) << c.name;
    EXPECT_EQ(info.Find(AVMEDIA_TYPE_AUDIO)->codecName, "mp3") << c.name;
    EXPECT_NEAR(static_cast<double>(CountDecodedSamples(out)) / 44100, 2.0, 0.1) << c.name;
    if (!*c.cover) {
      EXPECT_EQ(info.Count(AVMEDIA_TYPE_VIDEO), 0) << c.name;
      continue;
    }
    const StreamInfo* v = info.Find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->codecName, c.cover) << c.name;
    EXPECT_EQ(ReadFrameCounters(out), std::vector<int>{0}) << c.name << ": one picture, the first frame";
  }
  // Into files that take video, cover art is an ordinary video stream showing the
  // picture from the start: its stream's rate (the time base's, 90000) is no frame rate
  // for the encoder, and MP4 takes no moving-picture video as cover art.
  for (const char* file : {"cover.avi", "cover.mkv", "cover.mp4"}) {
    const std::string out = OutPath(file);
    ASSERT_EQ(Convert({{withCover, {}}}, {}, out), "") << file;
    EXPECT_NEAR(static_cast<double>(CountDecodedSamples(out)) / 44100, 2.0, 0.1) << file;
    const std::vector<int> pictures = ReadFrameCounters(out);
    ASSERT_FALSE(pictures.empty()) << file;
    EXPECT_EQ(pictures.front(), 0) << file;
    EXPECT_EQ(std::count(pictures.begin(), pictures.end(), 0), static_cast<long>(pictures.size())) << file;
  }
}

// The luma of the first picture of a file, as decoded (display matrix not applied).
struct Luma {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Luma FirstLuma(const std::string& path) {
  Luma l;
  ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, 0, [&](const AVFrame* f) {
    if (!l.pixels.empty()) return;
    l.width = f->width;
    l.height = f->height;
    for (int y = 0; y < f->height; ++y)
      l.pixels.insert(l.pixels.end(), f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0],
                      f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0] + f->width);
  });
  return l;
}

std::vector<uint8_t> DisplayMatrixOf(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open " + path);
  std::unique_ptr<AVFormatContext, InputCloser> ic(raw);
  if (avformat_find_stream_info(ic.get(), nullptr) < 0) throw std::runtime_error("no stream info in " + path);
  const int index = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  size_t size = 0;
  const uint8_t* m = index < 0 ? nullptr : av_stream_get_side_data(ic->streams[index], AV_PKT_DATA_DISPLAYMATRIX, &size);
  return m ? std::vector<uint8_t>(m, m + size) : std::vector<uint8_t>();
}

// Phone videos carry a display matrix: the picture is turned upright before anything
// else sees it (the frame hook, crop, scaling, the filter chain), as the ffmpeg command
// does; a copied stream keeps its matrix.
TEST_F(SourceKinds, DisplayMatrixTurnsThePictureUpright) {
  for (int rotation : {0, 90, 180, 270}) {
    for (bool flip : {false, true}) {
      if (!rotation && !flip) continue;
      MediaSpec spec = Clip("mp4", "libx264", "", 0.4);
      spec.displayRotation = rotation;
      spec.displayFlip = flip;
      const std::string input = MakeMedia(spec);
      const std::string what = std::to_string(rotation) + (flip ? " mirrored" : "");
      const std::string out = OutPath("upright" + std::to_string(rotation) + (flip ? "f" : "") + ".mkv");
      TCustomFFmpeg engine;
      int hookWidth = 0, hookHeight = 0;
      engine.OnCustomHook = [&](TCustomFFmpeg*, TBitmap* bmp, bool*, bool* update, int64_t, int) {
        hookWidth = bmp->Width();
        hookHeight = bmp->Height();
        *update = false;
      };
      ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "libx264"}, {"qp", "0"}}, out), "") << what;
      const bool turned = rotation == 90 || rotation == 270;
      EXPECT_EQ(engine.Settings().frame_width, turned ? 240 : 320) << what << ": the size as displayed";
      engine.Transcode();
      engine.ReleaseFiles(false);
      EXPECT_EQ(hookWidth, turned ? 240 : 320) << what << ": the hook sees the upright picture";
      EXPECT_EQ(hookHeight, turned ? 320 : 240) << what;
      EXPECT_TRUE(DisplayMatrixOf(out).empty()) << what << ": the written picture is upright";
      // Displayed: turned clockwise by the rotation, then mirrored left to right.
      const Luma src = FirstLuma(input), dst = FirstLuma(out);
      ASSERT_EQ(dst.width, turned ? src.height : src.width) << what;
      ASSERT_EQ(dst.height, turned ? src.width : src.height) << what;
      int wrong = 0;
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
          int u = x, v = y;
          if (rotation == 90) u = src.height - 1 - y, v = x;
          if (rotation == 180) u = src.width - 1 - x, v = src.height - 1 - y;
          if (rotation == 270) u = y, v = src.width - 1 - x;
          if (flip) u = dst.width - 1 - u;
          wrong += std::abs(dst.At(u, v) - src.At(x, y)) > 2;
        }
      EXPECT_EQ(wrong, 0) << what;
      // The ffmpeg command shows the same picture.
      const std::string reference = OutPath("ffmpeg-upright" + std::to_string(rotation) + (flip ? "f" : "") + ".mkv");
      const std::string command =
          "ffmpeg -nostdin -v error -y -i '" + input + "' -frames:v 1 -c:v ffv1 -pix_fmt yuv420p '" + reference + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << what;
      const Luma shown = FirstLuma(reference);
      ASSERT_EQ(shown.width, dst.width) << what;
      ASSERT_EQ(shown.height, dst.height) << what;
      int differ = 0;
      for (int v = 0; v < dst.height; ++v)
        for (int u = 0; u < dst.width; ++u) differ += std::abs(dst.At(u, v) - shown.At(u, v)) > 2;
      EXPECT_EQ(differ, 0) << what << ": as the ffmpeg command shows it";
    }
  }
  // A copied stream keeps its matrix (players turn it).
  MediaSpec spec = Clip("mp4", "libx264", "", 0.4);
  spec.displayRotation = 90;
  const std::string input = MakeMedia(spec);
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "copy"}}, OutPath("copied.mp4")), "");
  EXPECT_EQ(DisplayMatrixOf(OutPath("copied.mp4")), DisplayMatrixOf(input));
  EXPECT_FALSE(DisplayMatrixOf(input).empty());
}

}  // namespace
}  // namespace quenza::test
