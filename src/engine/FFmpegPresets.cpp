// Presets (built-in and preset files) and target presets.

#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "engine/BuiltinPresets.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegException.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"

namespace quenza {

namespace {

// Only an existing regular file is opened, so a directory or device path fails like a missing one.
// On any failure `text` is left as it was and false is returned.
bool ReadWholeFile(const std::string& path, std::string& text) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

// Each norm picks the target frame rate further down: PAL 25, NTSC 30000/1001, film 24000/1001.
enum TNorm { nmPal, nmNtsc, nmFilm };

}  // namespace

// Built-in presets are searched first, except for "fpre". A bare name that is not built in is
// retried as "<codec>-<name>". For example, vpre "fast" with video codec "libx264" tries "fast"
// and then "libx264-fast". When no codec of the preset's own kind is set, the pending subtitle
// codec is used if there is one.
void TCustomFFmpeg::SetPreset(const std::string& kind, const std::string& value) {
  if (kind.empty() || value.empty()) return;
  std::string lookedUp = value;
  const std::string* builtin = nullptr;
  if (kind != "fpre") {
    builtin = FindBuiltinPreset(value);
    if (!builtin) {
      const std::string* codec = nullptr;
      if (kind == "vpre" && !s_.video.codec_name.empty()) codec = &s_.video.codec_name;
      if (kind == "apre" && !s_.audio.codec_name.empty()) codec = &s_.audio.codec_name;
      if (!codec && !s_.subtitle.codec_name.empty()) codec = &s_.subtitle.codec_name;
      if (codec) {
        lookedUp = *codec + "-" + value;
        builtin = FindBuiltinPreset(lookedUp);
      }
    }
  }
  std::string text;
  if (builtin) {
    text = *builtin;
  } else {
    // Only when no built-in matched is `value` read as a file path. The name is reset so that
    // errors quote the path as given, not the codec-prefixed form.
    lookedUp = value;
    if (!ReadWholeFile(value, text)) throw FFmpegException("Preset \"" + value + "\" not found");
  }
  ApplyPresetText(lookedUp, text);
}

void TCustomFFmpeg::ApplyPresetText(const std::string& presetName, const std::string& text) {
  // The whole text is trimmed and its line breaks normalised before splitting, and each line is
  // trimmed again. Blank lines are skipped, and lines are applied in order, so a later key
  // overrides an earlier one.
  std::istringstream lines(NormaliseLineBreaks(Trim(text)));
  std::string raw;
  while (std::getline(lines, raw)) {
    std::string line = Trim(raw);
    if (line.empty()) continue;
    // The split is at the first '=', so the value may hold more '=' signs: "x264opts=a=b" gives
    // key "x264opts" and value "a=b". A line without '=' has an empty value and is rejected.
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (key.empty() || value.empty())
      throw FFmpegException(presetName + ": Invalid syntax: \"" + line + "\"");
    // Codec keys are matched case-insensitively and go to the codec setters. Every other key must
    // be accepted by SetLibraryOption, or the preset fails with the parsed key and value in the
    // message.
    if (SameText(key, "acodec"))
      SetAudioCodec(value);
    else if (SameText(key, "vcodec"))
      SetVideoCodec(value);
    else if (SameText(key, "scodec"))
      SetSubtitleCodec(value);
    else if (!SetLibraryOption(key, value))
      throw FFmpegException(presetName + ": Invalid option or argument: \"" + line +
                            "\", parsed as \"" + key + "\" = \"" + value + "\"");
  }
}

void TCustomFFmpeg::SetTarget(const std::string& type, const std::string& norm,
                              const std::string& fallbackNorm) {
  const TCNumericScope numeric;
  TNorm n = nmPal;
  if (norm == "pal") {
    n = nmPal;
  } else if (norm == "ntsc") {
    n = nmNtsc;
  } else if (norm == "film") {
    n = nmFilm;
  } else {
    // This check comes before the division below. Without it a 0/0 rate would yield a meaningless
    // number instead of an error.
    if (s_.frame_rate.den == 0) throw FFmpegException("frame_rate is invalid.");
    auto classify = [](long fr, TNorm& out) {
      if (fr == 25000) {
        out = nmPal;
        return true;
      }
      // Both 29.97 and 23.976 count as NTSC, so film is never detected here. Film is chosen only
      // by name or as the fallback.
      if (fr == 29970 || fr == 23976) {
        out = nmNtsc;
        return true;
      }
      return false;
    };
    // The rate is rounded to thousandths of a frame per second. 30000/1001 gives 29970.03, which
    // rounds to 29970. 25/1 gives 25000, and 24000/1001 gives 23976.
    long fr = std::lround(static_cast<double>(s_.frame_rate.num) * 1000.0 / s_.frame_rate.den);
    bool decided = classify(fr, n);
    // When the output rate does not decide, input video rates are classified in order and the
    // first match wins.
    for (int rate : InputVideoFrameRates()) {
      if (decided) break;
      decided = classify(rate, n);
    }
    // An unrecognised fallback name means PAL.
    if (!decided) n = fallbackNorm == "film" ? nmFilm : fallbackNorm == "ntsc" ? nmNtsc : nmPal;
    if (s_.verbose > 0) Log(llVerbose, std::string("Assuming ") + (n == nmPal ? "PAL" : "NTSC") + " for target.");
  }

  const char* rate = n == nmPal ? "25" : n == nmNtsc ? "30000/1001" : "24000/1001";
  const bool pal = n == nmPal;
  // Unlike preset lines, options set here ignore SetLibraryOption's result.
  auto lib = [this](const char* name, const char* value) { SetLibraryOption(name, value); };
  // The default aspect applies only while no aspect is set (0). A user's aspect is kept.
  auto defaultAspect = [this](const char* aspect, const char* message) {
    if (s_.frame_aspect_ratio == 0) {
      OptAspect("aspect", aspect);
      Log(llInfo, message);
    }
  };

  // VCD is constant bit rate: b, maxrate and minrate are equal. The GOP size is 15 for PAL and 18
  // for NTSC and film.
  if (type == "vcd") {
    SetVideoCodec("mpeg1video");
    SetAudioCodec("mp2");
    OptFormat("f", "vcd");
    OptFrameSize("s", pal ? "352x288" : "352x240");
    OptFrameRate("r", rate);
    lib("g", pal ? "15" : "18");
    lib("b", "1150000");
    lib("maxrate", "1150000");
    lib("minrate", "1150000");
    lib("bufsize", "327680");
    lib("ab", "224000");
    // Sample rate and channel count are written straight into the settings, replacing earlier
    // values.
    s_.audio_sample_rate = 44100;
    s_.audio_channels = 2;
    lib("packetsize", "2324");
    lib("muxrate", "1411200");
    s_.mux_preload = 0.44;
    defaultAspect("4:3", "Assuming 4:3 for aspect ratio");
  } else if (type == "svcd") {
    SetVideoCodec("mpeg2video");
    SetAudioCodec("mp2");
    OptFormat("f", "svcd");
    OptFrameSize("s", pal ? "480x576" : "480x480");
    OptFrameRate("r", rate);
    lib("g", pal ? "15" : "18");
    lib("b", "2040000");
    lib("maxrate", "2516000");
    lib("minrate", "0");
    lib("bufsize", "1835008");
    lib("flags", "+scan_offset");
    lib("ab", "224000");
    s_.audio_sample_rate = 44100;
    // Only mono is raised to stereo. Any other channel count is kept.
    if (s_.audio_channels == 1) s_.audio_channels = 2;
    lib("packetsize", "2324");
    defaultAspect("4:3", "Assuming 4:3 for aspect ratio");
  } else if (type == "dvd") {
    SetVideoCodec("mpeg2video");
    SetAudioCodec("ac3");
    OptFormat("f", "dvd");
    OptFrameSize("s", pal ? "720x576" : "720x480");
    OptFrameRate("r", rate);
    lib("g", pal ? "15" : "18");
    lib("b", "6000000");
    lib("maxrate", "9000000");
    lib("minrate", "0");
    lib("bufsize", "1835008");
    lib("ab", "448000");
    s_.audio_sample_rate = 48000;
    if (s_.audio_channels == 1) s_.audio_channels = 2;
    lib("packetsize", "2048");
    lib("muxrate", "10080000");
    defaultAspect("16:9", "Assuming 16:9 for aspect ratio");
  } else if (type == "dv" || type == "dv50") {
    OptFormat("f", "dv");
    OptFrameSize("s", pal ? "720x576" : "720x480");
    OptFrameRate("r", rate);
    OptPixFmt("pix_fmt", type == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    s_.audio_sample_rate = 48000;
    s_.audio_channels = 2;
  } else {
    throw FFmpegException("Unknown target type");
  }
}

}  // namespace quenza
