/*
 * Generates synthetic media files from a MediaSpec and reads them back for tests. MakeMedia builds
 * a cache name from readable spec parts plus a hash of a full canonical key, and reuses a
 * non-empty file of that name. Otherwise WriteMedia runs a Writer into a temporary file and
 * renames it into place. The Writer opens encoders for video, each audio track and subtitles, then
 * interleaves their output by time. Pictures carry a frame counter in their top band and each
 * audio channel carries a tone; ReadFrameCounter, MeasureAudio and the counting functions decode a
 * chosen stream with DecodeAll to check them.
 */
#include "support/TestMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>

#ifndef QUENZA_TEST_MEDIA_DIR
#error "QUENZA_TEST_MEDIA_DIR must be defined by the build"
#endif

namespace quenza::test {
namespace {

// Raise when the picture, the sound or the file layout changes: old cache entries then
// stop matching.
constexpr int kGeneratorVersion = 3;

// ---- owning pointers ----

struct CodecContextDeleter {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct InputDeleter {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct OutputDeleter {
  void operator()(AVFormatContext* p) const {
    // Run closes and nulls pb after the trailer, so this branch only closes a file left open when
    // an exception unwinds the Writer.
    if (p->pb && !(p->oformat->flags & AVFMT_NOFILE)) avio_closep(&p->pb);
    avformat_free_context(p);
  }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

// An AVSubtitle on the stack, freed with avsubtitle_free.
struct SubtitleHolder {
  // Zero-initialized, so freeing a holder that was never filled, or was filled only partly before
  // Fail threw, releases only what was allocated.
  AVSubtitle sub{};
  SubtitleHolder() = default;
  SubtitleHolder(const SubtitleHolder&) = delete;
  SubtitleHolder& operator=(const SubtitleHolder&) = delete;
  ~SubtitleHolder() { avsubtitle_free(&sub); }
};

// ---- errors ----

std::string AvError(int err) {
  // The buffer is zeroed, so the returned string stays terminated even if av_strerror writes
  // nothing.
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// Every failure in this file surfaces as std::runtime_error with this prefix; FileName catches the
// one thrown by DefaultExtension.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("test media: " + what); }

// Only negative results count as errors, so positive returns such as the byte count from
// avcodec_encode_subtitle pass through.
void Check(int ret, const std::string& what) {
  if (ret < 0) Fail(what + ": " + AvError(ret));
}

FramePtr AllocFrame() {
  FramePtr f(av_frame_alloc());
  if (!f) Fail("out of memory (frame)");
  return f;
}

PacketPtr AllocPacket() {
  PacketPtr p(av_packet_alloc());
  if (!p) Fail("out of memory (packet)");
  return p;
}

// ---- what an encoder supports (avcodec_get_supported_config from FFmpeg 7.1 on) ----

std::vector<AVPixelFormat> SupportedPixelFormats(const AVCodec* c) {
  // From libavcodec 61.13.100 the supported list comes from avcodec_get_supported_config; older
  // builds read the codec's terminated array. An empty vector means the codec lists nothing, and
  // callers then accept any value.
  std::vector<AVPixelFormat> v;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
  const void* cfg = nullptr;
  int n = 0;
  if (avcodec_get_supported_config(nullptr, c, AV_CODEC_CONFIG_PIX_FORMAT, 0, &cfg, &n) >= 0 && cfg) {
    auto p = static_cast<const AVPixelFormat*>(cfg);
    v.assign(p, p + n);
  }
#else
  // Older arrays end with a sentinel: AV_PIX_FMT_NONE here, AV_SAMPLE_FMT_NONE for sample formats,
  // 0 for rates, and a layout with 0 channels.
  if (c->pix_fmts)
    for (const AVPixelFormat* p = c->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) v.push_back(*p);
#endif
  return v;
}

std::vector<AVSampleFormat> SupportedSampleFormats(const AVCodec* c) {
  std::vector<AVSampleFormat> v;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
  const void* cfg = nullptr;
  int n = 0;
  if (avcodec_get_supported_config(nullptr, c, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &cfg, &n) >= 0 && cfg) {
    auto p = static_cast<const AVSampleFormat*>(cfg);
    v.assign(p, p + n);
  }
#else
  if (c->sample_fmts)
    for (const AVSampleFormat* p = c->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p) v.push_back(*p);
#endif
  return v;
}

std::vector<int> SupportedSampleRates(const AVCodec* c) {
  std::vector<int> v;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
  const void* cfg = nullptr;
  int n = 0;
  if (avcodec_get_supported_config(nullptr, c, AV_CODEC_CONFIG_SAMPLE_RATE, 0, &cfg, &n) >= 0 && cfg) {
    auto p = static_cast<const int*>(cfg);
    v.assign(p, p + n);
  }
#else
  if (c->supported_samplerates)
    for (const int* p = c->supported_samplerates; *p != 0; ++p) v.push_back(*p);
#endif
  return v;
}

// Pointers into the codec's own table (empty: any layout).
std::vector<const AVChannelLayout*> SupportedLayouts(const AVCodec* c) {
  std::vector<const AVChannelLayout*> v;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
  const void* cfg = nullptr;
  int n = 0;
  if (avcodec_get_supported_config(nullptr, c, AV_CODEC_CONFIG_CHANNEL_LAYOUT, 0, &cfg, &n) >= 0 && cfg) {
    auto p = static_cast<const AVChannelLayout*>(cfg);
    // The pointers stay valid as long as the codec's static table does; no layout is copied here.
    for (int i = 0; i < n; ++i) v.push_back(p + i);
  }
#else
  if (c->ch_layouts)
    for (const AVChannelLayout* p = c->ch_layouts; p->nb_channels != 0; ++p) v.push_back(p);
#endif
  return v;
}

// Unnamed formats become "?", so error messages never build from a null pointer.
std::string PixFmtName(AVPixelFormat f) {
  const char* n = av_get_pix_fmt_name(f);
  return n ? n : "?";
}

std::string SampleFmtName(AVSampleFormat f) {
  const char* n = av_get_sample_fmt_name(f);
  return n ? n : "?";
}

// ---- picture ----

// The counter bit shown in cell `cell` (0..15) for frame number n.
int CounterCell(int n, int cell) {
  // Cell 0 is always 1 and cell 15 always 0, framing the value. Cells 1..14 carry bits 13..0 of n,
  // most significant first. For n = 5, cell 14 shows 1, cell 13 shows 0 and cell 12 shows 1.
  if (cell == 0) return 1;
  if (cell == 15) return 0;
  return (n >> (14 - cell)) & 1;
}

struct Rgb {
  uint8_t r, g, b;
};

// Eight colours for the bar band, picked by the shifted x scaled to eighths (xs * 8 / w).
constexpr Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// Draws rows first, first + step, ... of the pattern for frame n at time t (seconds) into
// an RGB24 picture.
void DrawRows(uint8_t* data, int stride, int w, int h, int n, double t, int first, int step) {
  // Motion is kPatternSpeed pixels per second at width 320, scaled to the real width. At w = 640
  // the pattern moves twice as many pixels, so it covers the same fraction of the picture.
  const int64_t offset = std::llround(t * kPatternSpeed * w / 320.0);
  // C++ % keeps the sign, so adding w brings negative offsets into [0, w): offset -5 at w 320
  // gives 315.
  const int64_t wrapped = ((offset % w) + w) % w;
  // At w = 640 this is 16, so stripes switch every 16 pixels; the floor of 1 keeps narrow pictures
  // from dividing by zero.
  const int64_t half = std::max(1, w / 40);  // half a stripe period
  // Frame numbers are taken modulo kCounterModulo and kept non-negative before the bits are drawn.
  const int counter = ((n % kCounterModulo) + kCounterModulo) % kCounterModulo;
  for (int y = first; y < h; y += step) {
    uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
    // Bands are compared in twelfths of the height without dividing. At h = 240, rows 0..19 show
    // the counter and 20..39 its inverse. Rows 40..139 show bars, 140..199 stripes, and 200..239 a
    // gradient.
    const int64_t y12 = int64_t{y} * 12;
    for (int x = 0; x < w; ++x) {
      Rgb c;
      const int64_t xs = (x + wrapped) % w;
      if (y12 < 2 * int64_t{h}) {
        // The counter uses unshifted x, so its 16 cells stay still while the rest moves; at w =
        // 320 each cell is 20 pixels wide.
        int bit = CounterCell(counter, static_cast<int>(int64_t{x} * 16 / w));
        // The second twelfth inverts each bit, which lets ReadFrameCounter read a bit from the
        // sign of the brightness difference rather than a fixed level.
        if (y12 >= h) bit = 1 - bit;
        const uint8_t v = bit ? 255 : 0;
        c = {v, v, v};
      } else if (y12 < 7 * int64_t{h}) {
        c = kBars[xs * 8 / w];
      } else if (y12 < 10 * int64_t{h}) {
        const uint8_t v = ((x + offset) / half) % 2 ? 255 : 0;
        c = {v, v, v};
      } else {
        // The gray ramp runs from 0 at xs = 0 to 255 at xs = w - 1; the w > 1 test avoids dividing
        // by zero.
        const auto v = static_cast<uint8_t>(w > 1 ? xs * 255 / (w - 1) : 0);
        c = {v, v, v};
      }
      row[3 * x] = c.r;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.b;
    }
  }
}

// Newer FFmpeg keeps interlacing in frame flags, older builds in separate fields; the macro test
// picks whichever this build has.
void SetInterlacedFlags(AVFrame* f) {
#ifdef AV_FRAME_FLAG_INTERLACED
  f->flags |= AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST;
#else
  f->interlaced_frame = 1;
  f->top_field_first = 1;
#endif
}

// Makes frames of the pattern in the encoder's pixel format.
class PictureMaker {
 public:
  // Holds one RGB24 canvas, one frame in the encoder's format and one converter, all reused for
  // every frame.
  PictureMaker(int w, int h, AVPixelFormat fmt, AVRational rate, bool interlaced)
      : w_(w), h_(h), fmt_(fmt), rate_(rate), interlaced_(interlaced) {
    rgb_ = AllocFrame();
    rgb_->format = AV_PIX_FMT_RGB24;
    rgb_->width = w;
    rgb_->height = h;
    Check(av_frame_get_buffer(rgb_.get(), 0), "allocating a picture");
    out_ = AllocFrame();
    out_->format = fmt;
    out_->width = w;
    out_->height = h;
    Check(av_frame_get_buffer(out_.get(), 0), "allocating a picture");
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
    if (!d) Fail("unknown pixel format");
    // Convert each field on its own where the field has whole chroma lines.
    fieldWise_ = interlaced && !(d->flags & AV_PIX_FMT_FLAG_PAL) &&
                 h % (2 << d->log2_chroma_h) == 0;
    // A field is converted on its own only when its height holds whole chroma lines; for yuv420p h
    // must be a multiple of 4. So h = 480 goes field by field, while h = 482 is converted whole,
    // and paletted formats always are. sh is the row count swscale sees per call.
    const int sh = fieldWise_ ? h / 2 : h;
    sws_.reset(sws_getContext(w, sh, AV_PIX_FMT_RGB24, w, sh, fmt, SWS_BILINEAR | SWS_ACCURATE_RND,
                              nullptr, nullptr, nullptr));
    if (!sws_) Fail("swscale cannot convert rgb24 to " + PixFmtName(fmt));
  }

  // Frame n (pts not set). The returned frame stays owned by the maker.
  AVFrame* Make(int64_t n) {
    // Frame time in seconds: at 30000/1001 fps, frame 30 is at 1.001 s.
    const double t = static_cast<double>(n) * rate_.den / rate_.num;
    const int counter = static_cast<int>(n % kCounterModulo);
    // For interlaced output, even rows (the top field) are drawn at the frame time and odd rows
    // half a frame later. At 25 fps the bottom field shows the scene 20 ms on, matching the
    // top-field-first flags set below.
    if (interlaced_) {
      const double t2 = t + 0.5 * rate_.den / rate_.num;
      DrawRows(rgb_->data[0], rgb_->linesize[0], w_, h_, counter, t, 0, 2);
      DrawRows(rgb_->data[0], rgb_->linesize[0], w_, h_, counter, t2, 1, 2);
    } else {
      DrawRows(rgb_->data[0], rgb_->linesize[0], w_, h_, counter, t, 0, 1);
    }
    // The encoder may still hold a reference to the previous out_ buffer; making it writable gives
    // a fresh buffer then, so earlier frames are not overwritten.
    Check(av_frame_make_writable(out_.get()), "making a picture writable");
    if (fieldWise_) {
      const int planes = av_pix_fmt_count_planes(fmt_);
      for (int field = 0; field < 2; ++field) {
        // Each field starts at row `field` with doubled strides, so swscale sees an h/2-row
        // picture and chroma of one field never mixes with the other.
        const uint8_t* src[1] = {rgb_->data[0] + field * rgb_->linesize[0]};
        const int srcStride[1] = {2 * rgb_->linesize[0]};
        uint8_t* dst[4] = {};
        int dstStride[4] = {};
        // dst has room for 4 planes, the most any pixel format has.
        for (int p = 0; p < planes && p < 4; ++p) {
          dst[p] = out_->data[p] + field * out_->linesize[p];
          dstStride[p] = 2 * out_->linesize[p];
        }
        // sws_scale returns the output height written; zero or less means the conversion failed.
        if (sws_scale(sws_.get(), src, srcStride, 0, h_ / 2, dst, dstStride) <= 0)
          Fail("swscale failed converting to " + PixFmtName(fmt_));
      }
    } else {
      if (sws_scale(sws_.get(), rgb_->data, rgb_->linesize, 0, h_, out_->data, out_->linesize) <= 0)
        Fail("swscale failed converting to " + PixFmtName(fmt_));
    }
    if (interlaced_) SetInterlacedFlags(out_.get());
    // The frame is replaced by the next Make, so it must reach the encoder before the maker is
    // called again, as Run does.
    return out_.get();
  }

 private:
  int w_, h_;
  AVPixelFormat fmt_;
  AVRational rate_;
  bool interlaced_;
  bool fieldWise_ = false;
  FramePtr rgb_, out_;
  SwsPtr sws_;
};

// ---- samples ----

bool IsLfe(AVChannel id) { return id == AV_CHAN_LOW_FREQUENCY || id == AV_CHAN_LOW_FREQUENCY_2; }

// Writes v (nominally -1..1) as sample i of channel ch. Planar formats index their own plane;
// packed ones interleave channels, so packed stereo sample 10 of channel 1 sits at index 21.
// Switching on the packed format lets planar and packed variants share each case.
void StoreSample(AVFrame* f, int ch, int i, double v) {
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const int nch = f->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(fmt);
  uint8_t* base = planar ? f->extended_data[ch] : f->extended_data[0];
  const int idx = planar ? i : i * nch + ch;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: {
      // U8 is biased around 128: 0 becomes 128, 1 becomes 255, -1 becomes 1.
      const auto s = static_cast<uint8_t>(std::lround(128.0 + v * 127.0));
      base[idx] = s;
      break;
    }
    case AV_SAMPLE_FMT_S16: {
      const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
      std::memcpy(base + 2 * idx, &s, 2);
      break;
    }
    case AV_SAMPLE_FMT_S32: {
      const auto s = static_cast<int32_t>(std::llround(v * 2147483647.0));
      std::memcpy(base + 4 * idx, &s, 4);
      break;
    }
    case AV_SAMPLE_FMT_S64: {
      const auto s = static_cast<int64_t>(std::llround(v * 9.2e18));
      std::memcpy(base + 8 * static_cast<ptrdiff_t>(idx), &s, 8);
      break;
    }
    case AV_SAMPLE_FMT_FLT: {
      const auto s = static_cast<float>(v);
      std::memcpy(base + 4 * idx, &s, 4);
      break;
    }
    case AV_SAMPLE_FMT_DBL:
      std::memcpy(base + 8 * static_cast<ptrdiff_t>(idx), &v, 8);
      break;
    default:
      Fail("unsupported sample format " + SampleFmtName(fmt));
  }
}

// Inverse of StoreSample, dividing integers by a power of two so the most negative code maps to
// exactly -1. The S16 code -32768 reads as -1.0. A stored 0.5 becomes lround(16383.5) = 16384 and
// reads back as 0.5.
double LoadSample(const AVFrame* f, int ch, int i) {
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const int nch = f->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(fmt);
  const uint8_t* base = planar ? f->extended_data[ch] : f->extended_data[0];
  const ptrdiff_t idx = planar ? i : static_cast<ptrdiff_t>(i) * nch + ch;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      return (base[idx] - 128.0) / 128.0;
    case AV_SAMPLE_FMT_S16: {
      int16_t s;
      std::memcpy(&s, base + 2 * idx, 2);
      return s / 32768.0;
    }
    case AV_SAMPLE_FMT_S32: {
      int32_t s;
      std::memcpy(&s, base + 4 * idx, 4);
      return s / 2147483648.0;
    }
    case AV_SAMPLE_FMT_S64: {
      int64_t s;
      std::memcpy(&s, base + 8 * idx, 8);
      return static_cast<double>(s) / 9223372036854775808.0;
    }
    case AV_SAMPLE_FMT_FLT: {
      float s;
      std::memcpy(&s, base + 4 * idx, 4);
      return s;
    }
    case AV_SAMPLE_FMT_DBL: {
      double s;
      std::memcpy(&s, base + 8 * idx, 8);
      return s;
    }
    // Fail never returns, so this path needs no value.
    default:
      Fail("unsupported sample format " + SampleFmtName(fmt));
  }
}

// ---- writing ----

const char kAssHeader[] =
    "[Script Info]\r\n"
    "; Script generated by Quenza test support\r\n"
    "ScriptType: v4.00+\r\n"
    "PlayResX: 384\r\n"
    "PlayResY: 288\r\n"
    "ScaledBorderAndShadow: yes\r\n"
    "\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\r\n"
    "\r\n"
    "[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

// Subtitle events start every kSubtitleInterval seconds from startTime and each lasts
// kSubtitleShown, so they never overlap. With duration 1.2 the events start at 0, 0.5 and 1.0, and
// the last is cut to end at 1.2 instead of 1.4.
constexpr double kSubtitleInterval = 0.5;
constexpr double kSubtitleShown = 0.4;

bool IsNamed(const AVCodec* c, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(c->name, n) == 0) return true;
  return false;
}

// Looks the encoder up by name and then checks its media type, so naming an audio encoder as the
// video codec fails with a message instead of later.
const AVCodec* FindEncoder(const std::string& name, AVMediaType type, const char* kind) {
  const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
  if (!c) Fail("unknown " + std::string(kind) + " encoder \"" + name + "\"");
  if (c->type != type) Fail("\"" + name + "\" is not a " + kind + " encoder");
  return c;
}

// One encoder and the stream it writes.
struct Output {
  CodecContextPtr ctx;
  AVStream* st = nullptr;
};

class Writer {
 public:
  // Order matters. Validate runs before anything is allocated, and streams are added as video,
  // audio tracks, subtitles, which fixes their indices. The file is opened before the header is
  // written, since the header goes into it.
  Writer(const MediaSpec& spec, const std::string& tmpPath) : spec_(spec) {
    Validate();
    AVFormatContext* oc = nullptr;
    // The muxer is chosen by name, so the temporary file's ".tmp-" suffix has no effect on the
    // format.
    int ret = avformat_alloc_output_context2(&oc, nullptr, spec.container.c_str(), tmpPath.c_str());
    if (ret < 0 || !oc) Fail("unknown container \"" + spec.container + "\"");
    oc_.reset(oc);
    if (!spec.videoCodec.empty()) OpenVideo();
    // One encoder per track, all with the same settings; audioTracks counts only when an audio
    // codec is given.
    for (int t = 0; t < (spec.audioCodec.empty() ? 0 : spec.audioTracks); ++t) OpenAudio();
    if (!spec.subtitleCodec.empty()) OpenSubtitles();
    if (!(oc_->oformat->flags & AVFMT_NOFILE))
      Check(avio_open(&oc_->pb, tmpPath.c_str(), AVIO_FLAG_WRITE), "cannot create " + tmpPath);
    ret = avformat_write_header(oc_.get(), nullptr);
    if (ret < 0) {
      std::string why = "the muxer \"" + spec.container + "\" refused the streams (" + Describe() + ")";
      for (auto* o : AllOutputs())
        if (avformat_query_codec(oc_->oformat, o->ctx->codec_id, FF_COMPLIANCE_NORMAL) == 0)
          why += "; it does not take " + std::string(o->ctx->codec->name);
      // ret is negative here, so Check always throws. avformat_query_codec returns 0 only when the
      // muxer knows it cannot store a codec, so only such codecs are named.
      Check(ret, why);
    }
    // One packet is shared by all outputs; every path unreferences it after writing.
    pkt_ = AllocPacket();
  }

  void Run() {
    const double fps = av_q2d(spec_.frameRate);
    // A positive audioStartDelay delays the audio and a negative one the video; both then shift by
    // startTime. Delay -0.2 with start 1.0 puts video at 1.2 s and audio at 1.0 s.
    const double videoStart = std::max(0.0, -spec_.audioStartDelay) + spec_.startTime;
    const double audioStart = std::max(0.0, spec_.audioStartDelay) + spec_.startTime;
    // At least one frame and one sample: 0.01 s at 25 fps rounds to 0 frames and becomes 1.
    const int64_t frames = std::max<int64_t>(1, std::llround(spec_.duration * fps));
    const int64_t videoStartPts = std::llround(videoStart * fps);
    const int64_t totalSamples = std::max<int64_t>(1, std::llround(spec_.duration * spec_.sampleRate));
    const int64_t audioStartPts = std::llround(audioStart * spec_.sampleRate);
    int64_t subtitleEvents = 0;
    // One event per started half second; the epsilon keeps 1.0 s at 2 events instead of 3 when the
    // division lands just above 2. 1.2 s gives 3.
    if (subtitle_.ctx) subtitleEvents = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(spec_.duration / kSubtitleInterval - 1e-9)));

    std::unique_ptr<PictureMaker> pictures;
    if (video_.ctx)
      pictures = std::make_unique<PictureMaker>(spec_.width, spec_.height, video_.ctx->pix_fmt,
                                                spec_.frameRate, spec_.interlaced);
    int64_t frame = 0, sample = 0, event = 0;
    const double inf = 1e300;
    // Each pass emits whatever is due earliest, with ties going to video, then audio. A finished
    // stream reports inf, and the loop stops when all three do, so packets reach the interleaver
    // nearly in time order.
    for (;;) {
      const double tv = video_.ctx && frame < frames ? videoStart + FrameTime(frame, fps) : inf;
      const double ta = !audio_.empty() && sample < totalSamples
                            ? audioStart + static_cast<double>(sample) / spec_.sampleRate
                            : inf;
      const double ts = event < subtitleEvents ? spec_.startTime + event * kSubtitleInterval : inf;
      if (tv == inf && ta == inf && ts == inf) break;
      if (tv <= ta && tv <= ts) {
        AVFrame* f = pictures->Make(frame);
        // With a variable frame rate the pts is the frame time in milliseconds; otherwise it
        // counts frames in the 1/fps time base from the start offset.
        f->pts = spec_.variableFrameRate ? std::llround((videoStart + FrameTime(frame, fps)) * kVfrTicks)
                                         : videoStartPts + frame;
        Encode(video_, f);
        ++frame;
      } else if (ta <= ts) {
        // EncodeAudio returns how many samples it covered, which may run past totalSamples on the
        // last frame.
        sample += EncodeAudio(sample, totalSamples, audioStartPts);
      } else {
        EncodeSubtitle(event);
        ++event;
      }
    }
    // Null frames flush the video and audio encoders; subtitles are encoded one by one and need no
    // flush.
    if (video_.ctx) Encode(video_, nullptr);
    for (auto& a : audio_) Encode(a, nullptr);
    // pb is closed here so a failing close is reported; the deleter then finds pb null.
    Check(av_write_trailer(oc_.get()), "writing the trailer");
    if (oc_->pb && !(oc_->oformat->flags & AVFMT_NOFILE))
      Check(avio_closep(&oc_->pb), "closing the file");
  }

 private:
  // Time of frame n from the first: regular, or alternating half and one and a half
  // frame durations.
  double FrameTime(int64_t n, double fps) const {
    // With a variable frame rate, frames come in pairs half a frame apart. At 10 fps they fall at
    // 0, 0.05, 0.2, 0.25 and 0.4 s, so gaps alternate 0.05 and 0.15 s and average 0.1.
    if (!spec_.variableFrameRate) return n / fps;
    return (n / 2) * 2.0 / fps + (n % 2) * 0.5 / fps;
  }
  // Millisecond ticks for variable-frame-rate timestamps, which FrameTime values are rounded to.
  static constexpr int kVfrTicks = 1000;

  void Validate() const {
    if (spec_.videoCodec.empty() && spec_.audioCodec.empty() && spec_.subtitleCodec.empty())
      Fail("nothing to write: no video, audio or subtitle codec given");
    if (!(spec_.duration > 0.0) || spec_.duration > 24 * 3600.0) Fail("bad duration");
    if (!spec_.videoCodec.empty()) {
      // The minimum 16x12 gives ReadFrameCounter one pixel per counter cell and per twelfth of the
      // height.
      if (spec_.width < 16 || spec_.height < 12 || spec_.width > 8192 || spec_.height > 8192)
        Fail("bad picture size " + std::to_string(spec_.width) + "x" + std::to_string(spec_.height) +
             " (16x12 .. 8192x8192)");
      if (spec_.frameRate.num <= 0 || spec_.frameRate.den <= 0) Fail("bad frame rate");
      if (spec_.displayRotation < 0 || spec_.displayRotation >= 360)
        Fail("bad display rotation " + std::to_string(spec_.displayRotation) + " (0 .. 359)");
    }
    if (!spec_.audioCodec.empty()) {
      if (spec_.sampleRate <= 0 || spec_.sampleRate > 768000) Fail("bad sample rate");
      if (spec_.channels < 1 || spec_.channels > 16) Fail("bad channel count");
      if (spec_.audioTracks < 1 || spec_.audioTracks > 16) Fail("bad audio track count");
    }
  }

  // Joins the non-empty codec names with ", " for error messages.
  std::string Describe() const {
    std::string s;
    auto add = [&](const std::string& v) {
      if (v.empty()) return;
      if (!s.empty()) s += ", ";
      s += v;
    };
    add(spec_.videoCodec);
    add(spec_.audioCodec);
    add(spec_.subtitleCodec);
    return s;
  }

  // The pointers point into members and into audio_, so they stay valid only while audio_ is not
  // resized.
  std::vector<Output*> AllOutputs() {
    std::vector<Output*> v;
    if (video_.ctx) v.push_back(&video_);
    for (auto& a : audio_) v.push_back(&a);
    if (subtitle_.ctx) v.push_back(&subtitle_);
    return v;
  }

  CodecContextPtr NewContext(const AVCodec* c) {
    CodecContextPtr ctx(avcodec_alloc_context3(c));
    if (!ctx) Fail("out of memory (codec context)");
    // Containers that want codec headers in the file header need this flag before avcodec_open2,
    // or the encoder puts them in the stream instead.
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx->thread_count = 1;
    return ctx;
  }

  // Opens the encoder (consuming opts) and adds its stream.
  void Open(Output& out, const AVCodec* c, AVDictionary* opts, const std::string& what) {
    // avcodec_open2 may leave unused entries in opts; freeing right after releases both used and
    // leftover entries, even when opening failed.
    const int ret = avcodec_open2(out.ctx.get(), c, &opts);
    av_dict_free(&opts);
    Check(ret, "cannot open the " + what + " encoder \"" + c->name + "\"");
    out.st = avformat_new_stream(oc_.get(), nullptr);
    if (!out.st) Fail("out of memory (stream)");
    // The stream's time base is only a request; the muxer may change it when the header is
    // written, which is why Write rescales every packet.
    out.st->time_base = out.ctx->time_base;
    // Parameters are copied after opening so the extradata produced by the encoder reaches the
    // stream.
    Check(avcodec_parameters_from_context(out.st->codecpar, out.ctx.get()), "stream parameters");
  }

  void OpenVideo() {
    const AVCodec* c = FindEncoder(spec_.videoCodec, AVMEDIA_TYPE_VIDEO, "video");
    video_.ctx = NewContext(c);
    AVCodecContext* ctx = video_.ctx.get();
    const auto fmts = SupportedPixelFormats(c);
    AVPixelFormat fmt = spec_.pixelFormat;
    if (fmt == AV_PIX_FMT_NONE) {
      // With no pixel format given, the encoder's first listed format is used, or yuv420p when it
      // lists none. A given format is rejected only when the encoder does list formats and this
      // one is absent.
      fmt = fmts.empty() ? AV_PIX_FMT_YUV420P : fmts.front();
    } else if (!fmts.empty() && std::find(fmts.begin(), fmts.end(), fmt) == fmts.end()) {
      Fail("the encoder \"" + spec_.videoCodec + "\" does not take pixel format " + PixFmtName(fmt));
    }
    ctx->pix_fmt = fmt;
    ctx->width = spec_.width;
    ctx->height = spec_.height;
    ctx->sample_aspect_ratio = spec_.sampleAspect;
    // Without a variable frame rate the time base is the inverse frame rate: 30000/1001 fps gives
    // 1001/30000, so a pts counts frames.
    ctx->time_base = spec_.variableFrameRate ? AVRational{1, kVfrTicks} : av_inv_q(spec_.frameRate);
    ctx->framerate = spec_.frameRate;
    // Zero or negative values leave the encoder's own defaults.
    if (spec_.gopSize > 0) ctx->gop_size = spec_.gopSize;
    if (spec_.videoBitRate > 0) ctx->bit_rate = spec_.videoBitRate;
    if (spec_.interlaced) {
      ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
      // Top field coded and shown first, matching PictureMaker drawing even rows at the earlier
      // time.
      ctx->field_order = AV_FIELD_TT;
    }
    // Fast settings for the encoders that have slow defaults.
    std::vector<std::pair<const char*, const char*>> settings;
    if (IsNamed(c, {"libx264", "libx264rgb", "libx265"})) settings.emplace_back("preset", "ultrafast");
    if (IsNamed(c, {"libx265"})) settings.emplace_back("x265-params", "log-level=error");
    if (IsNamed(c, {"libvpx", "libvpx-vp9"})) {
      settings.emplace_back("deadline", "realtime");
      settings.emplace_back("cpu-used", "8");
    }
    // If adding an entry fails, the partial dictionary is freed before Check throws, because Open,
    // which would free it, is never reached.
    AVDictionary* opts = nullptr;
    for (const auto& [key, value] : settings) {
      const int ret = av_dict_set(&opts, key, value, 0);
      if (ret < 0) av_dict_free(&opts);
      Check(ret, "encoder options");
    }
    Open(video_, c, opts, "video");
    // The frame rate and aspect ratio are also set on the stream for muxers that read them from
    // there.
    video_.st->avg_frame_rate = spec_.frameRate;
    video_.st->r_frame_rate = spec_.frameRate;
    video_.st->sample_aspect_ratio = ctx->sample_aspect_ratio;
    if (spec_.displayRotation != 0 || spec_.displayFlip) {
      // A 3x3 matrix of 32-bit values is added only when a rotation or flip is asked for, so plain
      // files carry no matrix; the flip is applied after the rotation and is horizontal.
      uint8_t* side = av_stream_new_side_data(video_.st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
      if (!side) Fail("out of memory (display matrix)");
      auto* matrix = reinterpret_cast<int32_t*>(side);
      av_display_rotation_set(matrix, spec_.displayRotation);  // clockwise
      if (spec_.displayFlip) av_display_matrix_flip(matrix, 1, 0);
    }
  }

  void OpenAudio() {
    const AVCodec* c = FindEncoder(spec_.audioCodec, AVMEDIA_TYPE_AUDIO, "audio");
    Output out;
    out.ctx = NewContext(c);
    AVCodecContext* ctx = out.ctx.get();
    const auto fmts = SupportedSampleFormats(c);
    AVSampleFormat fmt = spec_.sampleFormat;
    if (fmt == AV_SAMPLE_FMT_NONE) {
      // Same rule as pixel formats: the encoder's first listed format, or S16 when it lists none;
      // a given format must appear in a non-empty list.
      fmt = fmts.empty() ? AV_SAMPLE_FMT_S16 : fmts.front();
    } else if (!fmts.empty() && std::find(fmts.begin(), fmts.end(), fmt) == fmts.end()) {
      Fail("the encoder \"" + spec_.audioCodec + "\" does not take sample format " + SampleFmtName(fmt));
    }
    const auto rates = SupportedSampleRates(c);
    // The sample rate is never changed to suit the encoder; if it lists rates and this one is
    // missing, generation fails.
    if (!rates.empty() && std::find(rates.begin(), rates.end(), spec_.sampleRate) == rates.end())
      Fail("the encoder \"" + spec_.audioCodec + "\" does not take sample rate " +
           std::to_string(spec_.sampleRate));
    ctx->sample_fmt = fmt;
    ctx->sample_rate = spec_.sampleRate;
    ctx->time_base = {1, spec_.sampleRate};
    if (spec_.audioBitRate > 0) ctx->bit_rate = spec_.audioBitRate;
    AVChannelLayout layout{};
    // Starts from FFmpeg's default layout for the channel count.
    av_channel_layout_default(&layout, spec_.channels);
    const auto layouts = SupportedLayouts(c);
    if (!layouts.empty()) {
      const AVChannelLayout* pick = nullptr;
      // When the encoder lists layouts, an exact match with the default is preferred. Otherwise
      // the first listed layout with the same channel count is used; if there is none, generation
      // fails.
      for (auto* l : layouts)
        if (av_channel_layout_compare(l, &layout) == 0) pick = l;
      if (!pick)
        for (auto* l : layouts)
          if (!pick && l->nb_channels == spec_.channels) pick = l;
      if (!pick)
        Fail("the encoder \"" + spec_.audioCodec + "\" does not take " + std::to_string(spec_.channels) +
             " channels");
      // The old layout is released before the copy overwrites it.
      av_channel_layout_uninit(&layout);
      Check(av_channel_layout_copy(&layout, pick), "channel layout");
    }
    // The local copy is released before Check can throw, so nothing leaks either way.
    const int ret = av_channel_layout_copy(&ctx->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    Check(ret, "channel layout");
    Open(out, c, nullptr, "audio");
    // Encoders that take any frame size, or report none, get 1024 samples per frame; others use
    // their fixed frame_size. Only those fixed-size encoders without the small-last-frame
    // capability must also get a full last frame.
    const bool variable = (c->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || ctx->frame_size <= 0;
    // These members are shared by all tracks; each track uses the same codec and settings, so the
    // values agree.
    frameSize_ = variable ? 1024 : ctx->frame_size;
    smallLast_ = variable || (c->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    // The move keeps out.st valid, since it is a plain pointer into the format context.
    audio_.push_back(std::move(out));
  }

  void OpenSubtitles() {
    std::string name = spec_.subtitleCodec;
    const AVCodec* c = FindEncoder(name, AVMEDIA_TYPE_SUBTITLE, "subtitle");
    subtitle_.ctx = NewContext(c);
    AVCodecContext* ctx = subtitle_.ctx.get();
    // Subtitle times are in milliseconds, matching the packets EncodeSubtitle builds.
    ctx->time_base = {1, 1000};
    ctx->width = spec_.width;
    ctx->height = spec_.height;
    // The size excludes the array's terminating null. The buffer gets one extra zero byte, so the
    // header stays terminated, and the codec context frees it with itself.
    const int size = static_cast<int>(sizeof kAssHeader - 1);
    ctx->subtitle_header = static_cast<uint8_t*>(av_mallocz(size + 1));
    if (!ctx->subtitle_header) Fail("out of memory (subtitle header)");
    std::memcpy(ctx->subtitle_header, kAssHeader, size);
    ctx->subtitle_header_size = size;
    Open(subtitle_, c, nullptr, "subtitle");
  }

  void Encode(Output& out, const AVFrame* f) {
    // A null frame asks the encoder to flush; AVERROR_EOF on that request only means it was
    // already flushed.
    int ret = avcodec_send_frame(out.ctx.get(), f);
    if (ret == AVERROR_EOF && !f) return;
    Check(ret, std::string("encoding with ") + out.ctx->codec->name);
    for (;;) {
      ret = avcodec_receive_packet(out.ctx.get(), pkt_.get());
      // EAGAIN means the encoder wants more input, EOF that a flush is complete; either way every
      // ready packet has been written.
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
      Check(ret, std::string("encoding with ") + out.ctx->codec->name);
      Write(out);
    }
  }

  void Write(Output& out) {
    // Packets come out in the codec's time base and are rescaled to the stream's, which the muxer
    // may have changed.
    av_packet_rescale_ts(pkt_.get(), out.ctx->time_base, out.st->time_base);
    pkt_->stream_index = out.st->index;
    const int ret = av_interleaved_write_frame(oc_.get(), pkt_.get());
    // Unreferencing even on failure leaves the shared packet blank before Check throws.
    av_packet_unref(pkt_.get());
    Check(ret, "writing a packet to " + spec_.container);
  }

  // Encodes one audio frame into every track; returns the samples it covered.
  int64_t EncodeAudio(int64_t first, int64_t total, int64_t startPts) {
    // A frame is frameSize_ samples, or the remainder when a short last frame is allowed. With
    // 1024 per frame and 48000 samples, 46 full frames cover 47104 and the last has 896. Without
    // small last frames it stays 1024 and runs past the end.
    int n = frameSize_;
    if (smallLast_) n = static_cast<int>(std::min<int64_t>(n, total - first));
    const AVCodecContext* c0 = audio_.front().ctx.get();
    for (size_t t = 0; t < audio_.size(); ++t) {
      AVCodecContext* ctx = audio_[t].ctx.get();
      FramePtr f = AllocFrame();
      f->format = ctx->sample_fmt;
      f->sample_rate = ctx->sample_rate;
      f->nb_samples = n;
      Check(av_channel_layout_copy(&f->ch_layout, &ctx->ch_layout), "channel layout");
      Check(av_frame_get_buffer(f.get(), 0), "allocating audio");
      const int nch = ctx->ch_layout.nb_channels;
      for (int ch = 0; ch < nch; ++ch) {
        const AVChannel id = av_channel_layout_channel_from_index(&ctx->ch_layout, static_cast<unsigned>(ch));
        // Passing 1 channel gives ToneFrequency a mono layout with no LFE, so only this call's own
        // LFE test picks the low tone. Other channels get 440 * (ch + 1) + 110 * t; track 1
        // channel 1 gets 990 Hz.
        const double freq = IsLfe(id) ? 50.0 + 10.0 * static_cast<double>(t)
                                      : ToneFrequency(static_cast<int>(t), ch, 1);
        // Radians per sample, using the first track's rate; every track has the same rate.
        const double w = 2.0 * std::numbers::pi * freq / c0->sample_rate;
        for (int i = 0; i < n; ++i) {
          // The phase is reduced per sample index modulo the rate to keep precision.
          const int64_t k = first + i;
          // k counts samples from the start of the track, so the sine continues without a jump
          // across frame boundaries.
          StoreSample(f.get(), ch, i, kToneAmplitude * std::sin(w * static_cast<double>(k)));
        }
      }
      // The pts is in the 1/sampleRate time base, offset by the audio start.
      f->pts = startPts + first;
      Encode(audio_[t], f.get());
    }
    // Returns n even when it runs past total, which ends the audio branch of Run's loop.
    return n;
  }

  void EncodeSubtitle(int64_t event) {
    // Each event starts on its half-second slot and ends 0.4 s later, or at the end of the media
    // if that is sooner.
    const double start = spec_.startTime + event * kSubtitleInterval;
    const double end = std::min(start + kSubtitleShown, spec_.startTime + spec_.duration);
    SubtitleHolder h;
    AVSubtitle& sub = h.sub;
    // Format 1 is text. DVD and DVB subtitles are bitmaps, so the next branch switches to format 0
    // with one paletted rectangle.
    sub.format = 1;
    sub.start_display_time = 0;
    // The display time is in milliseconds from the start, while sub.pts uses AV_TIME_BASE units.
    sub.end_display_time = static_cast<uint32_t>(std::llround((end - start) * 1000.0));
    sub.pts = std::llround(start * AV_TIME_BASE);
    sub.rects = static_cast<AVSubtitleRect**>(av_mallocz(sizeof(AVSubtitleRect*)));
    if (!sub.rects) Fail("out of memory (subtitle)");
    sub.rects[0] = static_cast<AVSubtitleRect*>(av_mallocz(sizeof(AVSubtitleRect)));
    if (!sub.rects[0]) Fail("out of memory (subtitle)");
    sub.num_rects = 1;
    if (subtitle_.ctx->codec->id == AV_CODEC_ID_DVD_SUBTITLE || subtitle_.ctx->codec->id == AV_CODEC_ID_DVB_SUBTITLE) {
      AVSubtitleRect* r = sub.rects[0];
      sub.format = 0;
      r->type = SUBTITLE_BITMAP;
      // The bitmap is half the width and an eighth of the height, rounded down to even, and
      // centred in the bottom quarter. 720x576 gives 360x72 at x 180, y 468.
      r->w = std::max(2, spec_.width / 2) & ~1;
      r->h = std::max(2, spec_.height / 8) & ~1;
      r->x = (spec_.width - r->w) / 2;
      r->y = spec_.height * 3 / 4 + (spec_.height / 4 - r->h) / 2;
      r->nb_colors = 4;
      r->linesize[0] = r->w;
      r->data[0] = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(r->w) * r->h));
      // A palette of four 32-bit entries; every bitmap pixel is index 1.
      r->data[1] = static_cast<uint8_t*>(av_mallocz(4 * 4));
      if (!r->data[0] || !r->data[1]) Fail("out of memory (subtitle)");
      std::memset(r->data[0], 1, static_cast<size_t>(r->w) * r->h);
      uint32_t* palette = reinterpret_cast<uint32_t*>(r->data[1]);
      palette[0] = 0x00000000u;  // transparent
      palette[1] = 0xffffffffu;  // opaque white
      palette[2] = 0xff000000u;  // opaque black
      palette[3] = 0xff808080u;  // opaque grey
    } else {
      sub.rects[0]->type = SUBTITLE_ASS;
      // A dialogue line in FFmpeg's ASS rect form: read order (the event number), layer 0, style
      // Default, empty name, zero margins, no effect, then the text numbered from 1.
      const std::string text =
          std::to_string(event) + ",0,Default,,0,0,0,,Quenza line " + std::to_string(event + 1);
      sub.rects[0]->ass = av_strdup(text.c_str());
      if (!sub.rects[0]->ass) Fail("out of memory (subtitle)");
    }
    // The encoder writes into this 64 KiB buffer and returns the byte count, which is then copied
    // into the packet.
    std::vector<uint8_t> buf(64 * 1024);
    const int size = avcodec_encode_subtitle(subtitle_.ctx.get(), buf.data(), static_cast<int>(buf.size()), &sub);
    Check(size, std::string("encoding a subtitle with ") + subtitle_.ctx->codec->name);
    Check(av_new_packet(pkt_.get(), size), "out of memory (packet)");
    std::memcpy(pkt_->data, buf.data(), size);
    const AVRational ms{1, 1000};
    // Timestamps and duration are set in milliseconds and then rescaled together to the stream's
    // time base.
    pkt_->pts = pkt_->dts = std::llround(start * 1000.0);
    pkt_->duration = sub.end_display_time;
    av_packet_rescale_ts(pkt_.get(), ms, subtitle_.st->time_base);
    pkt_->stream_index = subtitle_.st->index;
    const int ret = av_interleaved_write_frame(oc_.get(), pkt_.get());
    av_packet_unref(pkt_.get());
    Check(ret, "writing a subtitle to " + spec_.container);
  }

  // A reference only, so the MediaSpec must outlive the Writer, as it does in WriteMedia.
  const MediaSpec& spec_;
  OutputPtr oc_;
  Output video_;
  std::vector<Output> audio_;
  Output subtitle_;
  PacketPtr pkt_;
  // Overwritten by OpenAudio and only read when there is audio.
  int frameSize_ = 1024;
  bool smallLast_ = true;
};

// ---- cache names ----

uint64_t Fnv1a(const std::string& s) {
  // 64-bit FNV-1a: xor in each byte, then multiply; the result becomes the 16 hex digits in the
  // file name.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A real as printf writes it in the "C" locale: names and keys of the cached files are
// the same whatever locale the test program runs in.
std::string CNumber(const char* format, double v) {
  // The "C" locale object is made once and kept. uselocale switches only this thread and is undone
  // right after. If newlocale failed, snprintf runs in the current locale.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  if (c) uselocale(previous);
  return buf;
}

// %.17g keeps every bit of a double, so specs that differ only in a late digit still get different
// keys.
std::string Num(double v) { return CNumber("%.17g", v); }

// Every spec field goes in, with the generator and library versions, so any change to them gives
// new file names and old files are not reused.
std::string Canonical(const MediaSpec& s) {
  std::string k;
  auto add = [&](const char* key, const std::string& v) {
    k += key;
    k += '=';
    k += v;
    k += ';';
  };
  add("gen", std::to_string(kGeneratorVersion));
  add("avcodec", std::to_string(LIBAVCODEC_VERSION_INT));
  add("avformat", std::to_string(LIBAVFORMAT_VERSION_INT));
  add("swscale", std::to_string(LIBSWSCALE_VERSION_INT));
  add("container", s.container);
  add("extension", s.extension);
  add("vcodec", s.videoCodec);
  add("acodec", s.audioCodec);
  add("scodec", s.subtitleCodec);
  add("size", std::to_string(s.width) + "x" + std::to_string(s.height));
  add("rate", std::to_string(s.frameRate.num) + "/" + std::to_string(s.frameRate.den));
  add("duration", Num(s.duration));
  add("ar", std::to_string(s.sampleRate));
  add("ac", std::to_string(s.channels));
  add("tracks", std::to_string(s.audioTracks));
  add("vb", std::to_string(s.videoBitRate));
  add("ab", std::to_string(s.audioBitRate));
  add("pixfmt", std::to_string(static_cast<int>(s.pixelFormat)));
  add("samplefmt", std::to_string(static_cast<int>(s.sampleFormat)));
  add("interlaced", s.interlaced ? "1" : "0");
  add("adelay", Num(s.audioStartDelay));
  add("gop", std::to_string(s.gopSize));
  add("sar", std::to_string(s.sampleAspect.num) + "/" + std::to_string(s.sampleAspect.den));
  add("rotation", std::to_string(s.displayRotation));
  add("vfr", s.variableFrameRate ? "1" : "0");
  add("start", Num(s.startTime));
  // The flip entry appears only when set, so keys of unflipped specs carry no flip field.
  if (s.displayFlip) add("flip", "1");
  return k;
}

// Every character other than an ASCII letter, digit, '-' or '.' becomes '-': "a/b c" becomes
// "a-b-c".
std::string Sanitize(const std::string& s) {
  std::string r;
  for (char c : s) r += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '-';
  return r;
}

// Joins readable parts of the spec, then the hash of Canonical, then the extension. The readable
// parts leave out fields such as bit rates and pixel format, and the hash keeps those specs apart.
// A spec with container "mp4", video "libx264" at 320x240 and 30000/1001 fps, and 2 s duration
// gives "mp4_libx264_320x240_30000-1001fps_2s_<hash>.<ext>".
std::string FileName(const MediaSpec& s) {
  std::string n = Sanitize(s.container);
  if (!s.videoCodec.empty()) {
    n += "_" + Sanitize(s.videoCodec) + "_" + std::to_string(s.width) + "x" + std::to_string(s.height);
    n += "_" + std::to_string(s.frameRate.num);
    if (s.frameRate.den != 1) n += "-" + std::to_string(s.frameRate.den);
    n += "fps";
    if (s.interlaced) n += "_tff";
    if (s.variableFrameRate) n += "_vfr";
    if (s.displayRotation != 0 || s.displayFlip) n += "_rot" + std::to_string(s.displayRotation) + (s.displayFlip ? "f" : "");
    if (s.startTime != 0.0) n += "_late";
  }
  if (!s.audioCodec.empty()) {
    n += "_" + Sanitize(s.audioCodec) + "_" + std::to_string(s.sampleRate) + "hz_" +
         std::to_string(s.channels) + "ch";
    if (s.audioTracks > 1) n += "x" + std::to_string(s.audioTracks);
  }
  if (!s.subtitleCodec.empty()) n += "_" + Sanitize(s.subtitleCodec);
  // %g writes -0.25 as "-0.25", which Sanitize leaves as it is.
  if (s.audioStartDelay != 0.0) n += "_adelay" + Sanitize(CNumber("%g", s.audioStartDelay));
  n += "_" + Sanitize(CNumber("%g", s.duration)) + "s";
  char hash[17];
  // Sixteen hex digits plus the terminator fill hash exactly.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(Canonical(s))));
  n += "_";
  n += hash;
  std::string ext = s.extension;
  if (ext.empty()) {
    try {
      ext = DefaultExtension(s.container);
    } catch (const std::runtime_error&) {
      ext = "bin";  // unknown container: generation will fail with a clear message
    }
  }
  n += "." + Sanitize(ext);
  return n;
}

// A temporary file that is removed unless committed.
class TempFile {
 public:
  explicit TempFile(const std::string& finalPath) {
    const std::filesystem::path p(finalPath);
    // A hidden name beside the final file, such as "/cache/.x.mkv.tmp-" plus six characters from
    // mkstemp. The temporary file stays in the same folder, so the final rename does not cross
    // file systems.
    std::string tmpl = (p.parent_path() / ("." + p.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) Fail("cannot create a temporary file beside " + finalPath + ": " + std::strerror(errno));
    // mkstemp makes the file private; cached media is as readable as other build output.
    const int chmodRet = fchmod(fd, 0644);
    // errno is saved before close, which may overwrite it.
    const int chmodErr = errno;
    // The descriptor is closed because the Writer reopens the file by path.
    close(fd);
    if (chmodRet != 0) {
      unlink(buf.data());
      Fail("cannot set the mode of " + std::string(buf.data()) + ": " + std::strerror(chmodErr));
    }
    path_ = buf.data();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // An uncommitted file is removed, so a failed generation leaves no partial file behind.
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // rename replaces any file already at finalPath in one step. Processes generating the same file
  // each write their own temporary, and a reader sees either no file or a whole one.
  void CommitTo(const std::string& finalPath) {
    if (std::rename(path_.c_str(), finalPath.c_str()) != 0)
      Fail("cannot rename " + path_ + " to " + finalPath + ": " + std::strerror(errno));
    path_.clear();
  }

 private:
  std::string path_;
};

// ---- reading ----

InputPtr OpenInput(const std::string& path) {
  AVFormatContext* ic = nullptr;
  // On failure avformat_open_input frees the context and nulls ic, so Check can throw before
  // InputPtr takes ownership.
  int ret = avformat_open_input(&ic, path.c_str(), nullptr, nullptr);
  Check(ret, "cannot open " + path);
  InputPtr in(ic);
  // Reading stream info fills codec parameters that some formats do not store in their header.
  Check(avformat_find_stream_info(in.get(), nullptr), "cannot read stream info of " + path);
  return in;
}

// Returns the absolute index of the indexOfType-th stream of a type, or -1. With streams video,
// audio, audio, audio #1 is index 2; n only advances on matching streams because of the
// short-circuit &&.
int FindStream(const AVFormatContext* ic, AVMediaType type, int indexOfType) {
  int n = 0;
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (ic->streams[i]->codecpar->codec_type == type && n++ == indexOfType) return static_cast<int>(i);
  return -1;
}

struct Decoder {
  InputPtr in;
  int stream = -1;
  CodecContextPtr ctx;
};

Decoder OpenDecoder(const std::string& path, AVMediaType type, int indexOfType) {
  Decoder d;
  d.in = OpenInput(path);
  d.stream = FindStream(d.in.get(), type, indexOfType);
  if (d.stream < 0)
    Fail(path + " has no " + av_get_media_type_string(type) + " stream #" + std::to_string(indexOfType));
  const AVStream* st = d.in->streams[d.stream];
  const AVCodec* c = avcodec_find_decoder(st->codecpar->codec_id);
  if (!c) Fail("no decoder for " + std::string(avcodec_get_name(st->codecpar->codec_id)));
  d.ctx.reset(avcodec_alloc_context3(c));
  if (!d.ctx) Fail("out of memory (decoder)");
  Check(avcodec_parameters_to_context(d.ctx.get(), st->codecpar), "decoder parameters");
  // Setting the packet time base lets the decoder give frame timestamps in the stream's time base,
  // which MeasureAudio converts with it.
  d.ctx->pkt_timebase = st->time_base;
  d.ctx->thread_count = 1;
  Check(avcodec_open2(d.ctx.get(), c, nullptr), "cannot open the decoder " + std::string(c->name));
  return d;
}

template <typename F>
void DecodeAll(Decoder& d, F&& onFrame) {
  // Feeds every packet of the chosen stream to the decoder and passes each frame to onFrame, which
  // must copy what it keeps since the frame is unreferenced right after. Packets of other streams
  // are dropped.
  PacketPtr pkt = AllocPacket();
  FramePtr frame = AllocFrame();
  const std::string what = std::string("decoding ") + d.ctx->codec->name;
  auto drain = [&]() {
    for (;;) {
      const int ret = avcodec_receive_frame(d.ctx.get(), frame.get());
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
      Check(ret, what);
      onFrame(frame.get());
      av_frame_unref(frame.get());
    }
  };
  for (;;) {
    const int ret = av_read_frame(d.in.get(), pkt.get());
    if (ret == AVERROR_EOF) break;
    Check(ret, "reading");
    // Any read error other than end of file throws.
    if (pkt->stream_index == d.stream) {
      const int s = avcodec_send_packet(d.ctx.get(), pkt.get());
      av_packet_unref(pkt.get());
      Check(s, what);
      drain();
    } else {
      av_packet_unref(pkt.get());
    }
  }
  // A null packet starts the flush, and draining then delivers the frames the decoder still held.
  Check(avcodec_send_packet(d.ctx.get(), nullptr), what);
  drain();
}

}  // namespace

// ---- public ----

double ToneFrequency(int track, int channel, int channels) {
  // The channel index is looked up in FFmpeg's default layout for the channel count, with at least
  // one channel.
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, std::max(1, channels));
  const AVChannel id = av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(channel));
  av_channel_layout_uninit(&layout);
  // LFE channels get 50 Hz plus 10 per track; others get 440 Hz times (channel + 1) plus 110 per
  // track. In the 6-channel default, index 3 is LFE, so track 0 gives 50 Hz there and 1320 Hz on
  // channel 2.
  return IsLfe(id) ? 50.0 + 10.0 * track : 440.0 * (channel + 1) + 110.0 * track;
}

// A non-empty QUENZA_TEST_MEDIA_DIR in the environment overrides the folder set at build time.
std::string MediaCacheDir() {
  const char* env = std::getenv("QUENZA_TEST_MEDIA_DIR");
  return env && *env ? env : QUENZA_TEST_MEDIA_DIR;
}

// An empty name fails even if av_guess_format returned something.
std::string DefaultExtension(const std::string& container) {
  const AVOutputFormat* f = av_guess_format(container.c_str(), nullptr, nullptr);
  if (!f || container.empty()) Fail("unknown container \"" + container + "\"");
  // Takes the first entry of the muxer's comma list ("a,b" gives "a"), or the sanitized container
  // name when the muxer lists none.
  if (f->extensions && *f->extensions) {
    std::string e = f->extensions;
    return e.substr(0, e.find(','));
  }
  return Sanitize(container);
}

std::string MediaPath(const MediaSpec& spec) {
  return (std::filesystem::path(MediaCacheDir()) / FileName(spec)).string();
}

void WriteMedia(const MediaSpec& spec, const std::string& path) {
  std::error_code ec;
  const auto parent = std::filesystem::path(path).parent_path();
  // create_directories reports no error when the folder already exists.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) Fail("cannot create the folder " + parent.string() + ": " + ec.message());
  TempFile tmp(path);
  {
    // The scope ends the Writer, closing its file, before the rename. If anything throws, TempFile
    // removes the partial file.
    Writer w(spec, tmp.path());
    w.Run();
  }
  tmp.CommitTo(path);
}

// The cache path is derived from the whole spec, so any change to the spec yields a different path
// and older files stay unused.
std::string MakeMedia(const MediaSpec& spec) {
  const std::string path = MediaPath(spec);
  struct stat sb {};
  // Only an existing, non-empty regular file counts as cached; otherwise the file is generated
  // again.
  if (stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > 0) return path;
  WriteMedia(spec, path);
  return path;
}

// Counts and finds streams by index within their type, in file order, like FindStream.
int MediaInfo::Count(AVMediaType type) const {
  return static_cast<int>(std::count_if(streams.begin(), streams.end(),
                                        [&](const StreamInfo& s) { return s.type == type; }));
}

const StreamInfo* MediaInfo::Find(AVMediaType type, int indexOfType) const {
  int n = 0;
  for (const auto& s : streams)
    if (s.type == type && n++ == indexOfType) return &s;
  return nullptr;
}

// Reads header fields and per-stream parameters, then every packet. For each stream it counts
// packets and takes the start from the earliest timestamp and the end from the latest timestamp
// plus duration. Packets at 0, 1000 and 2000 in 1/1000 with duration 1000 give start 0 and
// duration 3.0 s.
MediaInfo ReadMediaInfo(const std::string& path) {
  InputPtr in = OpenInput(path);
  MediaInfo info;
  info.formatName = in->iformat->name;
  info.durationUs = in->duration;
  info.bitRate = in->bit_rate;
  const unsigned n = in->nb_streams;
  // AV_NOPTS_VALUE marks streams with no timestamped packet yet.
  std::vector<int64_t> first(n, AV_NOPTS_VALUE), end(n, AV_NOPTS_VALUE);
  for (unsigned i = 0; i < n; ++i) {
    const AVStream* st = in->streams[i];
    const AVCodecParameters* p = st->codecpar;
    StreamInfo s;
    s.type = p->codec_type;
    s.codecName = avcodec_get_name(p->codec_id);
    // The four tag bytes go into the string low byte first, the order in which four-character tags
    // are stored.
    if (p->codec_tag != 0)
      for (int b = 0; b < 4; ++b) s.codecTag += static_cast<char>((p->codec_tag >> (8 * b)) & 0xFF);
    s.bitRate = p->bit_rate;
    if (s.type == AVMEDIA_TYPE_VIDEO) {
      s.width = p->width;
      s.height = p->height;
      // A negative format means unknown, and the name is then left at its default.
      if (p->format >= 0) s.pixelFormat = PixFmtName(static_cast<AVPixelFormat>(p->format));
      s.avgFrameRate = st->avg_frame_rate;
      s.fieldOrder = p->field_order;
    } else if (s.type == AVMEDIA_TYPE_AUDIO) {
      s.sampleRate = p->sample_rate;
      s.channels = p->ch_layout.nb_channels;
      if (p->format >= 0) s.sampleFormat = SampleFmtName(static_cast<AVSampleFormat>(p->format));
    }
    info.streams.push_back(s);
  }
  // The packet pass overrides the streams' own start and duration with values seen in the data.
  PacketPtr pkt = AllocPacket();
  for (;;) {
    const int ret = av_read_frame(in.get(), pkt.get());
    if (ret == AVERROR_EOF) break;
    Check(ret, "reading " + path);
    const auto i = static_cast<unsigned>(pkt->stream_index);
    // Packets of streams that appear after the header was read are not counted.
    if (i < n) {
      ++info.streams[i].packets;
      // pts is preferred, with dts as the fallback; negative durations count as 0.
      const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (ts != AV_NOPTS_VALUE) {
        if (first[i] == AV_NOPTS_VALUE || ts < first[i]) first[i] = ts;
        const int64_t e = ts + std::max<int64_t>(0, pkt->duration);
        if (end[i] == AV_NOPTS_VALUE || e > end[i]) end[i] = e;
      }
    }
    av_packet_unref(pkt.get());
  }
  for (unsigned i = 0; i < n; ++i) {
    const AVStream* st = in->streams[i];
    const double tb = av_q2d(st->time_base);
    StreamInfo& s = info.streams[i];
    // Streams with no timestamped packet fall back to the container's own start time and duration,
    // when it has them.
    if (first[i] != AV_NOPTS_VALUE) {
      s.startTime = first[i] * tb;
      s.duration = (end[i] - first[i]) * tb;
    } else {
      if (st->start_time != AV_NOPTS_VALUE) s.startTime = st->start_time * tb;
      if (st->duration != AV_NOPTS_VALUE) s.duration = st->duration * tb;
    }
  }
  return info;
}

void ForEachDecodedFrame(const std::string& path, AVMediaType type, int streamIndexOfType,
                         const std::function<void(const AVFrame*)>& onFrame) {
  // Subtitles do not decode into AVFrames; CountDecodedFrames counts them on its own path.
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) Fail("only video or audio frames");
  Decoder d = OpenDecoder(path, type, streamIndexOfType);
  DecodeAll(d, [&](const AVFrame* f) { onFrame(f); });
}

int64_t CountDecodedFrames(const std::string& path, AVMediaType type, int streamIndexOfType) {
  // Subtitles are counted as packets of that stream that decode into a subtitle; there is no flush
  // step for them.
  if (type == AVMEDIA_TYPE_SUBTITLE) {
    Decoder d = OpenDecoder(path, type, streamIndexOfType);
    PacketPtr pkt = AllocPacket();
    int64_t count = 0;
    for (;;) {
      const int ret = av_read_frame(d.in.get(), pkt.get());
      if (ret == AVERROR_EOF) break;
      Check(ret, "reading " + path);
      if (pkt->stream_index == d.stream) {
        SubtitleHolder h;
        int got = 0;
        // A new holder per packet frees each decoded subtitle before the next one.
        const int r = avcodec_decode_subtitle2(d.ctx.get(), &h.sub, &got, pkt.get());
        av_packet_unref(pkt.get());
        Check(r, "decoding subtitles");
        if (got) ++count;
      } else {
        av_packet_unref(pkt.get());
      }
    }
    return count;
  }
  int64_t count = 0;
  ForEachDecodedFrame(path, type, streamIndexOfType, [&](const AVFrame*) { ++count; });
  return count;
}

// Sums nb_samples over every decoded frame of the stream.
int64_t CountDecodedSamples(const std::string& path, int streamIndexOfType) {
  int64_t count = 0;
  ForEachDecodedFrame(path, AVMEDIA_TYPE_AUDIO, streamIndexOfType,
                      [&](const AVFrame* f) { count += f->nb_samples; });
  return count;
}

// Returns the 14-bit counter drawn by DrawRows, or -1 when the frame is unusable or no clear
// pattern shows. The frame is converted to gray with point sampling. Then, for each of the 16
// cells, the top twelfth is compared with the inverted twelfth below it.
int ReadFrameCounter(const AVFrame* frame) {
  if (!frame || frame->width < 16 || frame->height < 12 || frame->format < 0) return -1;
  const auto fmt = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
  if (!d || (d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return -1;
  const int w = frame->width, h = frame->height;
  // Point sampling keeps full-size gray values, with no filtering across cell edges.
  SwsPtr sws(sws_getContext(w, h, fmt, w, h, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws) return -1;
  // The stride is rounded up to a multiple of 64: a width of 100 gets 128.
  const int stride = FFALIGN(w, 64);
  // Only the counter band (the top sixth) is needed, but swscale wants whole pictures.
  std::unique_ptr<uint8_t, void (*)(void*)> gray(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(stride) * h)),
                                                 av_free);
  if (!gray) return -1;
  uint8_t* dst[4] = {gray.get(), nullptr, nullptr, nullptr};
  int dstStride[4] = {stride, 0, 0, 0};
  if (sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride) <= 0) return -1;

  // Averages the central half of a cell in each direction, away from edges blurred by coding. At
  // 320x240 a cell spans 20 pixels, and its inner 10x10 block is used. If the trimmed range is
  // empty, the whole cell is used.
  auto mean = [&](int cell, int row) {
    const int x0 = cell * w / 16, x1 = (cell + 1) * w / 16;
    const int y0 = row * h / 12, y1 = (row + 1) * h / 12;
    int xa = x0 + (x1 - x0) / 4, xb = x1 - (x1 - x0) / 4;
    int ya = y0 + (y1 - y0) / 4, yb = y1 - (y1 - y0) / 4;
    if (xb <= xa) xa = x0, xb = x1;
    if (yb <= ya) ya = y0, yb = y1;
    int64_t sum = 0;
    for (int y = ya; y < yb; ++y)
      for (int x = xa; x < xb; ++x) sum += gray.get()[static_cast<ptrdiff_t>(y) * stride + x];
    return static_cast<double>(sum) / ((xb - xa) * (yb - ya));
  };
  // Cells 1..14 are shifted in most significant first, undoing CounterCell.
  int value = 0;
  for (int cell = 0; cell < 16; ++cell) {
    const double upper = mean(cell, 0), lower = mean(cell, 1);
    // A gap under 40 of 255 gray levels between a cell and its inverse means no counter there, so
    // the frame gives -1.
    if (std::fabs(upper - lower) < 40.0) return -1;
    const int bit = upper > lower ? 1 : 0;
    if (cell == 0 && bit != 1) return -1;
    if (cell == 15 && bit != 0) return -1;
    // Cells 0 and 15 were checked as the fixed 1 and 0 markers and add no bits.
    if (cell >= 1 && cell <= 14) value = (value << 1) | bit;
  }
  return value;
}

std::vector<int> ReadFrameCounters(const std::string& path) {
  std::vector<int> v;
  ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, 0, [&](const AVFrame* f) { v.push_back(ReadFrameCounter(f)); });
  return v;
}

// Measures per-channel RMS and frequency, overall RMS, sample count, sample rate and the first
// timestamp. Frequency counts upward passes through +0.05 that follow a dip below -0.05. It spans
// the first and last such pass: a 440 Hz tone at 48000 Hz gives 439 periods over about 47890
// samples, so 440 Hz.
AudioStats MeasureAudio(const std::string& path, int streamIndexOfType) {
  AudioStats s;
  Decoder d = OpenDecoder(path, AVMEDIA_TYPE_AUDIO, streamIndexOfType);
  const AVRational tb = d.in->streams[d.stream]->time_base;
  std::vector<double> sumSq;
  std::vector<int> state;
  std::vector<int64_t> crossings, firstCross, lastCross;
  // The two thresholds make a dead band, so noise near zero does not add crossings.
  constexpr double kThreshold = 0.05;
  bool firstFrame = true;
  DecodeAll(d, [&](const AVFrame* f) {
    const int nch = f->ch_layout.nb_channels;
    // The first frame's best-effort timestamp, converted to seconds in the stream's time base,
    // becomes firstPts.
    if (firstFrame) {
      firstFrame = false;
      s.sampleRate = f->sample_rate;
      const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
      if (ts != AV_NOPTS_VALUE) s.firstPts = ts * av_q2d(tb);
    }
    // The vectors grow when a frame has more channels than before; new channels start in state 0.
    if (static_cast<int>(sumSq.size()) < nch) {
      sumSq.resize(nch, 0.0);
      state.resize(nch, 0);
      crossings.resize(nch, 0);
      firstCross.resize(nch, -1);
      lastCross.resize(nch, -1);
    }
    for (int ch = 0; ch < nch; ++ch) {
      for (int i = 0; i < f->nb_samples; ++i) {
        const double v = LoadSample(f, ch, i);
        sumSq[ch] += v * v;
        if (v > kThreshold) {
          // A pass counts only after the signal has been below -kThreshold, so a tone that starts
          // high is first counted after its first negative half.
          if (state[ch] < 0) {
            const int64_t at = s.samples + i;
            if (firstCross[ch] < 0) firstCross[ch] = at;
            lastCross[ch] = at;
            ++crossings[ch];
          }
          state[ch] = 1;
        } else if (v < -kThreshold) {
          state[ch] = -1;
        }
      }
    }
    s.samples += f->nb_samples;
  });
  // Channel RMS divides by every sample of the stream, even for a channel that appeared in a later
  // frame.
  double total = 0.0;
  for (size_t ch = 0; ch < sumSq.size(); ++ch) {
    total += sumSq[ch];
    s.channelRms.push_back(s.samples ? std::sqrt(sumSq[ch] / s.samples) : 0.0);
    double freq = 0.0;
    // At least two passes at different positions are needed; otherwise the frequency stays 0.
    if (crossings[ch] >= 2 && lastCross[ch] > firstCross[ch] && s.sampleRate > 0)
      freq = (crossings[ch] - 1) * static_cast<double>(s.sampleRate) / (lastCross[ch] - firstCross[ch]);
    s.channelFrequency.push_back(freq);
  }
  // Overall RMS covers all channels together and is capped at 1.
  if (s.samples && !sumSq.empty()) s.rms = std::min(1.0, std::sqrt(total / (s.samples * static_cast<double>(sumSq.size()))));
  return s;
}

// Decodes the whole stream through MeasureAudio and keeps only its overall RMS.
double MeasureRms(const std::string& path, int streamIndexOfType) {
  return MeasureAudio(path, streamIndexOfType).rms;
}

}  // namespace quenza::test
