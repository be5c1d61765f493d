// The generic fallback into the libraries' option system.

extern "C" {
#include <libavutil/opt.h>
}

#include "engine/EngineHost.h"
#include "engine/FFmpeg.h"
#include "engine/NumberText.h"
#include "engine/OptionCompat.h"
#include "engine/OptionParse.h"

namespace quenza {

namespace {
// Type flag masks of the codec option contexts, in TMediaKind order.
constexpr int kKindMask[mkCount] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                    AV_OPT_FLAG_SUBTITLE_PARAM, 0};
}  // namespace

// The number is turned into decimal text and goes down the same path as any textual value.
bool TCustomFFmpeg::SetLibraryOptionInt(const std::string& name, int64_t number) {
  return SetLibraryOption(name, std::to_string(number));
}

// Only video, audio and subtitle have pending encoders; other kinds, or an empty name, give an
// empty string.
std::string TCustomFFmpeg::PendingEncoderName(TMediaKind kind) const {
  const TKindSettings* k = kind == mkVideo ? &s_.video : kind == mkAudio ? &s_.audio
                           : kind == mkSubtitle                 ? &s_.subtitle
                                                                : nullptr;
  return k && !k->codec_name.empty() ? CompatEncoderName(k->codec_name) : std::string();
}

// Both parts are trimmed first. A legacy option can expand into several options, which are applied
// in order; the first failure returns false, and the ones applied before it stay set.
bool TCustomFFmpeg::SetLibraryOption(const std::string& name, const std::string& value) {
  const TCNumericScope numeric;  // av_opt_set reads reals with the C library
  const std::string n = Trim(name), v = Trim(value);
  if (n.empty() || v.empty() || !codecOpts_[mkVideo]) return false;

  TCompatOption legacy = TranslateLegacyOption(n, v, PendingEncoderName(mkVideo));
  if (legacy.kind == TCompatOption::None) return ApplyLibraryOption(n, v);
  if (!legacy.dropped.empty())
    Log(llVerbose, "Option " + legacy.dropped + " has no meaning for the installed encoder; dropped");
  for (const auto& [ln, lv] : legacy.options)
    if (!ApplyLibraryOption(ln, lv)) return false;
  return true;
}

// Tries in order: the codec contexts, the demuxer context, the scaler, a name with a one-letter a,
// v or s prefix stripped, encoder private options and finally muxer private options. Every success
// on the public contexts is recorded so CopyRecordedOptions can replay it.
bool TCustomFFmpeg::ApplyLibraryOption(const std::string& n, const std::string& v) {
  const AVOption* found = nullptr;
  int ret = 0;
  AVCodecContext* videoOpts = codecOpts_[mkVideo].get();

  for (int t = 0; t < mkCount; ++t) {
    // The lookup always uses the video context. A zero mask matches an option of any type, so such
    // kinds receive every option found there.
    const AVOption* o = av_opt_find(videoOpts, n.c_str(), nullptr, kKindMask[t], 0);
    if (!o) continue;
    found = o;
    ret = av_opt_set(codecOpts_[t].get(), n.c_str(), v.c_str(), 0);
    // Stopping here leaves the value already set on earlier kinds.
    if (ret < 0) break;
  }
  if (!found) {
    if (const AVOption* o = av_opt_find(formatOpts_.get(), n.c_str(), nullptr, 0, 0)) {
      found = o;
      ret = av_opt_set(formatOpts_.get(), n.c_str(), v.c_str(), 0);
    } else if (const AVOption* o2 = av_opt_find(scalerOpts_.get(), n.c_str(), nullptr, 0, 0)) {
      found = o2;
      ret = av_opt_set(scalerOpts_.get(), n.c_str(), v.c_str(), 0);
    }
  }
  // For example, "ab" is tried as "b" on the audio context.
  if (!found && n.size() > 1 && (n[0] == 'a' || n[0] == 'v' || n[0] == 's')) {
    TMediaKind kind = n[0] == 'a' ? mkAudio : n[0] == 'v' ? mkVideo : mkSubtitle;
    const std::string rest = n.substr(1);
    if (const AVOption* o = av_opt_find(codecOpts_[kind].get(), rest.c_str(), nullptr, 0, 0)) {
      found = o;
      ret = av_opt_set(codecOpts_[kind].get(), rest.c_str(), v.c_str(), 0);
    }
  }
  if (!found) {
    // Private options of the pending encoders, then of the pending muxer.
    int r = 0;
    // The first encoder whose private options know the name takes it; the muxer is tried only if
    // none did. Results are 1 when set, -1 for a bad value and 0 when the name is unknown.
    for (TMediaKind kind : {mkVideo, mkAudio, mkSubtitle}) {
      r = SetEncoderPrivateOption(kind, n, v);
      if (r != 0) break;
    }
    if (r == 0) r = SetFormatPrivateOption(n, v);
    if (r > 0) return true;
    if (r < 0) {
      av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", v.c_str(), n.c_str());
      return false;
    }
    return false;
  }
  if (ret < 0) {
    av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n", v.c_str(), n.c_str());
    return false;
  }
  // The option's canonical name is stored, so a prefixed name is recorded without its prefix.
  recordedOptions_.emplace_back(found->name);
  // A debug value on either context raises the host's log level to debug.
  if (videoOpts->debug != 0 || formatOpts_->debug != 0)
    if (TEngineHost* host = GetEngineHost()) host->SetLogLevelByName("debug");
  return true;
}

// A probe context per kind is rebuilt only when the pending encoder name changes, and only for
// encoders with private options. The value is checked on the probe, then kept in encoderPrivate_
// for later use.
int TCustomFFmpeg::SetEncoderPrivateOption(TMediaKind kind, const std::string& name,
                                           const std::string& value) {
  const std::string encoder = PendingEncoderName(kind);
  if (encoder.empty()) return 0;
  if (encoderProbeName_[kind] != encoder) {
    encoderProbe_[kind].reset();
    encoderProbeName_[kind] = encoder;
    if (const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str()))
      if (codec->priv_class) encoderProbe_[kind].reset(avcodec_alloc_context3(codec));
  }
  AVCodecContext* probe = encoderProbe_[kind].get();
  if (!probe || !probe->priv_data) return 0;
  if (!av_opt_find(probe->priv_data, name.c_str(), nullptr, 0, 0)) return 0;
  if (av_opt_set(probe->priv_data, name.c_str(), value.c_str(), 0) < 0) return -1;
  av_dict_set(encoderPrivate_[kind].addr(), name.c_str(), value.c_str(), 0);
  return 1;
}

// Works like SetEncoderPrivateOption, using an output context for the pending format. Accepted
// values go to formatPrivate_, which AddInputFile also passes to demuxers.
int TCustomFFmpeg::SetFormatPrivateOption(const std::string& name, const std::string& value) {
  if (s_.format_name.empty()) return 0;
  if (formatProbeName_ != s_.format_name) {
    formatProbe_.reset();
    formatProbeName_ = s_.format_name;
    AVFormatContext* ctx = nullptr;
    if (avformat_alloc_output_context2(&ctx, nullptr, s_.format_name.c_str(), nullptr) >= 0)
      formatProbe_.reset(ctx);
  }
  AVFormatContext* probe = formatProbe_.get();
  if (!probe || !probe->priv_data) return 0;
  if (!av_opt_find(probe->priv_data, name.c_str(), nullptr, 0, 0)) return 0;
  if (av_opt_set(probe->priv_data, name.c_str(), value.c_str(), 0) < 0) return -1;
  av_dict_set(formatPrivate_.addr(), name.c_str(), value.c_str(), 0);
  return 1;
}

// An option is copied only when its flags hold every bit in mask; the value moves as text, and
// failures to set are ignored. A name recorded twice is simply copied again.
void TCustomFFmpeg::CopyRecordedOptions(void* src, void* dst, int mask) const {
  const TCNumericScope numeric;  // reals written by av_opt_get, read by av_opt_set
  for (const std::string& name : recordedOptions_) {
    const AVOption* o = av_opt_find(src, name.c_str(), nullptr, 0, 0);
    if (!o || (o->flags & mask) != mask) continue;
    uint8_t* text = nullptr;
    if (av_opt_get(src, name.c_str(), 0, &text) < 0 || !text) continue;
    AVMemPtr<uint8_t> owned(text);
    av_opt_set(dst, name.c_str(), reinterpret_cast<const char*>(text), 0);
  }
}

}  // namespace quenza
