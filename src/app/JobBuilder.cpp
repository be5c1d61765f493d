/*
 * Turns one file-list entry into a converter task. AddEntryTask drives the flow: it probes the
 * source (closing the probe on every exit), reserves a unique output name through MakeOutputName,
 * and calls BuildProfileOptions, which sets codecs, rates, frame size and zoom filters from the
 * catalogue profile and the stored choices. Most values follow one order: the user's choice when
 * it parses, else the source's value when it lies in the profile's range, else the profile's own
 * default unless that is "as source". Overrides held by the builder (profile code, threads, zoom
 * mode, output folder) win over stored settings when set, and Reserved_ keeps names handed out
 * earlier so later entries avoid them before the files exist.
 */
#include "app/JobBuilder.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "app/ConversionHook.h"
#include "app/OutputFiles.h"
#include "app/ProfileMapping.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"
#include "media/AVProbe.h"
#include "media/FFmpegVCL.h"

namespace quenza {

namespace fs = std::filesystem;

namespace {

// Exact, case-sensitive comparison with each name; an empty list gives false.
bool OneOf(const std::string& value, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return value == n; });
}

std::string SizeText(long long w, long long h) { return std::to_string(w) + "x" + std::to_string(h); }
std::string RatioText(long long w, long long h) { return std::to_string(w) + ":" + std::to_string(h); }

// Makes an integer even by rounding toward zero.
long long EvenTowardZero(long long v) { return v - v % 2; }

// trunc(a / r) in extended precision; 0 when the quotient is not finite.
long long TruncQuotient(int a, double r) {
  // A divisor of 0 gives an infinite or NaN quotient, and a quotient beyond INT_MAX in size is
  // also refused; both return 0.
  const long double q = static_cast<long double>(a) / static_cast<long double>(r);
  if (!std::isfinite(q) || std::fabs(q) > static_cast<long double>(INT_MAX)) return 0;
  return static_cast<long long>(q);
}

// Bit rate in kbit/s from a number of kbit/s; nothing when not above 0 or too large.
std::optional<int> KbitToBit(double kbit) {
  // Kbit/s times 1000, truncated: 128.5 gives 128500. NaN fails the "> 0" test and gives nothing.
  const double bits = std::trunc(kbit * 1000.0);
  if (!(bits > 0) || bits > static_cast<double>(INT_MAX)) return std::nullopt;
  return static_cast<int>(bits);
}

// A real number written with a point; nothing for infinities and NaN.
std::optional<double> FiniteNumber(const std::string& text) {
  const std::optional<double> v = DoubleFromText(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// Whole-number text that fits in int; a 64-bit value outside int's range gives nothing rather than
// being cut.
std::optional<int> IntegerInRange(const std::string& text) {
  auto v = Int64FromText(text);
  if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
  return static_cast<int>(*v);
}

// A picture side made even (4:2:0 pictures need even sides): toward zero, and 2 rather
// than 0. 0 (unknown) stays.
int EvenSide(int v) { return v > 0 ? std::max(2, static_cast<int>(EvenTowardZero(v))) : v; }

// Appends option lines to an option list.
void AppendOptions(std::string& options, const std::string& lines) {
  // Blank additions are dropped, and the separator goes only between non-blank parts, so a blank
  // list simply takes the new lines.
  if (Trim(lines).empty()) return;
  if (!Trim(options).empty()) options += "<CRLF>";
  options += lines;
}

// Parses the whole list on each call and compares names exactly; used so that options a profile
// already sets are not added twice.
bool HasOption(const std::string& options, const char* name) {
  const TOptionLines lines = ParseExtOptions(options);
  return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.first == name; });
}

// HEVC that devices decode is 4:2:0 with 8 or 10 bits (Main, Main 10): the source's depth
// is kept up to 10 bits, its chroma and any higher depth are not. Empty when the source
// format is unknown.
std::string HevcPixelFormat(int sourceFormat) {
  // Depth of the first component decides: an 8-bit source gives yuv420p, a 10-bit or 12-bit one
  // yuv420p10le. A format the library does not know gives no descriptor and so an empty result.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(sourceFormat));
  if (!d) return {};
  return d->comp[0].depth > 8 ? "yuv420p10le" : "yuv420p";
}

}  // namespace

// Without crop bands the output keeps the crop values it already holds.
void SetEntryCrop(const TlvFilesRecord& entry, TOutputOptions& out) {
  if (!entry.HasCrop()) return;
  const TCropBands crop = entry.CropBands();
  out.CropTop = crop.Top;
  out.CropBottom = crop.Bottom;
  out.CropLeft = crop.Left;
  out.CropRight = crop.Right;
}

// Only the first video and first audio stream are read; negative sizes and rates become 0, and
// values stay at their defaults when the probe is not loaded or a stream kind is missing.
TSourceValues ReadSourceValues(TAVProbe& probe) {
  TSourceValues v;
  if (!probe.Loaded()) return v;
  v.VideoStreamCount = probe.VideoStreamCount();
  TVideoStreamInfo video;
  if (probe.VideoStreamCount() > 0 && probe.GetVideoStreamInfo(probe.FirstVideoStream(), video)) {
    v.Width = std::max(video.Width, 0);
    v.Height = std::max(video.Height, 0);
    v.VideoBitRate = std::max(video.BitRate, 0);
    v.PixelFormat = video.PixelFormat;
  }
  TAudioStreamInfo audio;
  if (probe.AudioStreamCount() > 0 && probe.GetAudioStreamInfo(probe.FirstAudioStream(), audio)) {
    v.SampleRate = std::max(audio.SampleRate, 0);
    v.AudioBitRate = std::max(audio.BitRate, 0);
  }
  return v;
}

// The profile list reads as "low,...,high": the first item is the low bound unless it is "as
// source", in which case the second item is. Example: a source at 128000 bit/s against "as
// source,32,64,128,192" compares 128 with 32..192 and gives true.
bool InProfileRange(TRangeKind kind, const TCatalogueProfile& profile, double sourceValue) {
  const std::string& list = kind == TRangeKind::SampleRate     ? profile.SampleRate
                            : kind == TRangeKind::AudioBitRate ? profile.AudioBitRate
                                                               : profile.VideoBitRate;
  // Sample rates are compared in Hz; bit rates arrive in bit/s while the lists hold kbit/s.
  const double value = kind == TRangeKind::SampleRate ? sourceValue : sourceValue / 1000.0;
  const std::size_t p = list.find(',');
  // A list with no comma, or one starting with a comma, gives no range.
  if (p == std::string::npos || p == 0) return false;
  const std::size_t q = list.rfind(',');
  const std::string first = list.substr(0, p);
  const std::string afterFirst = list.substr(p + 1);
  std::string low = first;
  if (!afterFirst.empty() && LowerCase(first) == "as source") {
    const std::size_t second = afterFirst.find(',');
    low = second == std::string::npos ? afterFirst : afterFirst.substr(0, second);
  }
  // The high bound is the last item when the list has two or more commas, otherwise the low bound
  // itself.
  const std::string high = p < q ? list.substr(q + 1) : low;
  auto lo = FiniteNumber(Trim(low));
  auto hi = FiniteNumber(Trim(high));
  if (!lo || !hi) return false;
  // Both bounds are inclusive; a bound that is not a finite number fails the whole check.
  return *lo <= value && value <= *hi;
}

// Returns a filter chain to append to the output's filters (empty when none) and sets size, aspect
// and crop in out. "full" takes the output size as it is, "lbox" fits the picture between bars,
// "pan" crops toward 4:3 and "center" pads; any other mode leaves out unchanged.
std::string ApplyZoomMode(const std::string& mode, int srcW, int srcH, int outW, int outH,
                          const TlvFilesRecord& entry, TOutputOptions& out) {
  const TCropBands crop = entry.CropBands();
  const bool entryCrop = crop.Any();
  if (mode == "full") {
    SetEntryCrop(entry, out);
    out.FrameSize = SizeText(outW, outH);
    out.FrameAspectRatio = RatioText(outW, outH);
    return {};
  }
  if (mode != "lbox" && mode != "pan" && mode != "center") return {};
  // Without both sizes there is nothing to fit.
  if (srcW <= 0 || srcH <= 0 || outW <= 0 || outH <= 0) return {};

  // F and G tell how many times the source exceeds the output in width and height; the larger one
  // decides which side gets bars.
  const double F = static_cast<double>(srcW) / outW;
  const double G = static_cast<double>(srcH) / outH;
  // Bar size for scale 1/r: the scaled side is made even, taken from the output side, and the rest
  // halved and kept even. Example: 1920x1080 into 720x576 gives F 2.667, scaled height 405 then
  // 404, (576 - 404) / 4 = 43, so 86 on top and bottom.
  auto barsV = [&](double r) { return 2 * ((outH - 2 * (TruncQuotient(srcH, r) / 2)) / 4); };
  auto barsH = [&](double r) { return 2 * ((outW - 2 * (TruncQuotient(srcW, r) / 2)) / 4); };
  // The conditions overlap when a side is equal, so the blocks run in order and a later match
  // overwrites an earlier one; equal sizes finally clear all bars.
  const bool narrowerOrSame = outW <= srcW, wider = outW >= srcW;
  const bool tallerOrSame = outH >= srcH, lower = outH <= srcH;
  const bool same = outW == srcW && outH == srcH;

  if (mode == "lbox") {
    long long top = 0, bottom = 0, left = 0, right = 0;
    auto vertical = [&] { top = bottom = barsV(F); left = right = 0; };
    auto horizontal = [&] { left = right = barsH(G); top = bottom = 0; };
    if (narrowerOrSame && tallerOrSame) vertical();
    if (wider && lower) horizontal();
    if (wider && tallerOrSame) {
      if (F > G) vertical();
      else if (F < G) horizontal();
      else { top = bottom = barsV(F); left = right = barsH(G); }
    }
    if (narrowerOrSame && lower) {
      if (F > G) vertical();
      else horizontal();
    }
    if (same) top = bottom = left = right = 0;
    // Inner size is the picture between the bars; in the 1920x1080 into 720x576 example it is
    // 720x404, placed by the pad at x 0, y 86.
    const long long innerW = outW - left - right, innerH = outH - top - bottom;
    const std::string pad = "pad=" + std::to_string(outW) + ":" + std::to_string(outH) + ":" +
                            std::to_string(left) + ":" + std::to_string(top);
    out.FrameAspectRatio = RatioText(innerW, innerH);
    if (entryCrop) {
      // The chain crops the source itself (crop takes width:height:x:y); crop bands on
      // top of it would cut the picture twice and leave the chain's rectangle outside
      // the cropped picture, so the output's bands are cleared.
      out.CropTop = out.CropBottom = out.CropLeft = out.CropRight = 0;
      // Source less the entry's bands: 1920x1080 with 140 cut left and right crops 1640x1080 at x
      // 140 before scaling to the inner size.
      const long long cropW = static_cast<long long>(srcW) - crop.Left - crop.Right;
      const long long cropH = static_cast<long long>(srcH) - crop.Top - crop.Bottom;
      return "crop=" + std::to_string(cropW) + ":" + std::to_string(cropH) + ":" + std::to_string(crop.Left) + ":" +
             std::to_string(crop.Top) + ",scale=" + std::to_string(innerW) + ":" + std::to_string(innerH) + "," + pad;
    }
    // The frame size is the picture between the bars; the returned pad adds them around it.
    out.FrameSize = SizeText(innerW, innerH);
    return pad;
  }

  if (mode == "pan") {
    // R and S are the source's size after the entry's crop. A wider picture than 4:3 gets equal
    // left and right bands, a taller one equal top and bottom bands, each half the computed excess
    // plus the entry's own band, made even. Example: 1920x1080 without crop gives aspect 1.778, a
    // = 853, so 426 on each side.
    const long long R = static_cast<long long>(srcW) - crop.Left - crop.Right;
    const long long S = static_cast<long long>(srcH) - crop.Top - crop.Bottom;
    if (R > 0 && S > 0) {
      const long double aspect = static_cast<long double>(R) / S;
      const long double target = 4.0L / 3.0L;
      if (aspect > target) {
        const long long a = static_cast<long long>((aspect - target) * R);
        const int c = static_cast<int>(EvenTowardZero(std::llabs(a / 2) + crop.Left));
        out.CropLeft = out.CropRight = c;
      } else if (aspect < target) {
        const long long a = static_cast<long long>((static_cast<long double>(S) / R - target) * S);
        const int c = static_cast<int>(EvenTowardZero(std::llabs(a / 2) + crop.Top));
        out.CropTop = out.CropBottom = c;
      }
    }
    // Pan keeps the output size and its aspect; the cut is done through the crop bands alone.
    out.FrameSize = SizeText(outW, outH);
    out.FrameAspectRatio = RatioText(outW, outH);
    return {};
  }

  // "center"
  std::string filter;
  // Records the frame size, the output's aspect and a black pad; each call replaces the filter an
  // earlier block set.
  auto set = [&](long long fw, long long fh, long long pw, long long ph, long long px, long long py) {
    out.FrameSize = SizeText(fw, fh);
    out.FrameAspectRatio = RatioText(outW, outH);
    char text[128];
    std::snprintf(text, sizeof text, "pad=%lld:%lld:%lld:%lld:black", pw, ph, px, py);
    filter = text;
  };
  auto barsTop = [&] {
    const long long top = barsV(F);
    set(outW, outH, srcW, srcH + 2 * top, 0, top);
  };
  auto barsSide = [&] {
    const long long left = barsH(G);
    set(outW - 2 * left, outH, srcW + 2 * left, srcH, left, 0);
  };
  auto barsBoth = [&] {
    const long long top = barsV(F), left = barsH(G);
    set(outW - 2 * left, outH - 2 * left, srcW + 2 * left, srcH + 2 * top, left, top);
  };
  if (narrowerOrSame && tallerOrSame) barsTop();
  if (wider && lower) barsSide();
  if (wider && tallerOrSame) {
    if (F > G) barsTop();
    else if (F < G) barsSide();
    else barsBoth();
  }
  if (narrowerOrSame && lower) {
    if (F > G) {
      const long long top = barsV(F);
      set(outW, outH, outW, outH, 0, top);
    } else if (F < G) {
      barsSide();
    } else {
      barsBoth();
    }
  }
  // Equal sizes keep the pad an earlier block built, which has no bars for even sides; only the
  // size and aspect are set again.
  if (same) {
    out.FrameSize = SizeText(outW, outH);
    out.FrameAspectRatio = RatioText(outW, outH);
  }
  return filter;
}

// The builder holds references only, so the settings, format file, folder rules and question
// service must outlive it.
TJobBuilder::TJobBuilder(TSettingsStore& settings, const TIniFile& formatFile,
                         TFolderRules& folders, TQuestionService& questions)
    : Settings_(settings), FormatFile_(formatFile), Folders_(folders), Questions_(questions) {}

// The builder's override when set, else the stored format code, read from the settings file on
// each call.
int TJobBuilder::ProfileCode() const {
  return ProfileCode_ ? *ProfileCode_ : Settings_.FormatCode();
}

int TJobBuilder::CodecThreads() const { return CodecThreads_ ? *CodecThreads_ : Settings_.Threads(); }

// A name is taken when this builder handed it out or when it or its partial name exists;
// symlink_status also sees a dangling link, and a failed lookup counts as not existing.
bool TJobBuilder::NameTaken(const std::string& path) const {
  for (const std::string& name : {path, PartialOutputName(path)}) {
    std::error_code ec;
    if (Reserved_.count(name) > 0 || fs::exists(fs::symlink_status(name, ec))) return true;
  }
  return false;
}

// Names are the source's stem plus "_(new)", then "_(new_1)", "_(new_2)" and so on: "clip.avi"
// with ".mp4" gives "clip_(new).mp4", or "clip_(new_1).mp4" when taken. Preparing the folder may
// create it or switch to the default folder.
std::string TJobBuilder::MakeOutputName(const std::string& sourceFile, const std::string& suffix) {
  std::string folder = OutputFolder_ ? Folders_.PrepareForUse(TFolderKey::Output, *OutputFolder_)
                                     : Folders_.PrepareStoredForUse(TFolderKey::Output);
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string base = fs::path(sourceFile).stem().string();
  std::string candidate = folder + base + "_(new)" + suffix;
  for (int n = 1; NameTaken(candidate); ++n)
    candidate = folder + base + "_(new_" + std::to_string(n) + ")" + suffix;
  // Both the final and the partial name are reserved so later entries avoid them before either
  // file exists.
  Reserved_.insert(candidate);
  Reserved_.insert(PartialOutputName(candidate));
  return candidate;
}

// Fills out from the catalogue profile for code and the user's stored choices; an audio-only job
// also sets in. Throws EConvertError when the stored volume is not an integer.
void TJobBuilder::BuildProfileOptions(const TlvFilesRecord& entry, int code, TOutputOptions& out,
                                      const TSourceValues& source, TInputOptions& in) {
  const TCatalogueProfile c = ReadCatalogueProfile(FormatFile_, code);
  const TProfileChoices s = ReadConversionChoices(Settings_.Ini(), c, code);
  const std::string format = LowerCase(c.Format);
  AppendOptions(out.ExtOptions, c.ExtOptions);

  // Target.
  struct TTargetRow { const char* Format; int Type, Norm; const char* WideSize; };
  // Only the DVD rows carry a size; choosing exactly that size gives 16:9, any other choice 4:3.
  static const TTargetRow targets[] = {
      {"ntsc-dvd", 3, 2, "720x480"}, {"pal-dvd", 3, 1, "720x576"}, {"ntsc-vcd", 1, 2, nullptr},
      {"pal-vcd", 1, 1, nullptr},    {"ntsc-svcd", 2, 2, nullptr}, {"pal-svcd", 2, 1, nullptr}};
  for (const TTargetRow& t : targets) {
    if (format != t.Format) continue;
    out.TargetType = t.Type;
    out.TargetNorm = t.Norm;
    out.FrameAspectRatio = t.WideSize && s.paraVideoSize == t.WideSize ? "16:9" : "4:3";
  }

  // Channels, volume, sample rate and audio bit rate are shared by both kinds.
  auto audioValues = [&] {
    // "as source" or a count of 0 or less leaves the channels unset.
    if (s.paraChannel != "as source")
      if (auto ch = IntegerInRange(s.paraChannel); ch && *ch > 0) out.AudioChannels = *ch;
    // "256" leaves the volume unset; any other text must be an integer or the whole build stops.
    if (s.paraVolume != "256") {
      auto vol = IntegerInRange(s.paraVolume);
      if (!vol) throw EConvertError("'" + s.paraVolume + "' is not a valid integer value");
      out.AudioVolume = *vol;
    }
    // A user rate that parses but is 0 or less sets nothing and does not fall back. Example: user
    // "as source", source 44100, profile "as source,8000,48000" takes 44100; a 96000 source falls
    // to the profile's default.
    auto userRate = s.paraSampleRate != "as source" ? IntegerInRange(s.paraSampleRate) : std::nullopt;
    if (userRate) {
      if (*userRate > 0) out.AudioSampleRate = *userRate;
    } else if (InProfileRange(TRangeKind::SampleRate, c, source.SampleRate)) {
      out.AudioSampleRate = source.SampleRate;
    } else if (LowerCase(c.paraSampleRate) != "as source") {
      if (auto fb = IntegerInRange(c.paraSampleRate); fb && *fb > 0) out.AudioSampleRate = *fb;
    }
    // User kbit/s become bit/s ("128" gives 128000); the source's rate is already in bit/s.
    auto userBitrate = s.paraAudioBitRate != "as source" ? FiniteNumber(s.paraAudioBitRate) : std::nullopt;
    if (userBitrate) {
      if (auto bits = KbitToBit(*userBitrate)) out.AudioBitrate = *bits;
    } else if (InProfileRange(TRangeKind::AudioBitRate, c, static_cast<double>(source.AudioBitRate))) {
      if (source.AudioBitRate > 0 && source.AudioBitRate <= INT_MAX)
        out.AudioBitrate = static_cast<int>(source.AudioBitRate);
    } else if (LowerCase(c.paraAudioBitRate) != "as source") {
      if (auto fb = FiniteNumber(c.paraAudioBitRate))
        if (auto bits = KbitToBit(*fb)) out.AudioBitrate = *bits;
    }
  };

  // No video encoder means an audio-only job: the input drops video, the output disables video and
  // subtitles, and the function returns before any video setting.
  const std::string venc = s.paraVideoEncoder;
  if (Trim(venc).empty()) {
    out.AudioCodec = s.paraAudioEncoder;
    // Other formats leave the container empty, so AddEntryTask later picks it from the output
    // name's extension.
    if (OneOf(format, {"amr", "ac3", "asf", "aiff", "au", "voc", "flac", "flv", "avi", "matroska", "mmf"}))
      out.FileFormat = format;
    audioValues();
    in.ExtOptions = "vn=1";
    out.DisableVideo = true;
    out.DisableSubtitle = true;
    return;
  }

  // Video codec.
  if (OneOf(venc, {"mpeg4", "libxvid", "mpeg1video", "msmpeg4", "msmpeg4v1", "msmpeg4v2", "huffyuv",
                   "dvvideo", "rawvideo", "h263p", "h263", "rv10", "rv20", "ljpeg", "mjpeg", "svq1",
                   "zlib", "wmv1", "wmv2", "libx265", "libvpx-vp9", "libsvtav1"})) {
    out.VideoCodec = venc;
  } else if (venc == "mpeg2video") {
    out.VideoCodec = venc;
    out.TargetType = 3;
  } else if (venc == "libx264") {
    out.VideoCodec = venc;
    out.VideoPreset = format == "psp"    ? "libx264-psp"
                      : format == "ipod" ? "libx264-ipod"
                      : format == "ps3"  ? "libx264-ps3"
                                         : "libx264-mp4";
  }
  // A profile may name its own preset, or none.
  if (const std::string preset = Trim(c.VideoPreset); !preset.empty())
    out.VideoPreset = LowerCase(preset) == "none" ? std::string() : preset;

  // Without a video stream all video settings are skipped, but audio is still set below.
  if (source.VideoStreamCount <= 0) {
    out.DisableVideo = true;
  } else {
    // HEVC gets a pixel format only when the profile's options name none.
    if (out.VideoCodec == "libx265" && !HasOption(out.ExtOptions, "pix_fmt"))
      if (const std::string pixFmt = HevcPixelFormat(source.PixelFormat); !pixFmt.empty())
        AppendOptions(out.ExtOptions, "pix_fmt=" + pixFmt);

    // Video bit rate.
    const std::string& vb = s.paraVideoBitRate;
    // Video rates are whole kbit/s; values above INT_MAX / 1000 do not fit the bit/s int and are
    // ignored.
    auto userVb = vb != "as source" ? Int64FromText(vb) : std::nullopt;
    if (userVb) {
      if (*userVb > 0 && *userVb <= INT_MAX / 1000) out.VideoBitrate = static_cast<int>(*userVb * 1000);
    } else if (InProfileRange(TRangeKind::VideoBitRate, c, static_cast<double>(source.VideoBitRate))) {
      if (source.VideoBitRate > 0 && source.VideoBitRate <= INT_MAX)
        out.VideoBitrate = static_cast<int>(source.VideoBitRate);
    } else if (LowerCase(c.paraVideoBitRate) != "as source") {
      if (auto fb = Int64FromText(c.paraVideoBitRate); fb && *fb > 0 && *fb <= INT_MAX / 1000)
        out.VideoBitrate = static_cast<int>(*fb * 1000);
    }

    // Frame rate.
    if (s.paraFrameRate != "as source")
      if (auto fr = FiniteNumber(s.paraFrameRate); fr && *fr > 0) out.FrameRate = s.paraFrameRate;

    // Container.
    if (OneOf(format, {"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv", "mpegts", "vob", "asf", "dv"}))
      out.FileFormat = c.Format;

    // Frame size.
    const std::string& size = s.paraVideoSize;
    // "WxH" is split at the first "x" and both parts must be present. Example: "640x0" keeps 640
    // and takes the source's height.
    const std::size_t x = size.find('x');
    int outW = source.Width, outH = source.Height;
    bool asSource = size == "as source";
    if (!asSource && x != std::string::npos && x > 0 && x + 1 < size.size()) {
      auto w = IntegerInRange(size.substr(0, x));
      auto h = IntegerInRange(size.substr(x + 1));
      // A size of 0 or less cannot be made; such a side keeps the source's.
      outW = w && *w > 0 ? *w : source.Width;
      outH = h && *h > 0 ? *h : source.Height;
      // For H.263 a size outside the list snaps by width: 177 to 352 gives 352x288, above 352
      // gives 704x576, and 176 or less is kept.
      if (LowerCase(out.VideoCodec) == "h263" &&
          std::string_view("704x576,352x288,176x144,160x120,128x96").find(size) == std::string_view::npos) {
        if (outW > 176 && outW <= 352) {
          outW = 352;
          outH = 288;
        } else if (outW > 352) {
          outW = 704;
          outH = 576;
        }
      }
    } else if (!asSource) {
      // Text that is neither "as source" nor "WxH" asks the user: yes gives 320x240, no keeps the
      // source's size.
      if (Questions_.AskYesNo("Warning", kBadVideoSizeQuestion)) {
        outW = 320;
        outH = 240;
      } else {
        asSource = true;
      }
    }
    if (asSource) {
      outW = source.Width;
      outH = source.Height;
    }
    // Example: 721x481 becomes 720x480, and a side of 1 becomes 2.
    outW = EvenSide(outW);
    outH = EvenSide(outH);

    // Zoom.
    for (int* crop : {&out.CropTop, &out.CropBottom, &out.CropLeft, &out.CropRight})
      if (*crop == -1) *crop = 0;
    // Zoom works from the uncropped source size; its filter goes after any filters already set,
    // joined by a comma.
    const std::string filter = ApplyZoomMode(entry.ZoomMode, source.Width, source.Height, outW, outH, entry, out);
    if (!filter.empty())
      out.VideoFilters = out.VideoFilters.empty() ? filter : out.VideoFilters + "," + filter;
  }

  // Audio codec.
  std::string acodec = s.paraAudioEncoder;
  // The older AMR encoder name is replaced by the one the engine offers.
  if (acodec == "libamr_nb") acodec = "libopencore_amrnb";
  out.AudioCodec = acodec;
  // An empty audio encoder disables audio, yet the audio values are still set.
  if (Trim(acodec).empty()) out.DisableAudio = true;
  audioValues();
}

// Builds one task and records the output name and zoom mode in the entry. On failure the result
// carries a negative TaskIndex and the converter's last error, and a task whose output could not
// be set is removed again.
TJobBuilder::TEntryTask TJobBuilder::AddEntryTask(TCustomFFmpegVCL& converter, TlvFilesRecord& entry) {
  TEntryTask result;
  TInputOptions in;
  in.FileName = entry.SourceFile;

  TAVProbe& probe = converter.AVProbe();
  const bool probed = probe.LoadFile(entry.SourceFile);
  // Closes the probe on every return, including exceptions from folder preparation or
  // BuildProfileOptions.
  struct TCloseProbe {
    TAVProbe& Probe;
    ~TCloseProbe() { Probe.CloseFile(); }
  } closeProbe{probe};
  // An unreadable source gives default values, so "as source" choices take those defaults.
  const TSourceValues source = probed ? ReadSourceValues(probe) : TSourceValues{};
  in.FileFormat = probe.ForcedFormat();
  if (entry.TrimStart >= 0) in.StartTime = entry.TrimStart;

  const int code = ProfileCode();
  const TCatalogueProfile catalogue = ReadCatalogueProfile(FormatFile_, code);
  // The probe's name, when it has one, supplies the stem of the output name.
  const std::string sourceName = probed && !probe.FileName().empty() ? probe.FileName() : entry.SourceFile;
  result.OutputFile = MakeOutputName(sourceName, "." + catalogue.FileExt);
  result.PartialFile = PartialOutputName(result.OutputFile);
  entry.DestFile = result.OutputFile;
  // Set before BuildProfileOptions, which reads the entry's zoom mode.
  entry.ZoomMode = ZoomMode_ ? *ZoomMode_ : ReadProfileZoom(Settings_.Ini(), code);

  TOutputOptions out;
  out.FileName = result.OutputFile;
  // The entry's crop goes in first so that "pan" and "lbox" can replace it.
  SetEntryCrop(entry, out);
  if (entry.TrimLength > 0) out.RecordingTime = entry.TrimLength;
  BuildProfileOptions(entry, code, out, source, in);

  // Threads are set on the converter before the task is added.
  converter.SetCodecThreads(CodecThreads());
  result.TaskIndex = converter.AddTask(entry.SourceFile, &in);
  if (result.TaskIndex < 0) {
    result.Error = converter.LastError();
    return result;
  }
  out.CustomHook = NeedsConversionHook(entry);
  // The temporary name says nothing of the format; the final name's extension does,
  // unless the profile names a muxer itself.
  if (out.FileFormat.empty() && !HasOption(out.ExtOptions, "f")) out.FileFormat = MuxerForFile(result.OutputFile);
  // The converter writes to the partial name; the final name was reserved alongside it.
  if (!converter.SetOutputFile(result.TaskIndex, result.PartialFile, &out)) {
    result.Error = converter.LastError();
    converter.RemoveTask(result.TaskIndex);
    result.TaskIndex = -1;
  }
  return result;
}

}  // namespace quenza
