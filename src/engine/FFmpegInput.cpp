// Adding input files and codec resolution.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "engine/EngineHost.h"
#include "engine/ErrorText.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegException.h"
#include "engine/NumberText.h"
#include "engine/OptionCompat.h"
#include "engine/OptionParse.h"
#include "engine/UnicodeProtocol.h"

namespace quenza {

// An empty name returns nullptr with err left empty, so callers tell "no codec requested" from a
// failure by checking err. Otherwise the lookup is by name: encoder names first pass through
// CompatEncoderName, while messages show the name as the user gave it. A codec of the wrong media
// type is rejected, and so is an experimental codec unless strict is at or below
// FF_COMPLIANCE_EXPERIMENTAL.
const AVCodec* TCustomFFmpeg::ResolveCodec(const std::string& name, AVMediaType type,
                                           bool encoder, int strict, std::string& err) const {
  // Cleared first so a stale message from an earlier call can't make a caller treat an empty name
  // as an error.
  err.clear();
  if (name.empty()) return nullptr;
  const std::string installed = encoder ? CompatEncoderName(name) : name;
  const char* what = encoder ? "encoder" : "decoder";
  const AVCodec* codec = encoder ? avcodec_find_encoder_by_name(installed.c_str())
                                 : avcodec_find_decoder_by_name(installed.c_str());
  if (!codec) {
    err = StrFormat("Unknown %s '%s'", what, name.c_str());
    return nullptr;
  }
  if (codec->type != type) {
    err = StrFormat("Invalid %s type '%s'", what, name.c_str());
    return nullptr;
  }
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strict > FF_COMPLIANCE_EXPERIMENTAL) {
    err = StrFormat("%s '%s' is experimental and might produce bad results.\r\n"
                 "Add '-strict experimental' if you want to use it.",
                 what, codec->name);
    // The default codec for the same id is suggested only when it is not experimental itself.
    const AVCodec* def = encoder ? avcodec_find_encoder(codec->id) : avcodec_find_decoder(codec->id);
    if (def && !(def->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      err += StrFormat("\r\nOr use the non experimental %s '%s'.", what, def->name);
    return nullptr;
  }
  return codec;
}

// Consumes the per-file settings in s_, and on success appends to inputFiles_ and
// inputStreamSetups_ at the same index. An unknown forced format, a failed allocation or a stream
// with an out-of-range codec type throws instead of returning false. On a throw the cleanup done
// by fail does not run.
bool TCustomFFmpeg::AddInputFile(const std::string& fileName) {
  const TCNumericScope numeric;  // demuxer options and probing
  if (static_cast<int>(inputFiles_.size()) >= kMaxInputFiles) {
    lastError_ = "Too many input files";
    return false;
  }
  // On every false return: pending codec names discarded, video channel cleared.
  auto fail = [this](const std::string& msg) {
    lastError_ = msg;
    s_.video.codec_name.clear();
    s_.audio.codec_name.clear();
    s_.subtitle.codec_name.clear();
    s_.video_channel = 0;
    return false;
  };

  // 1. Forced format.
  const AVInputFormat* fmt = nullptr;
  if (!s_.format_name.empty()) {
    fmt = av_find_input_format(s_.format_name.c_str());
    if (!fmt) throw FFmpegException("Unknown input format: \"" + s_.format_name + "\"");
    s_.format_name.clear();
  }

  // 2. Format context; freed on every failure below.
  auto file = std::make_unique<TInputFile>();
  file->name = fileName;
  AVFormatContext* ic = avformat_alloc_context();
  if (!ic) throw FFmpegException("avformat_alloc_context failed");
  // From here until the open call, the guard frees ic on any throw or early return.
  AVFormatContextPtr icGuard(ic);

  // 3. Parameters for demuxers that take them (raw and capture formats).
  AVDict params;
  if (s_.audio_sample_rate > 0)
    av_dict_set_int(params.addr(), "sample_rate", s_.audio_sample_rate, 0);
  if (s_.audio_channels > 0) av_dict_set_int(params.addr(), "channels", s_.audio_channels, 0);
  // The frame rate is sent as a fraction, for example num 25 and den 1 give "25/1"; a size of 640
  // by 480 gives "640x480".
  if (s_.frame_rate.num > 0 && s_.frame_rate.den > 0)
    av_dict_set(params.addr(),
                "framerate", (std::to_string(s_.frame_rate.num) + "/" + std::to_string(s_.frame_rate.den)).c_str(), 0);
  if (s_.frame_width > 0 && s_.frame_height > 0)
    av_dict_set(params.addr(), "video_size",
                (std::to_string(s_.frame_width) + "x" + std::to_string(s_.frame_height)).c_str(), 0);
  // A negative frame_pix_fmt means none was set.
  if (s_.frame_pix_fmt >= 0)
    if (const char* pf = av_get_pix_fmt_name(static_cast<AVPixelFormat>(s_.frame_pix_fmt)))
      av_dict_set(params.addr(), "pixel_format", pf, 0);
  if (s_.video_channel) av_dict_set_int(params.addr(), "channel", s_.video_channel, 0);
  if (!s_.video_standard.empty()) av_dict_set(params.addr(), "standard", s_.video_standard.c_str(), 0);
  if (s_.loop_input) av_dict_set(params.addr(), "loop", "1", 0);
  // Demuxer options accepted by the generic fallback.
  av_dict_copy(params.addr(), formatPrivate_.get(), 0);

  // 4. Recorded options for decoding.
  CopyRecordedOptions(formatOpts_.get(), ic, AV_OPT_FLAG_DECODING_PARAM);

  // 5. Forced decoders.
  std::string err;
  // Index 0 is video, 1 audio and 2 subtitle, the same order that k uses in step 11.
  const AVCodec* forced[3] = {nullptr, nullptr, nullptr};
  const TKindSettings* kinds[3] = {&s_.video, &s_.audio, &s_.subtitle};
  const AVMediaType types[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};
  const TMediaKind optKinds[3] = {mkVideo, mkAudio, mkSubtitle};
  for (int k = 0; k < 3; ++k) {
    forced[k] = ResolveCodec(kinds[k]->codec_name, types[k], false,
                             codecOpts_[optKinds[k]]->strict_std_compliance, err);
    // ResolveCodec returns nullptr with no error for an empty name, so only a named but unusable
    // decoder ends the add.
    if (!err.empty()) return fail(err);
  }
  if (forced[0]) ic->video_codec_id = forced[0]->id;
  if (forced[1]) ic->audio_codec_id = forced[1]->id;
  if (forced[2]) ic->subtitle_codec_id = forced[2]->id;

  // 6.
  ic->flags |= AVFMT_FLAG_NONBLOCK;
  // This overrides any forced video decoder id set just above.
  if (s_.still_image_compat) ic->video_codec_id = AV_CODEC_ID_PGMYUV;

  // 7. Open.
  icGuard.release();
  int ret = OpenInputURL(&ic, FileNameToURL(fileName), fmt, params.addr());
  if (ret < 0) return fail(LibraryError(fileName, ret));
  file->ctx.reset(ic);

  // 8. Program selection.
  if (s_.opt_programid) {
    bool found = false;
    for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
      AVProgram* prog = ic->programs[p];
      if (prog->id == s_.opt_programid) {
        for (unsigned j = 0; j < prog->nb_stream_indexes; ++j)
          ic->streams[prog->stream_index[j]]->discard = AVDISCARD_DEFAULT;
        found = true;
      } else {
        prog->discard = AVDISCARD_ALL;
      }
    }
    if (!found) return fail("Specified program id not found");
    s_.opt_programid = 0;
  }

  // 9. Stream parameters, under the codec lock.
  {
    // Stream-info probing opens decoders, so it is serialized with other codec use under the
    // shared lock.
    std::lock_guard<std::recursive_mutex> lock(CodecLock());
    ret = avformat_find_stream_info(ic, nullptr);
  }
  if (ret < 0 && s_.verbose >= 0) {
    std::string msg = fileName + ": could not find codec parameters";
    Log(llVerbose, msg);
    return fail(msg);
  }

  // 10. Seek.
  int64_t timestamp = s_.start_time;
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  if (s_.start_time != 0) {
    if (av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && s_.verbose > 0)
      Log(llVerbose, StrFormat("%s: could not seek to position %0.3f", fileName.c_str(),
                            static_cast<double>(timestamp) / 1000000.0));
  }
  // Packets before the start are cut only when timestamps are not copied through.
  file->cut_before_start = s_.start_time != 0 && !s_.copy_ts;
  s_.start_time = 0;

  // 11. Per stream.
  std::vector<TInputStreamSetup> setups(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    AVCodecParameters* par = st->codecpar;
    TInputStreamSetup& su = setups[i];
    // The unknown type (-1) and anything past attachment are rejected.
    if (par->codec_type < AVMEDIA_TYPE_VIDEO || par->codec_type > AVMEDIA_TYPE_ATTACHMENT) {
      throw FFmpegException("invalid codec_type");
    }
    // Data and attachment streams get -1, so they never use a forced decoder.
    int k = par->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : par->codec_type == AVMEDIA_TYPE_AUDIO ? 1
            : par->codec_type == AVMEDIA_TYPE_SUBTITLE                                          ? 2
                                                                                               : -1;
    su.forced_decoder = k >= 0 ? forced[k] : nullptr;
    // dec may be null for an unknown codec id; the context is still allocated, with no codec.
    const AVCodec* dec = su.forced_decoder ? su.forced_decoder : avcodec_find_decoder(par->codec_id);
    su.dec.reset(avcodec_alloc_context3(dec));
    if (!su.dec) throw FFmpegException("avcodec_alloc_context3 failed");
    if (avcodec_parameters_to_context(su.dec.get(), par) < 0)
      throw FFmpegException("avcodec_parameters_to_context failed");
    su.dec->pkt_timebase = st->time_base;

    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        // The frame fields in s_ are overwritten by each video stream, so after the loop they
        // describe the last one.
        CopyRecordedOptions(codecOpts_[mkVideo].get(), su.dec.get(),
                            AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        s_.frame_height = par->height;
        s_.frame_width = par->width;
        // The stream's aspect ratio is preferred over the codec's. For example, 720x576 with a SAR
        // of 16/15 gives 720 × 1.0667 / 576 ≈ 1.333. With no size, the ratio falls back to the SAR
        // or to 4:3.
        AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        if (par->width && par->height) {
          s_.frame_aspect_ratio = sar.num ? static_cast<double>(par->width) * av_q2d(sar) / par->height
                                          : static_cast<double>(par->width) / par->height;
        } else if (!sar.num) {
          s_.frame_aspect_ratio = 1.3333334;
        } else {
          s_.frame_aspect_ratio = av_q2d(sar);
        }
        s_.frame_pix_fmt = par->format == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : par->format;
        // For example, lowres 1 turns 1920x1080 into 960x540.
        if (su.dec->lowres) {
          s_.frame_height >>= su.dec->lowres;
          s_.frame_width >>= su.dec->lowres;
        }
        // Sizes are those of the picture as displayed.
        su.orientation = StreamDisplayOrientation(st);
        // For example, 1920x1080 at 1.778 becomes 1080x1920 at 0.5625.
        if (su.orientation.swapsSides) {
          std::swap(s_.frame_width, s_.frame_height);
          if (s_.frame_aspect_ratio > 0) s_.frame_aspect_ratio = 1.0 / s_.frame_aspect_ratio;
        }
        if (s_.me_threshold) su.dec->flags2 |= AV_CODEC_FLAG2_EXPORT_MVS;
        AVRational codecRate = st->avg_frame_rate;
        AVRational realRate = st->r_frame_rate;
        // The log appears only when both rates are valid fractions and they differ.
        if (codecRate.num && codecRate.den && realRate.num && realRate.den &&
            av_cmp_q(codecRate, realRate) != 0 && s_.verbose >= 0)
          Log(llInfo, StrFormat("Seems stream %d codec frame rate differs from container frame rate: "
                             "%2.2f (%d/%d) -> %2.2f (%d/%d)",
                             i, av_q2d(codecRate), codecRate.num, codecRate.den, av_q2d(realRate),
                             realRate.num, realRate.den));
        // A cover picture has no rate of its own (its stream's is the time base's).
        s_.frame_rate = st->disposition & AV_DISPOSITION_ATTACHED_PIC ? AVRational{0, 1} : realRate;
        // Disabling video takes precedence over the discard level in video_discard.
        if (s_.video.disabled)
          st->discard = AVDISCARD_ALL;
        else if (s_.video_discard)
          st->discard = static_cast<AVDiscard>(s_.video_discard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        CopyRecordedOptions(codecOpts_[mkAudio].get(), su.dec.get(),
                            AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        // Only native-order layouts carry a bit mask; any other order gives a layout of 0 but
        // still keeps the channel count.
        s_.channel_layout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
        s_.audio_channels = par->ch_layout.nb_channels;
        s_.audio_sample_rate = par->sample_rate;
        s_.audio_sample_fmt = par->format;
        if (s_.audio.disabled) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (s_.subtitle.disabled) st->discard = AVDISCARD_ALL;
        break;
      default:
        break;
    }
  }

  // 12. Expected total duration.
  if (ic->duration != AV_NOPTS_VALUE && ic->duration > expectedDuration_) expectedDuration_ = ic->duration;

  // 13. Timestamp offset.
  file->ts_offset = s_.input_ts_offset - (s_.copy_ts ? 0 : timestamp);

  // 14.
  if (s_.verbose >= 0) av_dump_format(ic, static_cast<int>(inputFiles_.size()), fileName.c_str(), 0);

  // 15.
  inputFiles_.push_back(std::move(file));
  inputStreamSetups_.push_back(std::move(setups));
  s_.video_channel = 0;
  s_.video.codec_name.clear();
  s_.audio.codec_name.clear();
  s_.subtitle.codec_name.clear();
  s_.input_ts_offset = 0;
  return true;
}

// Returns one rate per video stream over all files, in order, in thousandths of a frame per
// second. For example, 30000/1001 gives 29970. The average rate is preferred, and a zero
// denominator skips the stream.
std::vector<int> TCustomFFmpeg::InputVideoFrameRates() const {
  std::vector<int> rates;
  for (const auto& f : inputFiles_)
    for (unsigned i = 0; i < f->ctx->nb_streams; ++i) {
      const AVStream* st = f->ctx->streams[i];
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      AVRational r = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
      if (r.den) rates.push_back(static_cast<int>(std::lround(r.num * 1000.0 / r.den)));
    }
  return rates;
}

}  // namespace quenza
