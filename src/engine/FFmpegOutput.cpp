// Adding the output file and its streams.

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "engine/ErrorText.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegException.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"
#include "engine/UnicodeProtocol.h"

namespace quenza {

namespace {

// True when path names the same file as an existing input.
bool SameFile(const std::string& a, const std::string& b) {
  // Compares device and inode numbers, so two different spellings of one path still match. If
  // either stat fails, the result is false, for example when the output does not exist yet.
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Muxers whose default video codec they take only as cover art (mp3 asks for PNG).
bool CoverArtOnly(const AVOutputFormat* ofmt) {
  // True only when the muxer names a default video codec and the query for that codec returns the
  // APIC tag rather than an ordinary answer.
  return ofmt->video_codec != AV_CODEC_ID_NONE &&
         avformat_query_codec(ofmt, ofmt->video_codec, FF_COMPLIANCE_NORMAL) == MKTAG('A', 'P', 'I', 'C');
}

// Converts a display aspect ratio into a sample aspect ratio for the given frame size.
AVRational SampleAspect(double aspect, int width, int height) {
  // With both sides known the ratio is aspect·height/width, so 16/9 at 720x576 gives 1.4222…,
  // which av_d2q turns into 64/45. With either side zero a 4:3 frame is assumed, so 4/3 gives 1.
  // An aspect of 0 yields 0/1.
  double v = (width && height) ? aspect * height / width : aspect * 3 / 4;
  return av_d2q(v, 255);
}

}  // namespace

// Streams are always added to the most recently added output file, so an output must exist before
// any stream option takes effect.
void TCustomFFmpeg::NewStream(TMediaKind kind) {
  if (outputFiles_.empty()) throw FFmpegException("At least one output file must be specified");
  TOutputFile& of = *outputFiles_.back();
  if (kind == mkVideo)
    NewVideoStream(of);
  else if (kind == mkAudio)
    NewAudioStream(of);
  else
    NewSubtitleStream(of);
}

// With no codec name set, this falls back to the container's default encoder for the media type,
// and su.encoder is left untouched. In that case the result can be null, which every caller checks
// before using codec->id or its lists.
const AVCodec* TCustomFFmpeg::ChooseEncoder(TKindSettings& kind, AVMediaType type, AVFormatContext& oc,
                                            TOutputStreamSetup& su) {
  if (kind.codec_name.empty()) {
    // The container's default encoder (for subtitles too).
    return avcodec_find_encoder(av_guess_codec(oc.oformat, nullptr, oc.url, nullptr, type));
  }
  // Any media type other than video or audio selects the subtitle option context.
  const TMediaKind optionKind = type == AVMEDIA_TYPE_VIDEO ? mkVideo : type == AVMEDIA_TYPE_AUDIO ? mkAudio : mkSubtitle;
  std::string err;
  const AVCodec* codec = ResolveCodec(kind.codec_name, type, true, codecOpts_[optionKind]->strict_std_compliance, err);
  // The rejected name is cleared before throwing, so it does not carry over to the next stream of
  // this kind.
  if (!codec) {
    kind.codec_name.clear();
    throw FFmpegException(err);
  }
  su.encoder = codec;
  return codec;
}

std::unique_ptr<TOutputStreamSetup> TCustomFFmpeg::BeginStream(TOutputFile& of, TMediaKind mk, TKindSettings& kind,
                                                                AVStream*& st) {
  // The new stream's index equals the current stream count. Adding stops at kMaxStreams, which
  // keeps that index below the bound when it selects the stream id from streamid_map.
  const int index = static_cast<int>(of.ctx->nb_streams);
  st = index < kMaxStreams ? avformat_new_stream(of.ctx.get(), nullptr) : nullptr;
  if (!st) {
    kind.codec_name.clear();
    throw FFmpegException("Could not alloc stream");
  }
  st->id = s_.streamid_map[index];
  auto su = std::make_unique<TOutputStreamSetup>();
  su->kind = mk;
  // Pending bitstream filters for this kind move into the new stream. The source is cleared
  // explicitly, so they apply to this one stream only.
  su->bsfs = std::move(bsfs_[mk]);
  bsfs_[mk].clear();
  return su;
}

// Resets the per-kind settings, so language, disabled, codec name and copy mode apply to a single
// stream. codec_tag is not reset here.
void TCustomFFmpeg::EndStream(AVStream* st, TKindSettings& kind) {
  if (!kind.language.empty()) {
    av_dict_set(&st->metadata, "language", kind.language.c_str(), 0);
    kind.language.clear();
  }
  kind.disabled = false;
  kind.codec_name.clear();
  kind.stream_copy = false;
}

void TCustomFFmpeg::NewVideoStream(TOutputFile& of) {
  AVFormatContext* oc = of.ctx.get();
  AVStream* st = nullptr;
  std::unique_ptr<TOutputStreamSetup> su = BeginStream(of, mkVideo, s_.video, st);
  AVCodecContext* videoOpts = codecOpts_[mkVideo].get();

  // A copied stream gets a codec-less context that only records the media type and the sample
  // aspect ratio.
  if (s_.video.stream_copy) {
    su->stream_copy = true;
    su->enc.reset(avcodec_alloc_context3(nullptr));
    if (!su->enc) throw FFmpegException("avcodec_alloc_context3 failed");
    su->enc->codec_type = AVMEDIA_TYPE_VIDEO;
    st->sample_aspect_ratio = su->enc->sample_aspect_ratio =
        SampleAspect(s_.frame_aspect_ratio, s_.frame_width, s_.frame_height);
  } else {
    // An unset or half-set frame rate (num or den zero) becomes 25/1.
    AVRational frameRate = s_.frame_rate.num && s_.frame_rate.den ? s_.frame_rate : AVRational{25, 1};
    const AVCodec* codec = ChooseEncoder(s_.video, AVMEDIA_TYPE_VIDEO, *oc, *su);
    su->enc.reset(avcodec_alloc_context3(codec));
    if (!su->enc) throw FFmpegException("avcodec_alloc_context3 failed");
    AVCodecContext* enc = su->enc.get();
    enc->codec_type = AVMEDIA_TYPE_VIDEO;
    enc->codec_id = codec ? codec->id : AV_CODEC_ID_NONE;
    CopyRecordedOptions(videoOpts, enc, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    av_dict_copy(su->private_options.addr(), encoderPrivate_[mkVideo].get(), 0);

    // Unless the rate is forced, it snaps to the encoder's nearest listed rate. For example, 25
    // requested against a list of only 24000/1001 and 30000/1001 picks 24000/1001, which then
    // gives a time base of 1001/24000.
    if (codec && codec->supported_framerates && !s_.force_fps)
      frameRate = codec->supported_framerates[av_find_nearest_q_idx(frameRate, codec->supported_framerates)];
    enc->time_base = av_inv_q(frameRate);
    enc->framerate = frameRate;
    enc->width = s_.frame_width;
    enc->height = s_.frame_height;
    st->sample_aspect_ratio = enc->sample_aspect_ratio =
        SampleAspect(s_.frame_aspect_ratio, s_.frame_width, s_.frame_height);
    // frame_pix_fmt is -1 (AV_PIX_FMT_NONE) when unset, so the search below never finds it and the
    // encoder's first listed format is used.
    enc->pix_fmt = static_cast<AVPixelFormat>(s_.frame_pix_fmt);
    if (codec && codec->pix_fmts) {
      const AVPixelFormat* p = codec->pix_fmts;
      for (; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == enc->pix_fmt) break;
      // For MJPEG with non-strict compliance, yuv420p and yuv422p are kept even when the encoder
      // does not list them.
      bool mjpegException = codec->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance < 0 &&
                            (enc->pix_fmt == AV_PIX_FMT_YUV420P || enc->pix_fmt == AV_PIX_FMT_YUV422P);
      if (*p == AV_PIX_FMT_NONE && !mjpegException) enc->pix_fmt = codec->pix_fmts[0];
      // The installed MJPEG encoder lists limited-range YUV but opens it only when not
      // strict; strict, it takes its first (full-range) format.
      if (codec->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance >= 0 &&
          (enc->pix_fmt == AV_PIX_FMT_YUV420P || enc->pix_fmt == AV_PIX_FMT_YUV422P ||
           enc->pix_fmt == AV_PIX_FMT_YUV444P))
        enc->pix_fmt = codec->pix_fmts[0];
      // DV has one pixel format per frame size and norm (NTSC 720x480 is 4:1:1); a
      // source format the encoder lists may still have no DV profile at this size.
      if (codec->id == AV_CODEC_ID_DVVIDEO &&
          !av_dv_codec_profile2(enc->width, enc->height, enc->pix_fmt, frameRate)) {
        // Takes the first listed format that has a DV profile at this size and rate. If none has
        // one, the format stays unchanged.
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
          if (av_dv_codec_profile2(enc->width, enc->height, *f, frameRate)) {
            enc->pix_fmt = *f;
            break;
          }
      }
    }
    // A GOP size of 0 makes every frame a keyframe.
    if (s_.intra_only) enc->gop_size = 0;
    // The fixed quantizer becomes a lambda, so qscale 2 sets global_quality to twice FF_QP2LAMBDA.
    // same_quality alone sets the flag with a quality of 0.
    if (s_.video_qscale != 0 || s_.same_quality) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = static_cast<int>(FF_QP2LAMBDA * s_.video_qscale);
    }
    // Copies a 64-entry matrix into an av_malloc'd buffer owned by the codec context. An unset
    // optional leaves the context's pointer untouched.
    auto copyMatrix = [](const std::optional<TQuantMatrix>& m, uint16_t*& dst) {
      if (!m) return;
      dst = static_cast<uint16_t*>(av_malloc(sizeof(uint16_t) * 64));
      if (!dst) throw FFmpegException("av_malloc fail");
      for (int i = 0; i < 64; ++i) dst[i] = (*m)[i];
    };
    copyMatrix(s_.intra_matrix, enc->intra_matrix);
    copyMatrix(s_.inter_matrix, enc->inter_matrix);

    // Entries are separated by '/' and each reads "start,end,q". "0,100,5/200,300,-50" gives two
    // overrides: qscale 5, then qscale 0 with quality_factor 0.5.
    if (!s_.rc_override.empty()) {
      std::vector<RcOverride> overrides;
      const std::string& text = s_.rc_override;
      size_t pos = 0;
      // A trailing '/' leaves pos at size, so one more, empty entry is parsed; sscanf then fails
      // and the whole option is rejected.
      while (pos <= text.size()) {
        size_t slash = text.find('/', pos);
        std::string entry = text.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        int start = 0, end = 0, q = 0;
        // At least start and end are required. A missing q stays 0 and yields quality_factor 0.
        if (std::sscanf(entry.c_str(), "%d,%d,%d", &start, &end, &q) < 2) {
          s_.video.codec_name.clear();
          throw FFmpegException("error parsing rc_override");
        }
        RcOverride o{};
        o.start_frame = start;
        o.end_frame = end;
        if (q > 0) {
          o.qscale = q;
          o.quality_factor = 1.0f;
        } else {
          o.qscale = 0;
          o.quality_factor = -q / 100.0f;
        }
        overrides.push_back(o);
        if (slash == std::string::npos) break;
        pos = slash + 1;
      }
      // The parsed list is copied into av_malloc'd memory owned by the codec context.
      enc->rc_override = static_cast<RcOverride*>(av_malloc_array(overrides.size(), sizeof(RcOverride)));
      if (!enc->rc_override) throw FFmpegException("av_malloc fail");
      std::copy(overrides.begin(), overrides.end(), enc->rc_override);
      enc->rc_override_count = static_cast<int>(overrides.size());
    }
    // An unset initial occupancy defaults to three quarters of the buffer: a 2000000 buffer gives
    // 1500000. The 64-bit product keeps large buffer sizes from overflowing int. A zero buffer
    // leaves it at 0.
    if (enc->rc_initial_buffer_occupancy == 0)
      enc->rc_initial_buffer_occupancy = static_cast<int>(enc->rc_buffer_size * 3LL / 4);
    // The option counts DC precision in bits, while the codec wants bits above 8. So 8 maps to 0
    // and 10 maps to 2.
    enc->intra_dc_precision = s_.intra_dc_precision - 8;
    if (s_.do_psnr) enc->flags |= AV_CODEC_FLAG_PSNR;
    if (s_.do_pass == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
    if (s_.do_pass == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
  }

  AVCodecContext* enc = su->enc.get();
  // Set for both copied and encoded streams.
  su->cover = CoverArtOnly(oc->oformat);
  enc->codec_tag = s_.video.codec_tag;
  // video_global_header is a bitmask. Bit 1 forces global headers, 0 defers to the muxer's
  // AVFMT_GLOBALHEADER flag, and bit 2 adds local headers, so 3 sets both. Each flag is also
  // written into the shared video option context.
  if ((s_.video_global_header & 1) ||
      (s_.video_global_header == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    videoOpts->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (s_.video_global_header & 2) {
    enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    videoOpts->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }
  EndStream(st, s_.video);
  // Clears the pixel format, so the next video stream falls back to its encoder's first format
  // unless a new one is given.
  s_.frame_pix_fmt = -1;
  of.streams.push_back(std::move(su));
}

void TCustomFFmpeg::NewAudioStream(TOutputFile& of) {
  AVFormatContext* oc = of.ctx.get();
  AVStream* st = nullptr;
  std::unique_ptr<TOutputStreamSetup> su = BeginStream(of, mkAudio, s_.audio, st);
  AVCodecContext* audioOpts = codecOpts_[mkAudio].get();

  if (s_.audio.stream_copy) {
    su->stream_copy = true;
    su->enc.reset(avcodec_alloc_context3(nullptr));
    if (!su->enc) throw FFmpegException("avcodec_alloc_context3 failed");
    su->enc->codec_type = AVMEDIA_TYPE_AUDIO;
    // A copied audio stream only records the requested rate and the default layout for the channel
    // count.
    su->enc->sample_rate = s_.audio_sample_rate;
    av_channel_layout_default(&su->enc->ch_layout, s_.audio_channels);
  } else {
    const AVCodec* codec = ChooseEncoder(s_.audio, AVMEDIA_TYPE_AUDIO, *oc, *su);
    su->enc.reset(avcodec_alloc_context3(codec));
    if (!su->enc) throw FFmpegException("avcodec_alloc_context3 failed");
    AVCodecContext* enc = su->enc.get();
    enc->codec_type = AVMEDIA_TYPE_AUDIO;
    enc->codec_id = codec ? codec->id : AV_CODEC_ID_NONE;
    CopyRecordedOptions(audioOpts, enc, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    av_dict_copy(su->private_options.addr(), encoderPrivate_[mkAudio].get(), 0);
    // Values above -99999 count as a requested quality. Lower values mean none was given.
    if (s_.audio_qscale > -99999) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      enc->global_quality = static_cast<int>(FF_QP2LAMBDA * s_.audio_qscale);
    }
    // Channels and layout; the layout is dropped when its count differs.
    int channels = s_.audio_channels > 0 ? s_.audio_channels : 2;
    av_channel_layout_uninit(&enc->ch_layout);
    // The requested mask is used only when its bit count equals the channel count. A stereo mask
    // with 6 channels falls back to the default 6-channel layout.
    if (s_.channel_layout && av_popcount64(s_.channel_layout) == channels)
      av_channel_layout_from_mask(&enc->ch_layout, s_.channel_layout);
    else
      av_channel_layout_default(&enc->ch_layout, channels);
    // Preference order: a layout equal to the requested one, then the first one with the same
    // channel count, then the nearest one from the loop below.
    if (codec && codec->ch_layouts) {
      const AVChannelLayout* match = nullptr;
      for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
        if (!av_channel_layout_compare(l, &enc->ch_layout)) match = l;
      for (const AVChannelLayout* l = codec->ch_layouts; !match && l->nb_channels; ++l)
        if (l->nb_channels == channels) match = l;
      // None with that count: the most channels below it (a downmix keeps what it can),
      // else the fewest above it.
      for (const AVChannelLayout* l = codec->ch_layouts; !match || match->nb_channels != channels; ++l) {
        if (!l->nb_channels) break;
        const bool below = l->nb_channels < channels;
        const bool matchBelow = match && match->nb_channels < channels;
        if (!match || (below ? !matchBelow || l->nb_channels > match->nb_channels
                             : !matchBelow && l->nb_channels < match->nb_channels))
          match = l;
      }
      // The layout is replaced only when it differs, uninitialising first so any custom channel
      // map is released.
      if (av_channel_layout_compare(match, &enc->ch_layout)) {
        av_channel_layout_uninit(&enc->ch_layout);
        av_channel_layout_copy(&enc->ch_layout, match);
      }
    }
    enc->sample_fmt = static_cast<AVSampleFormat>(s_.audio_sample_fmt);
    if (codec && codec->sample_fmts) {
      const AVSampleFormat* p = codec->sample_fmts;
      for (; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == enc->sample_fmt) break;
      // An unlisted or unset sample format falls back to the encoder's first listed one.
      if (*p == AV_SAMPLE_FMT_NONE) enc->sample_fmt = codec->sample_fmts[0];
    }
    enc->sample_rate = s_.audio_sample_rate;
    if (codec && codec->supported_samplerates) {
      // The rate list ends with 0, and on a tie the earlier entry is kept. A request of 44100
      // against 48000 and 32000 gives 48000 (3900 away versus 12100) and logs the warning.
      int best = codec->supported_samplerates[0];
      for (const int* r = codec->supported_samplerates; *r; ++r)
        if (std::abs(*r - enc->sample_rate) < std::abs(best - enc->sample_rate)) best = *r;
      if (best != enc->sample_rate) {
        Log(llWarning, StrFormat("Requested sampling rate unsupported using closest supported (%d)", best));
        enc->sample_rate = best;
      }
    }
    // A rate of 0 or below yields a 1/1 time base, which avoids a zero denominator.
    enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : 1};
  }

  AVCodecContext* enc = su->enc.get();
  enc->codec_tag = s_.audio.codec_tag;
  // Unlike video, audio global headers follow only the muxer's flag.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    audioOpts->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  EndStream(st, s_.audio);
  of.streams.push_back(std::move(su));
}

void TCustomFFmpeg::NewSubtitleStream(TOutputFile& of) {
  AVFormatContext* oc = of.ctx.get();
  AVStream* st = nullptr;
  std::unique_ptr<TOutputStreamSetup> su = BeginStream(of, mkSubtitle, s_.subtitle, st);

  // A copied subtitle stream still gets a context, allocated with no codec, so its codec_id is
  // AV_CODEC_ID_NONE.
  const AVCodec* codec = nullptr;
  if (s_.subtitle.stream_copy)
    su->stream_copy = true;
  else
    codec = ChooseEncoder(s_.subtitle, AVMEDIA_TYPE_SUBTITLE, *oc, *su);
  su->enc.reset(avcodec_alloc_context3(codec));
  if (!su->enc) throw FFmpegException("avcodec_alloc_context3 failed");
  su->enc->codec_type = AVMEDIA_TYPE_SUBTITLE;
  su->enc->codec_id = codec ? codec->id : AV_CODEC_ID_NONE;
  if (!su->stream_copy) {
    // Encoded subtitles use microsecond timestamps.
    su->enc->time_base = AV_TIME_BASE_Q;
    CopyRecordedOptions(codecOpts_[mkSubtitle].get(), su->enc.get(),
                        AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    av_dict_copy(su->private_options.addr(), encoderPrivate_[mkSubtitle].get(), 0);
  }
  su->enc->codec_tag = s_.subtitle.codec_tag;
  EndStream(st, s_.subtitle);
  of.streams.push_back(std::move(su));
}

// Returns -1 with lastError_ set on failure; a failed format-context allocation throws instead.
// Stream-creation exceptions are caught and prefixed with the kind that failed.
int TCustomFFmpeg::AddOutputFile(const std::string& fileName, bool join) {
  const TCNumericScope numeric;  // muxer and stream options
  // After a join, no further outputs may be added.
  if (joined_) {
    lastError_ = "Cannot join more than one output file.";
    return -1;
  }
  if (static_cast<int>(outputFiles_.size()) >= kMaxOutputFiles) {
    lastError_ = StrFormat("max output files %d reached", kMaxOutputFiles);
    return -1;
  }
  const std::string url = FileNameToURL(fileName);

  // Container.
  const AVOutputFormat* ofmt = nullptr;
  // An explicit format is cleared only after it resolves, so it applies to this output alone. A
  // bad name stays set.
  if (!s_.format_name.empty()) {
    ofmt = av_guess_format(s_.format_name.c_str(), nullptr, nullptr);
    if (!ofmt) {
      lastError_ = "Requested output format '" + s_.format_name + "' is not a suitable output format";
      return -1;
    }
    s_.format_name.clear();
  } else {
    ofmt = av_guess_format(nullptr, url.c_str(), nullptr);
    if (!ofmt) {
      lastError_ = "Unable to find a suitable output format for '" + fileName + "'";
      return -1;
    }
  }
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, ofmt, nullptr, url.c_str()) < 0 || !oc)
    throw FFmpegException("avformat_alloc_context failed");
  auto of = std::make_shared<TOutputFile>();
  of->ctx.reset(oc);
  of->name = fileName;

  // Wanted kinds, against the inputs.
  bool useVideo = s_.video.stream_copy || ofmt->video_codec != AV_CODEC_ID_NONE || !s_.video.codec_name.empty();
  bool useAudio = s_.audio.stream_copy || ofmt->audio_codec != AV_CODEC_ID_NONE || !s_.audio.codec_name.empty();
  bool useSubtitle = s_.subtitle.stream_copy || ofmt->subtitle_codec != AV_CODEC_ID_NONE ||
                     !s_.subtitle.codec_name.empty();
  bool hasCover = false;
  if (!inputFiles_.empty()) {
    bool hasVideo = false, hasAudio = false, hasSubtitle = false;
    // With join, only the first input's streams are examined.
    const size_t files = join ? 1 : inputFiles_.size();
    for (size_t f = 0; f < files; ++f) {
      const AVFormatContext* ic = inputFiles_[f]->ctx.get();
      for (unsigned i = 0; i < ic->nb_streams; ++i) {
        switch (ic->streams[i]->codecpar->codec_type) {
          case AVMEDIA_TYPE_VIDEO:
            hasVideo = true;
            hasCover |= (ic->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
            break;
          case AVMEDIA_TYPE_AUDIO: hasAudio = true; break;
          case AVMEDIA_TYPE_SUBTITLE: hasSubtitle = true; break;
          case AVMEDIA_TYPE_DATA:
          case AVMEDIA_TYPE_ATTACHMENT: break;
          // Any stream type other than video, audio, subtitle, data or attachment rejects the
          // output.
          default:
            lastError_ = "check_audio_video_sub_inputs fail: invalid codec_type of input file";
            return -1;
        }
      }
    }
    useVideo = useVideo && hasVideo;
    useAudio = useAudio && hasAudio;
    useSubtitle = useSubtitle && hasSubtitle;
  }
  // Such muxers get a picture stream only when the options ask for one or an input
  // has cover art to carry over.
  if (CoverArtOnly(ofmt) && !s_.video.stream_copy && s_.video.codec_name.empty()) useVideo = useVideo && hasCover;
  // The disable flags override everything above. Subtitles are checked in the stream table below.
  if (s_.audio.disabled) useAudio = false;
  if (s_.video.disabled) useVideo = false;

  // Streams.
  struct Kind {
    bool wanted;
    void (TCustomFFmpeg::*create)(TOutputFile&);
    const char* prefix;
  };
  // The table order makes video, then audio, then subtitles the stream order. On any failure the
  // file is not added to outputFiles_.
  for (const Kind& k : {Kind{useVideo, &TCustomFFmpeg::NewVideoStream, "new_video_stream fail: "},
                        Kind{useAudio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream fail: "},
                        Kind{useSubtitle && !s_.subtitle.disabled, &TCustomFFmpeg::NewSubtitleStream,
                             "new_subtitle_stream fail: "}}) {
    if (!k.wanted) continue;
    try {
      (this->*k.create)(*of);
    } catch (const FFmpegException& e) {
      lastError_ = k.prefix + std::string(e.what());
      return -1;
    }
  }

  // Recording timestamp and metadata.
  if (s_.rec_timestamp) {
    // Renders the timestamp in UTC with a fixed ".000000Z" fraction, so sub-second precision is
    // not kept.
    char iso[32];
    time_t t = static_cast<time_t>(s_.rec_timestamp);
    struct tm tm {};
    gmtime_r(&t, &tm);
    strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    av_dict_set(&oc->metadata, "creation_time", iso, 0);
  }
  // av_dict_set with flags 0 overwrites existing keys. Applying entries in reverse means that,
  // where a key repeats, the earliest entry is written last and wins; a user "creation_time" also
  // replaces the one above.
  for (auto it = s_.metadata.rbegin(); it != s_.metadata.rend(); ++it)
    av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
  s_.metadata.clear();

  // Muxers with AVFMT_NEEDNUMBER need a frame-number pattern in the name; without one the output
  // fails with EDOM.
  if ((ofmt->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(url.c_str())) {
    lastError_ = LibraryError(fileName, AVERROR(EDOM));
    return -1;
  }
  // Muxers with AVFMT_NOFILE skip both the same-file check and opening the IO context.
  if (!(ofmt->flags & AVFMT_NOFILE)) {
    // Never write over a source.
    for (const auto& in : inputFiles_)
      if (SameFile(fileName, in->name)) {
        lastError_ = "Output file '" + fileName + "' is the same file as input file '" + in->name + "'";
        return -1;
      }
    int ret = OpenOutputIO(&oc->pb, url);
    if (ret < 0) {
      lastError_ = LibraryError(fileName, ret);
      return -1;
    }
    // Records that pb was opened for this output.
    of->io_open = true;
  }

  // Muxer settings.
  oc->max_delay = static_cast<int>(s_.mux_max_delay * 1000000);
  // preload and loop are set only when the muxer's private options define them. loop is also
  // skipped when negative.
  if (oc->priv_data && av_opt_find(oc->priv_data, "preload", nullptr, 0, 0))
    av_opt_set_int(oc->priv_data, "preload", static_cast<int64_t>(s_.mux_preload * 1000000), 0);
  if (s_.loop_output >= 0 && oc->priv_data && av_opt_find(oc->priv_data, "loop", nullptr, 0, 0))
    av_opt_set_int(oc->priv_data, "loop", s_.loop_output, 0);
  oc->flags |= AVFMT_FLAG_NONBLOCK;
  CopyRecordedOptions(formatOpts_.get(), oc, AV_OPT_FLAG_ENCODING_PARAM);
  av_dict_copy(of->format_options.addr(), formatPrivate_.get(), 0);

  // Stream ids are cleared only after success, so they apply to this one output.
  s_.streamid_map.fill(0);
  outputFiles_.push_back(of);

  // Joining needs more than one input. The same output is then listed once per input.
  if (join && inputFiles_.size() > 1) {
    joined_ = true;
    int64_t sum = 0;
    for (const auto& in : inputFiles_)
      if (in->ctx->duration != AV_NOPTS_VALUE && in->ctx->duration > 0) sum += in->ctx->duration;
    // If no input has a known duration, -1 is stored.
    expectedDuration_ = sum ? sum : -1;
    for (size_t i = 1; i < inputFiles_.size(); ++i) outputFiles_.push_back(of);
  }
  return OutputFileCount();
}

}  // namespace quenza
