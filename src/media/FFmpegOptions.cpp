/*
 * Turns the option records of one conversion into settings on an engine. Input options go straight
 * through ApplyInputOptions. Output options take two passes around the adding of the output file:
 * ApplyOutputOptionsBefore sets the default stream settings, the free-text extra options and the
 * typed fields, and ApplyOutputOptionsAfter, once the output exists, replays each stream-adding
 * line with the stream settings queued for it. One TPendingOptions, filled by the first pass,
 * carries those settings to the second, so both passes must get the same object. The date helpers
 * turn a day-based timestamp into whole Unix seconds for the timestamp option.
 */
#include "media/FFmpegOptions.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <set>

#include "engine/FFmpeg.h"
#include "engine/FFmpegException.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"

namespace quenza {

namespace {

// Input lines that belong to outputs.
const std::set<std::string> kInputSkipped = {"newvideo", "newaudio", "newsubtitle", "apre",
                                             "vpre",     "spre",     "vfilters",    "vf"};

// Output lines that are stream settings, kept for the defaults and the added streams.
const std::set<std::string> kStreamSettings = {"acodec", "vcodec", "scodec", "apre", "vpre",
                                               "spre",   "s",      "vfilters", "vf"};

// Lines that add a new stream to the current output; only ApplyOutputOptionsAfter hands them to
// the engine, once the output has been added.
bool IsStreamAdding(const std::string& name) {
  return name == "newaudio" || name == "newvideo" || name == "newsubtitle";
}

// A setting given by name, skipped when empty.
void SetIfGiven(TCustomFFmpeg& engine, const std::string& name, const std::string& value) {
  if (!value.empty()) engine.SetOption(name, value);
}

// Zero or a negative value means unset, so the engine keeps its own value.
void SetIntIfPositive(TCustomFFmpeg& engine, const char* name, int value) {
  if (value > 0) engine.SetLibraryOptionInt(name, value);
}

// The date option text of a UTC time.
std::string UtcDateText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  char text[64];
  // gmtime_r fails for a time that a tm cannot hold, and strftime returns 0 when the text does not
  // fit in 64 characters; both become an FFmpegException naming the seconds.
  if (!gmtime_r(&t, &tm) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
    throw FFmpegException("Invalid date specification for timestamp: " + std::to_string(seconds));
  return text;
}

void ApplyStreamInfo(TCustomFFmpeg& engine, const TOutputOptions::TStreamInfo& info) {
  // RecordingTimeStamp gives nothing for a negative stamp, so then no timestamp option is set; a
  // zero stamp means the current time.
  if (std::optional<int64_t> stamp = RecordingTimeStamp(info.TimeStamp))
    engine.SetOption("timestamp", UtcDateText(*stamp));
  if (info.Year > 0) engine.AddMetadata("year", std::to_string(info.Year));
  if (info.Track > 0) engine.AddMetadata("track", std::to_string(info.Track));
  // Pointers avoid copying each text; empty texts are skipped so no blank metadata entry is added.
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &info.Title},     {"author", &info.Author}, {"copyright", &info.Copyright},
      {"comment", &info.Comment}, {"album", &info.Album},   {"genre", &info.Genre}};
  for (const auto& [key, value] : texts)
    if (!value->empty()) engine.AddMetadata(key, *value);
}

void ApplyTarget(TCustomFFmpeg& engine, const TOutputOptions& o) {
  static const char* const kTypes[] = {"vcd", "svcd", "dvd"};
  // TargetType 1 to 3 picks vcd, svcd or dvd; any other value leaves the target unset. For example
  // TargetType 2, TargetNorm 0 and TargetFallbackNorm 1 give SetTarget("svcd", "auto", "pal").
  if (o.TargetType < 1 || o.TargetType > 3) return;
  const char* norm = o.TargetNorm == 1 ? "pal" : o.TargetNorm == 2 ? "ntsc" : "auto";
  const char* fallback = o.TargetFallbackNorm == 1 ? "pal" : "ntsc";
  engine.SetTarget(kTypes[o.TargetType - 1], norm, fallback);
}

// The typed fields in record order.
void ApplyFields(TCustomFFmpeg& engine, const TOutputOptions& o) {
  SetIfGiven(engine, "f", o.FileFormat);
  SetIntIfPositive(engine, "packetsize", o.PacketSize);
  SetIntIfPositive(engine, "muxrate", o.MuxRate);
  // Unlike the SetIntIfPositive lines, these setters are always called, with whatever value the
  // record holds.
  engine.SetMuxMaxDelay(o.MuxDelay);
  engine.SetMuxPreload(o.MuxPreload);

  if (o.DisableAudio) engine.SetOption("an", "1");
  engine.SetAudioVolume(o.AudioVolume);
  engine.SetAudioChannels(o.AudioChannels);
  engine.SetAudioSampleRate(o.AudioSampleRate);
  SetIntIfPositive(engine, "ab", o.AudioBitrate);
  SetIntIfPositive(engine, "abt", o.AudioBitrateTolerance);
  // The language options are passed even when empty.
  engine.SetOption("alang", o.AudioLanguage);
  engine.SetAudioSyncMethod(o.AudioSync);
  if (!o.AudioTag.empty()) engine.SetAudioTag(o.AudioTag);

  if (o.DisableVideo) engine.SetOption("vn", "1");
  if (!o.FrameRate.empty()) engine.SetFrameRate(o.FrameRate);
  if (!o.FrameAspectRatio.empty()) engine.SetAspect(o.FrameAspectRatio);
  engine.SetCropTop(o.CropTop);
  engine.SetCropBottom(o.CropBottom);
  engine.SetCropLeft(o.CropLeft);
  engine.SetCropRight(o.CropRight);
  SetIntIfPositive(engine, "g", o.GOPSize);
  SetIntIfPositive(engine, "vb", o.VideoBitrate);
  SetIntIfPositive(engine, "maxrate", o.VideoMaxRate);
  SetIntIfPositive(engine, "minrate", o.VideoMinRate);
  SetIntIfPositive(engine, "bt", o.VideoBitrateTolerance);
  SetIntIfPositive(engine, "bufsize", o.VideoBufSize);
  engine.SetVideoSyncMethod(o.VideoSync);
  if (!o.VideoTag.empty()) engine.SetVideoTag(o.VideoTag);
  engine.SetOption("vlang", o.VideoLanguage);

  if (o.DisableSubtitle) engine.SetOption("sn", "1");
  engine.SetOption("slang", o.SubtitleLanguage);

  // isync is always written, as 1 or 0, while the other flags are written only when set.
  engine.SetOption("isync", o.InputSync ? "1" : "0");
  if (o.CopyTimestamps) engine.SetOption("copyts", "1");
  engine.SetStartTime(o.StartTime);
  engine.SetRecordingTime(o.RecordingTime);
  ApplyStreamInfo(engine, o.Info);
}

}  // namespace

TOptionLines ParseExtOptions(const std::string& text) { return ParseOptionList(text); }

void ApplyInputOptions(TCustomFFmpeg& engine, TInputOptions& options, const std::string& fileName) {
  if (options.FileName.empty()) options.FileName = fileName;
  // Extra lines that belong to outputs are dropped; the rest are set in the order written, before
  // the format, start time and program id, so those typed fields are applied last.
  for (const auto& [name, value] : ParseExtOptions(options.ExtOptions))
    if (!kInputSkipped.count(name)) engine.SetOption(name, value);
  if (!options.FileFormat.empty()) engine.SetInputFormat(options.FileFormat);
  engine.SetStartTime(options.StartTime);
  engine.SetProgramId(options.ProgramID);
}

// Defaults holds a "def_" key for every stream setting, seeded from the typed codec, preset, frame
// size and filter fields.
void TPendingOptions::Build(const TOutputOptions& o) {
  Defaults = {{"def_acodec", o.AudioCodec},   {"def_vcodec", o.VideoCodec},
              {"def_scodec", o.SubtitleCodec}, {"def_apre", o.AudioPreset},
              {"def_vpre", o.VideoPreset},     {"def_spre", o.SubtitlePreset},
              {"def_s", o.FrameSize},          {"def_vf", o.VideoFilters}};
  Pending.clear();
  // Each nonempty stream-setting line is queued in Pending in text order and also fills its
  // default when the typed field left it empty. Example: typed VideoCodec empty, extra lines
  // vcodec mpeg4 then vcodec h264: def_vcodec becomes mpeg4 and Pending holds both.
  for (const auto& [line, value] : ParseExtOptions(o.ExtOptions)) {
    if (value.empty() || !kStreamSettings.count(line)) continue;
    // vfilters and vf are one setting, stored under vf.
    const std::string name = line == "vfilters" ? "vf" : line;
    std::string& def = Defaults["def_" + name];
    if (def.empty()) def = value;
    Pending.emplace_back(name, value);
  }
}

// Returns and removes the first pending value of that name, so repeated stream-adding lines use
// queued settings in order; with none left the default is returned every time, and a name with no
// default gives an empty string. After the example in Build, Take("vcodec") yields mpeg4, h264,
// then mpeg4 again.
std::string TPendingOptions::Take(const std::string& name) {
  for (auto it = Pending.begin(); it != Pending.end(); ++it) {
    if (it->first != name) continue;
    std::string value = std::move(it->second);
    Pending.erase(it);
    return value;
  }
  auto def = Defaults.find("def_" + name);
  return def == Defaults.end() ? std::string() : def->second;
}

void ApplyOutputOptionsBefore(TCustomFFmpeg& engine, TOutputOptions& options,
                              const std::string& fileName, TPendingOptions& pending) {
  if (options.FileName.empty()) options.FileName = fileName;
  // Build must run before the at() calls below, which throw std::out_of_range for a key Build did
  // not put in Defaults.
  pending.Build(options);
  const auto& def = pending.Defaults;

  for (const char* name : {"acodec", "vcodec", "scodec", "apre", "vpre", "spre"})
    SetIfGiven(engine, name, def.at(std::string("def_") + name));
  // Stream-adding lines and stream settings are held back here; stream settings reach the engine
  // only through the defaults and Take.
  for (const auto& [name, value] : ParseExtOptions(options.ExtOptions))
    if (!IsStreamAdding(name) && !kStreamSettings.count(name)) engine.SetOption(name, value);
  ApplyFields(engine, options);
  ApplyTarget(engine, options);
  // Frame size and filters are set after the target, so they are the later calls.
  SetIfGiven(engine, "s", def.at("def_s"));
  SetIfGiven(engine, "vf", def.at("def_vf"));
}

void ApplyOutputOptionsAfter(TCustomFFmpeg& engine, const TOutputOptions& options,
                             TPendingOptions& pending) {
  for (const auto& [name, value] : ParseExtOptions(options.ExtOptions)) {
    // Each stream-adding line, in text order, first takes the next queued settings of its kind and
    // then adds its stream; newvideo takes vcodec, vpre, s and vf, and the last branch,
    // newsubtitle, takes scodec and spre.
    if (!IsStreamAdding(name)) continue;
    std::vector<const char*> settings;
    if (name == "newaudio")
      settings = {"acodec", "apre"};
    else if (name == "newvideo")
      settings = {"vcodec", "vpre", "s", "vf"};
    else
      settings = {"scodec", "spre"};
    // An empty result, with nothing pending and no default, sets nothing.
    for (const char* setting : settings) SetIfGiven(engine, setting, pending.Take(setting));
    engine.SetOption(name, value);
  }
}

int64_t DateTimeToUnixTime(double timeStamp, double localUtcOffsetDays) {
  // The stamp counts days: 25569 days and the local offset are taken off and the rest turned into
  // whole seconds, rounded in the current rounding mode. Example: 25570.5 with offset 0 gives 1.5
  // days, 129600 seconds.
  const double seconds = std::nearbyint((timeStamp - 25569.0 - localUtcOffsetDays) * 86400.0);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // The negated test also rejects NaN, which fails every comparison.
  if (!(seconds > -kLimit && seconds < kLimit))
    throw FFmpegException("Invalid date specification for timestamp: " + FixedToText(timeStamp, 6));
  return static_cast<int64_t>(seconds);
}

double LocalUtcOffsetDays() {
  // tzset makes localtime_r read the current TZ setting.
  tzset();
  const time_t now = std::time(nullptr);
  std::tm local{};
  // If the local time cannot be had, the offset is taken as zero, that is UTC.
  if (!localtime_r(&now, &local)) return 0.0;
  // tm_gmtoff is seconds east of UTC, so 3600 gives 1/24 day; it is the offset now, not at the
  // stamp's own date.
  return static_cast<double>(local.tm_gmtoff) / 86400.0;
}

std::optional<int64_t> RecordingTimeStamp(double timeStamp) {
  // Positive stamps are converted, negative ones give nothing, and zero falls through to the
  // current time.
  if (timeStamp > 0) return DateTimeToUnixTime(timeStamp, LocalUtcOffsetDays());
  if (timeStamp != 0) return std::nullopt;
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  // Microseconds are divided by 1e6 and rounded to whole seconds, so 1.6 s gives 2.
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(us) / 1e6));
}

}  // namespace quenza
