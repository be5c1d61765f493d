/*
 * Probes a media file, or a format context handed in by the caller, through the FFmpeg libraries
 * and reports on it: stream counts by kind, file-level tags and times, per-stream audio and video
 * details, and a multi-line text report. LoadFile opens and owns a context, while AttachContext
 * only borrows one. Both then call Refresh, which caches the file size, the stream counts and the
 * first stream of each kind for the getters. Every public query first passes RequireFile, which
 * logs a warning when nothing is loaded. GetInfoText builds the report from StreamLine and
 * AddMetadata lines and joins them with CRLF.
 */
#include "media/AVProbe.h"

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
#include <libavutil/rational.h>
}

#include "engine/DisplayOrientation.h"
#include "engine/EngineHost.h"
#include "engine/ErrorText.h"
#include "engine/FFmpegException.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"
#include "engine/UnicodeProtocol.h"
#include "media/ClockText.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"

namespace quenza {

namespace {

// Target time base for rescaling stream ticks into microseconds.
constexpr AVRational kMicroseconds{1, 1000000};

// Saturates instead of wrapping, e.g. a bit rate of 3000000000 becomes INT_MAX rather than a
// negative int.
int ClampToInt(int64_t v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// A missing key and an empty value both give an empty string, so callers cannot tell them apart.
std::string DictValue(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, 0);
  return e && e->value ? std::string(e->value) : std::string();
}

// The leading decimal number of a tag value ("2011-05-01" -> 2011, "3/12" -> 3), 0
// when it has none.
int LeadingNumber(const std::string& text) {
  // Only spaces are skipped, and a sign is not accepted: "-5" gives 0.
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  if (!std::isdigit(static_cast<unsigned char>(*s))) return 0;
  // strtoll stops at the first non-digit, so "3/12" reads 3; a run of digits too long for int is
  // clamped to INT_MAX.
  return ClampToInt(std::strtoll(s, nullptr, 10));
}

// A zero denominator would break rescaling: 25/0 becomes 25/25, and 0/0 becomes 0/1.
AVRational RepairedTimeBase(AVRational tb) {
  if (tb.den == 0) tb.den = tb.num != 0 ? tb.num : 1;
  return tb;
}

// Display names of ID3 tag identifiers; every other key is shown as stored.
const char* DisplayKey(const char* key) {
  // Four-letter and three-letter identifiers of the same frame map to the same display name;
  // lookup is a linear scan.
  static const struct {
    const char* tag;
    const char* display;
  } kKeys[] = {
      {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
      {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
      {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
      {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
      {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
      {"TSOT", "titlesort"}, {"TYER", "year"},
  };
  for (const auto& k : kKeys)
    if (std::strcmp(k.tag, key) == 0) return k.display;
  return key;
}

// Appends a "Metadata:" header and one line per tag under the given indent.
void AddMetadata(std::vector<std::string>& lines, const AVDictionary* dict, const char* indent) {
  const int count = av_dict_count(dict);
  if (count == 0) return;
  // Language is shown on the stream line itself, so a dictionary holding only "language" adds no
  // header at all.
  if (count == 1 && av_dict_get(dict, "language", nullptr, AV_DICT_MATCH_CASE)) return;
  lines.push_back(std::string(indent) + "Metadata:");
  const AVDictionaryEntry* e = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous entry steps
  // through them in order.
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (std::strcmp(e->key, "language") == 0) continue;
    // Keys are padded to 16 columns so the values line up.
    lines.push_back(StrFormat("%s  %-16s: %s", indent, DisplayKey(e->key), e->value));
  }
}

// Rate as the report shows it: two decimals when it has a fraction, whole numbers
// otherwise, and thousands with "k" when a whole multiple of 1000.
std::string RateText(double d, const char* postfix) {
  // Example: 29.97 gives v 2997, which has a fraction, so ", 29.97 fps". 25 gives 2500, so ", 25
  // fps". 90000 gives 9000000, a multiple of 100000, so ", 90k tbn".
  const long long v = std::llrint(d * 100);  // to nearest, halves to even
  if (v % 100 != 0) return StrFormat(", %3.2f %s", d, postfix);
  if (v % 100000 != 0) return StrFormat(", %1.0f %s", d, postfix);
  return StrFormat(", %1.0fk %s", d / 1000, postfix);
}

// A zero part means the rate is unknown and nothing is shown. The inverse is used for time bases:
// 1/90000 is shown as 90k.
std::string RateIfSet(AVRational r, bool inverse, const char* postfix) {
  if (r.num == 0 || r.den == 0) return std::string();
  return RateText(inverse ? 1 / av_q2d(r) : av_q2d(r), postfix);
}

// A context filled from the stream's parameters, never opened; null when it cannot be
// made.
AVCodecContextPtr ParameterContext(const AVStream* st) {
  // Allocated without a codec and never opened, so it only carries the copied parameters for
  // avcodec_string to describe.
  AVCodecContextPtr ctx(avcodec_alloc_context3(nullptr));
  if (ctx && avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) ctx.reset();
  return ctx;
}

#ifndef AV_CODEC_PROP_FIELDS
// A decoder opened on a stream's parameters; closed under the codec lock.
struct TOpenedDecoderDeleter {
  // Contexts that were opened are freed under the recursive codec lock, matching how they were
  // made.
  void operator()(AVCodecContext* ctx) const {
    std::lock_guard<std::recursive_mutex> lock(CodecLock());
    avcodec_free_context(&ctx);
  }
};
#endif

// Ticks of the decoder's time base per frame: 2 for codecs that time fields.
int TicksPerFrame(const AVStream* st) {
#ifdef AV_CODEC_PROP_FIELDS
  // Codecs flagged as timing fields count two ticks per frame; without a descriptor the count is
  // 1.
  const AVCodecDescriptor* desc = avcodec_descriptor_get(st->codecpar->codec_id);
  return desc && (desc->props & AV_CODEC_PROP_FIELDS) ? 2 : 1;
#else
  // Only an opened decoder knows its ticks per frame.
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  // Each failure on the way to an opened decoder falls back to one tick per frame.
  if (!codec) return 1;
  AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) return 1;
  ctx->thread_count = 1;
  // Opened single-threaded.
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return 1;
  // Ownership passes to the locking deleter only after a successful open; before that the plain
  // pointer frees a context that was never opened.
  std::unique_ptr<AVCodecContext, TOpenedDecoderDeleter> opened(ctx.release());
  return opened->ticks_per_frame > 0 ? opened->ticks_per_frame : 1;
#endif
}

// The time base the old per-stream decoder context carried: one tick of a frame at the
// stream's real (else average) frame rate. 0/1 when the rate is unknown.
AVRational DecoderTimeBase(const AVStream* st) {
  // Example: r_frame_rate 30000/1001 with 2 ticks per frame gives 60000/1001, inverted to
  // 1001/60000, which is shown as "59.94 tbc".
  AVRational rate = st->r_frame_rate;
  if (rate.num == 0 || rate.den == 0) rate = st->avg_frame_rate;
  // A zero or negative rate gives 0/1, which RateIfSet treats as unset.
  if (rate.num <= 0 || rate.den <= 0) return {0, 1};
  return av_inv_q(av_mul_q(rate, AVRational{TicksPerFrame(st), 1}));
}

// Prefers the decoder's name with its long name in parentheses, then the descriptor's name, then
// the raw codec tag.
std::string CodecName(const AVStream* st) {
  const AVCodecParameters* par = st->codecpar;
  if (const AVCodec* dec = avcodec_find_decoder(par->codec_id)) {
    std::string name = dec->name;
    if (dec->long_name && !Trim(dec->long_name).empty()) name += StrFormat("(%s)", dec->long_name);
    return name;
  }
  // This id is named without a descriptor lookup.
  if (par->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // Without a decoder the codec context only knows the codec id's own name.
  if (const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id)) {
    std::string name = Trim(desc->name);
    if (!name.empty()) return name;
  }
  // The tag is printed as four characters, low byte first, plus hex when all four bytes are
  // printable; otherwise as hex alone.
  const uint32_t tag = par->codec_tag;
  bool printable = true;
  for (int i = 0; i < 4; ++i) printable = printable && std::isprint((tag >> (8 * i)) & 0xFF);
  if (printable)
    return StrFormat("%c%c%c%c / 0x%04X", tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF,
                     (tag >> 24) & 0xFF, tag);
  return StrFormat("0x%04x", tag);
}

// Empty when the time cannot be converted or formatted.
std::string LocalDateTime(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::string();
  char buf[32];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) ? std::string(buf) : std::string();
}

}  // namespace

// The thresholds are strict: exactly 1024 prints "1024 Byte", 1536 prints "1.50 KB", and an
// unknown size of -1 prints "-1 Byte".
std::string FileSizeText(int64_t size) {
  if (size > (int64_t{1} << 30)) return StrFormat("%.2f GB", static_cast<double>(size) / (1 << 30));
  if (size > (int64_t{1} << 20)) return StrFormat("%.2f MB", static_cast<double>(size) / (1 << 20));
  if (size > 1024) return StrFormat("%.2f KB", static_cast<double>(size) / 1024);
  return StrFormat("%" PRId64 " Byte", size);
}

TCustomAVProbe::TCustomAVProbe() = default;

// Close releases an owned context; a borrowed one is left to its owner.
TCustomAVProbe::~TCustomAVProbe() { Close(); }

// Throws for the first missing library in table order, so only one is named even when several are
// absent.
void TCustomAVProbe::CheckLibraries() {
  static const struct {
    TLibraryIndex index;
    const char* message;
  } kRequired[] = {
      {liAVCodec, "LibAVCodec not loaded."},
      {liAVFormat, "LibAVFormat not loaded."},
      {liAVUtil, "LibAVUtil not loaded."},
      {liSWScale, "LibSwScale not loaded."},
  };
  for (const auto& r : kRequired)
    if (!FFLoader().LibraryLoaded(r.index)) throw FFmpegException(r.message);
}

// Keeps the message for later queries and logs it.
void TCustomAVProbe::ReportError(TLogLevel level, const std::string& msg) {
  fLastError = msg;
  GetLogger().Log(this, level, msg);
}

// Gate for every query; it fails with a logged warning while no context is loaded or attached.
bool TCustomAVProbe::RequireFile() {
  if (fContext) return true;
  ReportError(llWarning, "file not loaded.");
  return false;
}

// Failures on the way leave the probe empty, because the previous file is closed first.
bool TCustomAVProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
  CheckLibraries();
  const TCNumericScope numeric;  // the demuxers' probing reads number text
  // Also resets the counts to -1 and clears the forced format, so a failed load leaves nothing
  // from the previous file.
  CloseFile();

  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = av_find_input_format(formatName.c_str());
    if (!format) {
      // Recorded in fLastError only, without logging.
      fLastError = StrFormat("Unknown input format: %s", formatName.c_str());
      return false;
    }
  }

  AVFormatContext* ctx = avformat_alloc_context();
  int ret = AVERROR(ENOMEM);
  if (ctx) {
    // Non-blocking reads for the demuxer.
    ctx->flags |= AVFMT_FLAG_NONBLOCK;
    ret = OpenInputURL(&ctx, FileNameToURL(fileName), format, nullptr);  // frees ctx on failure
  }
  if (ret < 0) {
    ReportError(llError, LibraryError(fileName, ret));
    return false;
  }
  // Takes ownership only after the open succeeded; if finding stream info fails, this guard frees
  // the context.
  TInputContextPtr owned(ctx);

  if (avformat_find_stream_info(ctx, nullptr) < 0) {
    // Like the unknown format, this failure is recorded without logging.
    fLastError = StrFormat("%s: could not find codec parameters", fileName.c_str());
    return false;
  }

  // fContext, fOwnsContext and fFileName must be set before Refresh, which may call FileName for
  // its size fallback.
  fOwned = std::move(owned);
  fContext = ctx;
  fOwnsContext = true;
  fFileName = fileName;
  Refresh();
  fForcedFormat = formatName;
  return true;
}

// Borrows the context: fOwned stays empty, so Close never frees it. A null context leaves every
// count at -1.
void TCustomAVProbe::AttachContext(AVFormatContext* context) {
  CheckLibraries();
  CloseFile();
  fContext = context;
  fOwnsContext = false;
  Refresh();
}

// Drops the context but keeps the cached counts and forced format; CloseFile also resets those.
void TCustomAVProbe::Close() {
  fOwned.reset();
  fContext = nullptr;
  fOwnsContext = false;
  fFileName.clear();
}

void TCustomAVProbe::CloseFile() {
  Close();
  fForcedFormat.clear();
  Refresh();
}

// -1 in every count and index means nothing is loaded.
void TCustomAVProbe::Refresh() {
  fFileSize = -1;
  fStreamCount = fProgramCount = -1;
  fAudioStreamCount = fVideoStreamCount = fSubtitleStreamCount = -1;
  fFirstAudioStream = fFirstVideoStream = fFirstSubtitleStream = -1;
  if (!fContext) return;

  int64_t size = -1;
  // Formats flagged AVFMT_NOFILE do no real I/O, so their size is taken from the filesystem only.
  if (fContext->pb && !(fContext->iformat && (fContext->iformat->flags & AVFMT_NOFILE)))
    size = avio_size(fContext->pb);
  // Falls back to the filesystem when the I/O layer reports no size; errors are taken through
  // error_code, not exceptions.
  if (size <= 0) {
    std::error_code ec;
    const std::filesystem::path path(FileName());
    if (std::filesystem::is_regular_file(path, ec)) {
      const auto fsSize = std::filesystem::file_size(path, ec);
      if (!ec) size = static_cast<int64_t>(fsSize);
    }
  }
  // A negative error code from avio_size becomes -1, while a size of 0 stays 0.
  fFileSize = size < 0 ? -1 : size;

  fStreamCount = static_cast<int>(fContext->nb_streams);
  fProgramCount = static_cast<int>(fContext->nb_programs);
  fAudioStreamCount = fVideoStreamCount = fSubtitleStreamCount = 0;
  // The first index of each kind is recorded when its count goes from 0 to 1; other media types
  // are counted nowhere.
  for (int i = 0; i < fStreamCount; ++i) {
    switch (fContext->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        if (fAudioStreamCount++ == 0) fFirstAudioStream = i;
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (fVideoStreamCount++ == 0) fFirstVideoStream = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (fSubtitleStreamCount++ == 0) fFirstSubtitleStream = i;
        break;
      default:
        break;
    }
  }
}

// Owned files report the name they were loaded with; attached contexts report their URL converted
// back to a file name.
std::string TCustomAVProbe::FileName() {
  if (!RequireFile()) return std::string();
  if (fOwnsContext) return fFileName;
  return fContext->url ? URLToFileName(fContext->url) : std::string();
}

std::string TCustomAVProbe::FormatName() {
  if (!RequireFile()) return std::string();
  return fContext->iformat && fContext->iformat->name ? fContext->iformat->name : "";
}

// Start time and duration are in the libraries' microsecond units, or -1 when unknown.
bool TCustomAVProbe::GetFileStreamInfo(TFileStreamInfo& info) {
  info = TFileStreamInfo();
  if (!RequireFile()) return false;
  const AVFormatContext* ic = fContext;
  info.StartTime = ic->start_time == AV_NOPTS_VALUE ? -1 : ic->start_time;
  info.Duration = ic->duration == AV_NOPTS_VALUE ? -1 : ic->duration;
  info.BitRate = ClampToInt(ic->bit_rate);

  // The libraries keep creation time, year and track as tags.
  info.TimeStamp = 0;
  const std::string created = DictValue(ic->metadata, "creation_time");
  int64_t us = 0;
  // A creation time that cannot be parsed leaves TimeStamp at 0; the parsed microseconds are cut
  // to whole seconds.
  if (!created.empty() && av_parse_time(&us, created.c_str(), 0) == 0) info.TimeStamp = us / 1000000;
  std::string year = DictValue(ic->metadata, "year");
  // "date" is the fallback, e.g. "2011-05-01" gives year 2011.
  if (year.empty()) year = DictValue(ic->metadata, "date");
  info.Year = LeadingNumber(year);
  info.Track = LeadingNumber(DictValue(ic->metadata, "track"));

  info.Title = DictValue(ic->metadata, "title");
  info.Author = DictValue(ic->metadata, "author");
  info.Copyright = DictValue(ic->metadata, "copyright");
  info.Comment = DictValue(ic->metadata, "comment");
  info.Album = DictValue(ic->metadata, "album");
  info.Genre = DictValue(ic->metadata, "genre");
  return true;
}

// A negative index selects the first stream of the kind, with an error only when there is none. An
// out-of-range index or wrong media type gives -1 with an error.
int TCustomAVProbe::ResolveStream(int streamIndex, int mediaType, int firstOfKind,
                                  const char* kindName) {
  if (!RequireFile()) return -1;
  if (streamIndex < 0) {
    if (firstOfKind < 0) ReportError(llError, StrFormat("no %s stream.", kindName));
    return firstOfKind;
  }
  if (streamIndex >= fStreamCount) {
    ReportError(llError, StrFormat("stream index #%d is invalid.", streamIndex));
    return -1;
  }
  if (fContext->streams[streamIndex]->codecpar->codec_type != mediaType) {
    ReportError(llError, StrFormat("stream #%d is not %s stream.", streamIndex, kindName));
    return -1;
  }
  return streamIndex;
}

// Fields stay at their defaults when the stream's start time or duration is unknown.
void TCustomAVProbe::FillCommon(int streamIndex, TStreamInfo& info) const {
  const AVStream* st = fContext->streams[streamIndex];
  const AVRational tb = RepairedTimeBase(st->time_base);
  info.Language = DictValue(st->metadata, "language");
  info.CodecName = CodecName(st);
  if (st->start_time != AV_NOPTS_VALUE) {
    info.StartTime = st->start_time;
    // Example: start 90000 in 1/90000 becomes 1000000 microseconds.
    info.StartTimeUS = av_rescale_q(st->start_time, tb, kMicroseconds);
  }
  if (st->duration != AV_NOPTS_VALUE) {
    info.Duration = st->duration;
    info.DurationUS = av_rescale_q(st->duration, tb, kMicroseconds);
  }
  info.BitRate = ClampToInt(st->codecpar->bit_rate);
}

bool TCustomAVProbe::GetAudioStreamInfo(int streamIndex, TAudioStreamInfo& info) {
  info = TAudioStreamInfo();
  // With a negative index, the first audio stream is used.
  const int n = ResolveStream(streamIndex, AVMEDIA_TYPE_AUDIO, fFirstAudioStream, "audio");
  if (n < 0) return false;
  FillCommon(n, info);
  const AVCodecParameters* par = fContext->streams[n]->codecpar;
  info.Channels = par->ch_layout.nb_channels;
  info.SampleRate = par->sample_rate;
  info.SampleFormat = par->format;
  return true;
}

bool TCustomAVProbe::GetVideoStreamInfo(int streamIndex, TVideoStreamInfo& info) {
  info = TVideoStreamInfo();
  const int n = ResolveStream(streamIndex, AVMEDIA_TYPE_VIDEO, fFirstVideoStream, "video");
  if (n < 0) return false;
  FillCommon(n, info);
  AVStream* st = fContext->streams[n];
  const AVCodecParameters* par = st->codecpar;
  // The picture as displayed: a display matrix that turns it a quarter swaps its sides
  // and its pixels' aspect.
  const bool turned = StreamDisplayOrientation(st).swapsSides;
  // Example: a 1920x1080 stream turned a quarter reports width 1080 and height 1920.
  info.Height = turned ? par->width : par->height;
  info.Width = turned ? par->height : par->width;
  // The stream's ratio when it has one, else the codec's.
  AVRational sar = av_guess_sample_aspect_ratio(fContext, st, nullptr);
  // Turning also flips the pixel shape, e.g. 4:3 pixels become 3:4.
  if (turned && sar.num) sar = av_inv_q(sar);
  // Display ratio = sample ratio × width / height, e.g. 1:1 pixels at 1920x1080 give 1.78; 0 when
  // either is unknown.
  info.DisplayAspectRatio =
      sar.num == 0 || info.Height == 0
          ? 0.0f
          : static_cast<float>(av_q2d(sar) * info.Width / info.Height);
  info.PixelFormat = par->format;
  info.FrameRateNum = st->r_frame_rate.num;
  info.FrameRateDen = st->r_frame_rate.den;
  // FrameCount keeps its default when the container gives no count.
  if (st->nb_frames > 0) info.FrameCount = st->nb_frames;
  return true;
}

// Unlike ResolveStream, a negative index is an error here, not a request for the first stream.
bool TCustomAVProbe::IsStreamOfType(int streamIndex, int mediaType) {
  if (!RequireFile()) return false;
  if (streamIndex < 0 || streamIndex >= fStreamCount) {
    ReportError(llError, StrFormat("stream index #%d is invalid.", streamIndex));
    return false;
  }
  return fContext->streams[streamIndex]->codecpar->codec_type == mediaType;
}

bool TCustomAVProbe::IsAudioStream(int streamIndex) { return IsStreamOfType(streamIndex, AVMEDIA_TYPE_AUDIO); }

bool TCustomAVProbe::IsVideoStream(int streamIndex) { return IsStreamOfType(streamIndex, AVMEDIA_TYPE_VIDEO); }

// Builds one report line: "Stream #i", an optional id and language, the reduced time base, the
// codec description, an optional PAR/DAR, video rates, start and duration.
std::string TCustomAVProbe::StreamLine(int streamIndex) const {
  const AVStream* st = fContext->streams[streamIndex];
  const AVCodecParameters* par = st->codecpar;

  std::string line = StrFormat("Stream #%d", streamIndex);
  if (fContext->iformat && (fContext->iformat->flags & AVFMT_SHOW_IDS)) line += StrFormat("[0x%x]", st->id);
  const std::string language = DictValue(st->metadata, "language");
  if (!language.empty()) line += StrFormat("(%s)", language.c_str());
  // Reduces, e.g., 2/180000 to 1/90000; g is 0 only for 0/0, so it is set to 1 to avoid dividing
  // by zero.
  int g = av_gcd(st->time_base.num, st->time_base.den);
  if (g == 0) g = 1;
  line += StrFormat(", %d/%d", st->time_base.num / g, st->time_base.den / g);

  char description[256] = "";
  // When no context can be made, the media type and codec id name stand in for the description.
  if (AVCodecContextPtr ctx = ParameterContext(st)) {
    avcodec_string(description, sizeof description, ctx.get(), 0);
  } else {
    const char* type = av_get_media_type_string(par->codec_type);
    std::snprintf(description, sizeof description, "%s: %s", type ? type : "unknown",
                  avcodec_get_name(par->codec_id));
  }
  line += StrFormat(": %s", description);

  // Appended only when the stream's pixel ratio differs from the codec's. Example: 720x576 with
  // 16:15 gives 11520:8640, reduced to DAR 4:3.
  if (st->sample_aspect_ratio.num != 0 && av_cmp_q(st->sample_aspect_ratio, par->sample_aspect_ratio) != 0) {
    AVRational dar{0, 1};
    av_reduce(&dar.num, &dar.den, int64_t{par->width} * st->sample_aspect_ratio.num,
              int64_t{par->height} * st->sample_aspect_ratio.den, 1024 * 1024);
    line = StrFormat("%s, PAR %d:%d DAR %d:%d", line.c_str(), st->sample_aspect_ratio.num,
                     st->sample_aspect_ratio.den, dar.num, dar.den);
  }

  // fps is the average rate, tbr the real rate, tbn the inverse stream time base, and tbc the
  // inverse decoder time base; unknown ones are left out.
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    line += RateIfSet(st->avg_frame_rate, false, "fps");
    line += RateIfSet(st->r_frame_rate, false, "tbr");
    line += RateIfSet(st->time_base, true, "tbn");
    line += RateIfSet(DecoderTimeBase(st), true, "tbc");
  }

  const AVRational tb = RepairedTimeBase(st->time_base);
  if (st->start_time != AV_NOPTS_VALUE)
    line += ", StartTime: " + MicrosecondsToSecondsText(av_rescale_q(st->start_time, tb, kMicroseconds));
  // Duration always appears; an unknown one is passed on as AV_NOPTS_VALUE for DurationToClock to
  // show.
  line += ", Duration: " +
          DurationToClock(st->duration == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                                         : av_rescale_q(st->duration, tb, kMicroseconds));
  return line;
}

// Files first, then each program with its streams, then streams in no program.
std::string TCustomAVProbe::GetInfoText() {
  if (!RequireFile()) return std::string();
  const TCNumericScope numeric;  // the libraries' stream descriptions are data too
  const AVFormatContext* ic = fContext;
  std::vector<std::string> lines;

  lines.push_back("File Name: " + FileName());
  const AVInputFormat* fmt = ic->iformat;
  lines.push_back(StrFormat("Format Name: %s", fmt && fmt->name ? fmt->name : ""));
  lines.push_back(StrFormat("Format Long Name: %s", fmt && fmt->long_name ? fmt->long_name : ""));
  lines.push_back("File Size: " + FileSizeText(fFileSize));

  TFileStreamInfo info;
  GetFileStreamInfo(info);
  lines.push_back(info.Duration < 0 ? std::string("Duration: N/A") : "Duration: " + DurationToClock(info.Duration));
  if (info.StartTime >= 0) lines.push_back("StartTime: " + MicrosecondsToSecondsText(info.StartTime));
  // Integer kb/s, e.g. 1411200 gives "1411 kb/s"; 0 or less shows N/A.
  lines.push_back(info.BitRate < 1 ? std::string("Bit Rate: N/A")
                                   : StrFormat("Bit Rate: %d kb/s", info.BitRate / 1000));
  if (info.TimeStamp > 0) lines.push_back("Time Stamp: " + LocalDateTime(info.TimeStamp));
  AddMetadata(lines, ic->metadata, "");

  // Marks streams already listed under a program, so the last pass prints only the rest.
  std::vector<bool> shown(ic->nb_streams, false);
  for (unsigned p = 0; p < ic->nb_programs; ++p) {
    const AVProgram* program = ic->programs[p];
    // Older demuxers named the tags "provider_name" and "name"; today's use "service_*".
    std::string provider = DictValue(program->metadata, "provider_name");
    if (provider.empty()) provider = DictValue(program->metadata, "service_provider");
    std::string name = DictValue(program->metadata, "name");
    if (name.empty()) name = DictValue(program->metadata, "service_name");
    lines.push_back(StrFormat("Program %d %s@%s", program->id, provider.empty() ? "N/A" : provider.c_str(),
                              name.empty() ? "N/A" : name.c_str()));
    AddMetadata(lines, program->metadata, "  ");
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
      const unsigned n = program->stream_index[k];
      // Indexes beyond the stream array are skipped.
      if (n >= ic->nb_streams) continue;
      lines.push_back(StreamLine(static_cast<int>(n)));
      AddMetadata(lines, ic->streams[n]->metadata, "  ");
      // A stream in several programs is listed under each of them.
      shown[n] = true;
    }
  }
  for (unsigned n = 0; n < ic->nb_streams; ++n) {
    if (shown[n]) continue;
    lines.push_back(StreamLine(static_cast<int>(n)));
    AddMetadata(lines, ic->streams[n]->metadata, "  ");
  }

  std::string text;
  // Lines are joined with CRLF and have no trailing break.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace quenza
