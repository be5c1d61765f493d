// quenza-make-media: writes one test-media file (pattern with frame counter, sine tones).
//
//   quenza-make-media --container C [--vcodec V] [--acodec A] [--scodec S] [--size WxH]
//       [--rate N[/D]] [--duration S] [--ar N] [--ac N] [--tracks N] [--vb BPS] [--ab BPS]
//       [--pix-fmt F] [--sample-fmt F] [--gop N] [--interlaced] [--audio-delay S] [--vfr] [--rotate DEG] [--start S] -o PATH
//
// Exit status: 0 written, 1 generation failed (message on stderr), 2 usage error.

#include "support/TestMedia.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

// Printed on stdout for -h or --help (exit 0) and on stderr after each usage error, so it must
// list every option main accepts.
const char kUsage[] =
    "usage: quenza-make-media --container C [--vcodec V] [--acodec A] [--scodec S]\n"
    "         [--size WxH] [--rate N[/D]] [--duration S] [--ar N] [--ac N] [--tracks N]\n"
    "         [--vb BPS] [--ab BPS] [--pix-fmt F] [--sample-fmt F] [--gop N]\n"
    "         [--interlaced] [--audio-delay S] [--vfr] [--rotate DEG] [--start S] -o PATH\n";

// Returns 2 so that main can simply return Usage(...); for example "--ac 0" prints
// "quenza-make-media: bad --ac 0" and then the usage text.
int Usage(const std::string& why) {
  std::fprintf(stderr, "quenza-make-media: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Accepts only a complete base-10 number within [lo, hi]. "48000" passes for --ar; "48k" (trailing
// text), "" (nothing read) or a value past long long (errno set) fail and leave out unchanged.
bool ParseInt(const char* s, long long lo, long long hi, long long& out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (errno || end == s || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Unlike ParseInt there is no range or errno check, so each caller bounds the value itself; only a
// fully consumed string counts.
bool ParseDouble(const char* s, double& out) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s || *end) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using quenza::test::MediaSpec;
  MediaSpec spec;
  // MediaSpec's default container is dropped so that a run without --container fails the check
  // after the loop.
  spec.container.clear();
  std::string out;
  // Options are read in order, and a repeated option overwrites the earlier value.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Flags without a value are handled before the value is fetched, so they may also come last on
    // the line.
    if (a == "--interlaced") {
      spec.interlaced = true;
      continue;
    }
    if (a == "--vfr") {
      spec.variableFrameRate = true;
      continue;
    }
    // Every other option, even an unknown one, needs a following argument; ++i steps past it so
    // the value is never read as an option.
    if (i + 1 >= argc) return Usage("missing value after " + a);
    const char* v = argv[++i];
    long long n = 0;
    double d = 0;
    if (a == "--container") {
      spec.container = v;
    } else if (a == "--vcodec") {
      spec.videoCodec = v;
    } else if (a == "--acodec") {
      spec.audioCodec = v;
    } else if (a == "--scodec") {
      spec.subtitleCodec = v;
    } else if (a == "--size") {
      int w = 0, h = 0;
      if (av_parse_video_size(&w, &h, v) < 0) return Usage("bad --size " + std::string(v));
      spec.width = w;
      spec.height = h;
    } else if (a == "--rate") {
      // Accepts forms such as "25" or "30000/1001"; the sign checks also reject a zero or negative
      // rate that the parser lets through.
      AVRational r{0, 1};
      if (av_parse_video_rate(&r, v) < 0 || r.num <= 0 || r.den <= 0)
        return Usage("bad --rate " + std::string(v));
      spec.frameRate = r;
    } else if (a == "--duration") {
      // !(d > 0) rejects zero, negatives and NaN alike, which d <= 0 would let through.
      if (!ParseDouble(v, d) || !(d > 0)) return Usage("bad --duration " + std::string(v));
      spec.duration = d;
    } else if (a == "--audio-delay") {
      // No bound here: any finite or negative delay is passed on to WriteMedia.
      if (!ParseDouble(v, d)) return Usage("bad --audio-delay " + std::string(v));
      spec.audioStartDelay = d;
    } else if (a == "--ar") {
      if (!ParseInt(v, 1, 768000, n)) return Usage("bad --ar " + std::string(v));
      spec.sampleRate = static_cast<int>(n);
    } else if (a == "--ac") {
      if (!ParseInt(v, 1, 16, n)) return Usage("bad --ac " + std::string(v));
      spec.channels = static_cast<int>(n);
    } else if (a == "--tracks") {
      if (!ParseInt(v, 1, 16, n)) return Usage("bad --tracks " + std::string(v));
      spec.audioTracks = static_cast<int>(n);
    } else if (a == "--vb") {
      if (!ParseInt(v, 0, 1000000000, n)) return Usage("bad --vb " + std::string(v));
      spec.videoBitRate = n;
    } else if (a == "--ab") {
      if (!ParseInt(v, 0, 100000000, n)) return Usage("bad --ab " + std::string(v));
      spec.audioBitRate = n;
    } else if (a == "--start") {
      if (!ParseDouble(v, d) || d < 0) return Usage("bad --start " + std::string(v));
      spec.startTime = d;
    } else if (a == "--rotate") {
      // Any whole angle from -360 to 360 is kept as given, without normalising.
      if (!ParseInt(v, -360, 360, n)) return Usage("bad --rotate " + std::string(v));
      spec.displayRotation = static_cast<int>(n);
    } else if (a == "--gop") {
      if (!ParseInt(v, 0, 100000, n)) return Usage("bad --gop " + std::string(v));
      spec.gopSize = static_cast<int>(n);
    } else if (a == "--pix-fmt") {
      // The name is looked up by libavutil, e.g. "yuv420p"; an unknown name yields
      // AV_PIX_FMT_NONE.
      spec.pixelFormat = av_get_pix_fmt(v);
      if (spec.pixelFormat == AV_PIX_FMT_NONE) return Usage("unknown --pix-fmt " + std::string(v));
    } else if (a == "--sample-fmt") {
      spec.sampleFormat = av_get_sample_fmt(v);
      if (spec.sampleFormat == AV_SAMPLE_FMT_NONE) return Usage("unknown --sample-fmt " + std::string(v));
    } else if (a == "-o" || a == "--output") {
      out = v;
    } else {
      return Usage("unknown option " + a);
    }
  }
  if (spec.container.empty()) return Usage("--container is required");
  if (out.empty()) return Usage("-o PATH is required");
  // A container with no stream codec is refused before any file is written.
  if (spec.videoCodec.empty() && spec.audioCodec.empty() && spec.subtitleCodec.empty())
    return Usage("give at least one of --vcodec, --acodec, --scodec");

  // Hides libav warnings so that stderr carries only errors and this tool's messages.
  av_log_set_level(AV_LOG_ERROR);
  // Any std::exception from WriteMedia becomes exit status 1 with its text on stderr.
  try {
    quenza::test::WriteMedia(spec, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenza-make-media: %s\n", e.what());
    return 1;
  }
  return 0;
}
