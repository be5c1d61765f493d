/*
 * Builds, resets and configures a TCustomFFmpeg. Reset brings it back to defaults only once the
 * host libraries are loaded and no conversion is running, then allocates a codec context for each
 * media kind plus a format and a scaler context that hold option defaults. The typed setters store
 * values in the settings record s_ directly or through helpers such as OptFrameRate, SetCrop and
 * SetCodecName, and several ignore values out of range so the defaults stand. The destructor
 * aborts any conversion, joins the worker and terminate threads, then releases files and option
 * state.
 */
#include "engine/FFmpeg.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "engine/EngineHost.h"
#include "engine/FFmpegException.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"

namespace quenza {

namespace {
// Indexed by media kind; the order must match the kind enumeration, with mkCount entries.
constexpr AVMediaType kKindMediaType[mkCount] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO,
                                                  AVMEDIA_TYPE_DATA, AVMEDIA_TYPE_SUBTITLE,
                                                  AVMEDIA_TYPE_ATTACHMENT};
}

TCustomFFmpeg::TCustomFFmpeg() = default;

TCustomFFmpeg::~TCustomFFmpeg() {
  // Aborting first lets the worker and terminate threads end, so the joins below return.
  AbortConvert(true);
  if (worker_.joinable()) worker_.join();
  if (terminateThread_.joinable()) terminateThread_.join();
  ReleaseFiles(error_);
  ReleaseOptionState();
}

// Without an engine host the message is dropped.
void TCustomFFmpeg::Log(TLogLevel level, const std::string& msg) const {
  if (TEngineHost* host = GetEngineHost()) host->Log(this, level, msg);
}

// Drops parsed options, probe contexts and option-holding contexts; used by both the destructor
// and Reset.
void TCustomFFmpeg::ReleaseOptionState() {
  hooks_.clear();
  for (auto& chain : bsfs_) chain.clear();
  for (auto& d : encoderPrivate_) d.clear();
  formatPrivate_.clear();
  for (auto& c : encoderProbe_) c.reset();
  for (auto& n : encoderProbeName_) n.clear();
  formatProbe_.reset();
  formatProbeName_.clear();
  for (auto& c : codecOpts_) c.reset();
  formatOpts_.reset();
  scalerOpts_.reset();
  recordedOptions_.clear();
}

void TCustomFFmpeg::Reset() {
  TEngineHost* host = GetEngineHost();
  // Silently does nothing while running or before the libraries load, so a running conversion's
  // settings are never touched.
  if (!host || !host->EngineLibrariesLoaded() || running_) return;

  ReleaseFiles(false);
  ReleaseOptionState();
  s_ = TEngineSettings{};
  expectedDuration_ = -1;
  lastError_.clear();
  videoSize_ = audioSize_ = extraSize_ = 0;
  nbFramesDup_ = nbFramesDrop_ = 0;
  dupDropFlagged_ = false;
  qpHistogram_.fill(0);
  stopRequested_ = false;
  completed_ = false;
  running_ = false;
  terminated_ = false;
  error_ = false;
  {
    // errorMessage_ is guarded by errorLock_, unlike the plain flags above.
    std::lock_guard<std::mutex> g(errorLock_);
    errorMessage_.clear();
  }
  // Reopened so a new run does not start paused.
  pauseGate_.Open();
  frameCounter_ = 0;
  preFrames_.clear();
  hookConverter_.Reset();
  previewConverter_.Reset();
  lastPreviewTime_ = 0;
  SetPreviewFlags(0);

  // Codec contexts allocated without a codec carry generic defaults for their media type; an
  // allocation failure throws and leaves the later slots empty.
  for (int k = 0; k < mkCount; ++k) {
    AVCodecContextPtr ctx(avcodec_alloc_context3(nullptr));
    if (!ctx) throw FFmpegException("avcodec_alloc_context3 failed");
    ctx->codec_type = kKindMediaType[k];
    codecOpts_[k] = std::move(ctx);
  }
  formatOpts_.reset(avformat_alloc_context());
  if (!formatOpts_) throw FFmpegException("avformat_alloc_context failed");
  // Built with s_.sws_flags from the freshly reset settings, so this must follow the assignment of
  // s_ above.
  scalerOpts_.reset(sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P,
                                   s_.sws_flags, nullptr, nullptr, nullptr));
  if (!scalerOpts_) throw FFmpegException("sws_getContext failed");
}

void TCustomFFmpeg::SetOptions(const std::string& optionList) {
  // Each name and value pair from ParseOptionList goes through SetOption in list order.
  for (const auto& [name, value] : ParseOptionList(optionList)) SetOption(name, value);
}


// --- typed setters ---------------------------------------------------------------

void TCustomFFmpeg::SetInputFormat(const std::string& format) { OptFormat("f", format); }
void TCustomFFmpeg::SetFrameRate(const std::string& rate) {
  const TCNumericScope numeric;  // av_parse_video_rate reads "29.97" with the C library
  OptFrameRate("r", rate);
}
void TCustomFFmpeg::SetFrameSize(const std::string& size) { OptFrameSize("s", size); }
void TCustomFFmpeg::SetAspect(const std::string& aspect) { OptAspect("aspect", aspect); }
void TCustomFFmpeg::SetCropTop(int v) { SetCrop(s_.crop_top, v, true); }
void TCustomFFmpeg::SetCropBottom(int v) { SetCrop(s_.crop_bottom, v, true); }
void TCustomFFmpeg::SetCropLeft(int v) { SetCrop(s_.crop_left, v, false); }
void TCustomFFmpeg::SetCropRight(int v) { SetCrop(s_.crop_right, v, false); }
void TCustomFFmpeg::SetAudioCodec(const std::string& codec) { SetCodecName(s_.audio, codec); }
void TCustomFFmpeg::SetVideoCodec(const std::string& codec) { SetCodecName(s_.video, codec); }
void TCustomFFmpeg::SetSubtitleCodec(const std::string& codec) { SetCodecName(s_.subtitle, codec); }
void TCustomFFmpeg::SetAudioTag(const std::string& tag) { SetTag(s_.audio.codec_tag, tag, "audio"); }
void TCustomFFmpeg::SetVideoTag(const std::string& tag) { SetTag(s_.video.codec_tag, tag, "video"); }
void TCustomFFmpeg::SetVideoFilters(const std::string& filters) { s_.vfilters = filters; }

void TCustomFFmpeg::SetAudioSampleRate(int rate) {
  // Zero or negative rates are ignored and the earlier value stays; the channel setter below works
  // the same way.
  if (rate > 0) s_.audio_sample_rate = rate;
}
void TCustomFFmpeg::SetAudioChannels(int channels) {
  if (channels > 0) s_.audio_channels = channels;
}
void TCustomFFmpeg::SetVerbosity(int level) { s_.verbose = level; }
void TCustomFFmpeg::AddMetadata(const std::string& key, const std::string& value) {
  s_.metadata.emplace_back(key, value);
}

void TCustomFFmpeg::SetStartTime(int64_t us) {
  // kNoTimestamp leaves the start time unchanged.
  if (us != kNoTimestamp) s_.start_time = us;
}
void TCustomFFmpeg::SetRecordingTime(int64_t us) {
  if (us == kNoTimestamp) return;
  s_.recording_time = us;
  // The recording time also becomes the expected duration, which Reset sets back to -1.
  expectedDuration_ = us;
}
void TCustomFFmpeg::SetProgramId(int id) {
  // Negative program ids are ignored.
  if (id >= 0) s_.opt_programid = id;
}
void TCustomFFmpeg::SetAudioVolume(int volume) {
  // Volume 0 is accepted; only negative volumes are ignored.
  if (volume >= 0) s_.audio_volume = volume;
}
void TCustomFFmpeg::SetAudioSyncMethod(int method) { s_.audio_sync_method = method; }
void TCustomFFmpeg::SetVideoSyncMethod(int method) { s_.video_sync_method = method; }
void TCustomFFmpeg::SetMuxMaxDelay(double seconds) {
  // Zero, negative and NaN delays fail the comparison and are ignored; the preload setter below
  // works the same way.
  if (seconds > 0) s_.mux_max_delay = seconds;
}
void TCustomFFmpeg::SetMuxPreload(double seconds) {
  if (seconds > 0) s_.mux_preload = seconds;
}

}  // namespace quenza
