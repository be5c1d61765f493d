// The video path before encoding: pre-processing (deinterlace, frame hooks), the
// filter graph, previews and the video statistics file.

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include "engine/Deinterlace.h"
#include "engine/EngineHost.h"
#include "engine/ErrorText.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegException.h"
#include "engine/FilterChain.h"
#include "engine/OptionParse.h"

namespace quenza {

// Only bits 0 and 1 are kept (Preview treats 1 as the preview window and 2 as the preview bitmap),
// so 7 is stored as 3. The lock is needed because Preview reads and clears these bits on the
// encoding thread.
void TCustomFFmpeg::SetPreviewFlags(int flags) {
  std::lock_guard<std::mutex> lock(PreviewLock());
  previewFlags_ = flags & 3;
}

// The value can lose a bit between calls: Preview clears the bit of a handler or conversion that
// failed.
int TCustomFFmpeg::PreviewFlags() const {
  std::lock_guard<std::mutex> lock(PreviewLock());
  return previewFlags_;
}

// Gives the size and sample aspect ratio as the picture is displayed once it is upright. When the
// orientation swaps sides, width and height are exchanged and the ratio is inverted, so 1920x1080
// at 4/3 becomes 1080x1920 at 3/4. A zero numerator is normalised to 0/1 and is not inverted,
// which keeps the denominator from becoming zero.
void TCustomFFmpeg::DisplayedPicture(const TInputStream& ist, int& width, int& height, AVRational& sar) {
  const AVCodecContext* dec = ist.dec;
  width = dec->width;
  height = dec->height;
  sar = dec->sample_aspect_ratio.num ? dec->sample_aspect_ratio : AVRational{0, 1};
  if (ist.setup && ist.setup->orientation.swapsSides) {
    std::swap(width, height);
    if (sar.num) sar = av_inv_q(sar);
  }
}

// Returns the frame unchanged when there is no set-up or the picture is already upright. Otherwise
// the result is ist.oriented, which belongs to ist and is overwritten by the next call. Any
// failure throws.
AVFrame* TCustomFFmpeg::Orient(TInputStream& ist, AVFrame* frame) {
  if (!ist.setup || ist.setup->orientation.Upright()) return frame;
  auto fail = [](int code) {
    throw FFmpegException("Cannot turn the picture upright: " + LibraryErrorText(code));
  };
  // The buffer source is fixed to one size and format, so the graph is rebuilt whenever an
  // incoming picture differs from the one it was made for.
  if (!ist.orient_graph || frame->width != ist.orient_width || frame->height != ist.orient_height ||
      frame->format != ist.orient_format) {
    ist.orient_graph.reset(avfilter_graph_alloc());
    if (!ist.orient_graph) fail(AVERROR(ENOMEM));
    AVFilterGraph* graph = ist.orient_graph.get();
    // The turn is all the graph does: one thread, no other work.
    graph->nb_threads = 1;
    // A ratio of 0/1 tells the buffer filter that the aspect ratio is unknown.
    const AVRational sar = frame->sample_aspect_ratio.num ? frame->sample_aspect_ratio : AVRational{0, 1};
    const std::string args = StrFormat("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                                       frame->height, frame->format, ist.st->time_base.num, ist.st->time_base.den,
                                       sar.num, sar.den);
    int ret = avfilter_graph_create_filter(&ist.orient_src, avfilter_get_by_name("buffer"), "in", args.c_str(),
                                           nullptr, graph);
    if (ret < 0) fail(ret);
    ret = avfilter_graph_create_filter(&ist.orient_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                       graph);
    if (ret < 0) fail(ret);
    ret = ParseChainBetween(graph, ist.setup->orientation.filters, ist.orient_src, ist.orient_sink);
    // The half-built graph is dropped, so the next picture rebuilds it instead of feeding a graph
    // that is not configured.
    if (ret < 0 || (ret = avfilter_graph_config(graph, nullptr)) < 0) {
      ist.orient_graph.reset();
      fail(ret);
    }
    ist.orient_width = frame->width;
    ist.orient_height = frame->height;
    ist.orient_format = frame->format;
    if (!ist.oriented) ist.oriented.reset(av_frame_alloc());
    if (!ist.oriented) fail(AVERROR(ENOMEM));
  }
  // KEEP_REF makes the source take its own reference, which leaves the caller's decoded frame
  // intact.
  int ret = av_buffersrc_add_frame_flags(ist.orient_src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (ret < 0) fail(ret);
  // The sink needs an empty frame. One picture is pulled for each picture fed, and if the sink has
  // none ready its error code is thrown.
  av_frame_unref(ist.oriented.get());
  if ((ret = av_buffersink_get_frame(ist.orient_sink, ist.oriented.get())) < 0) fail(ret);
  return ist.oriented.get();
}

// Counts every picture, including ones that are not processed; the hooks and previews report this
// counter. Returns either the decoded frame or a pre-processing buffer that holds the edited copy.
AVFrame* TCustomFFmpeg::PreProcess(TInputStream& ist, AVFrame* frame) {
  ++frameCounter_;
  const bool custom = static_cast<bool>(OnCustomHook);
  if (!s_.do_deinterlace && !custom && !hooksInUse_) return frame;

  // The pre-processing buffer: decoded pictures may be the decoder's references and
  // must not be edited in place. Encoders may keep the pictures they were given, so
  // the buffers form a ring and a free one is taken; steady state allocates nothing.
  AVFrame* buf = nullptr;
  // A buffer is reusable only when it matches the picture and is writable, that is, no encoder
  // still holds a reference to it.
  for (auto& f : preFrames_)
    if (f->width == frame->width && f->height == frame->height && f->format == frame->format &&
        av_frame_is_writable(f.get())) {
      buf = f.get();
      break;
    }
  if (!buf) {
    // After a size or format change, buffers of the old shape can never match again, so they are
    // dropped. Buffers of the current shape that are still referenced stay in the ring.
    preFrames_.erase(std::remove_if(preFrames_.begin(), preFrames_.end(),
                                    [&](const AVFramePtr& f) {
                                      return f->width != frame->width || f->height != frame->height ||
                                             f->format != frame->format;
                                    }),
                     preFrames_.end());
    AVFramePtr fresh(av_frame_alloc());
    if (fresh) {
      fresh->format = frame->format;
      fresh->width = frame->width;
      fresh->height = frame->height;
    }
    // An allocation failure is logged and the picture passes through unprocessed; the transcode
    // does not stop.
    if (!fresh || av_frame_get_buffer(fresh.get(), 0) < 0) {
      Log(llError, "hook buf malloc error.");
      return frame;
    }
    buf = fresh.get();
    preFrames_.push_back(std::move(fresh));
  }

  bool inBuffer = false;
  // Deinterlacing writes into buf. If it fails, the later steps work on the undeinterlaced
  // picture.
  if (s_.do_deinterlace) {
    if (DeinterlacePicture(buf, frame))
      inBuffer = true;
    else
      Log(llError, "Deinterlacing failed.");
  }
  AVFrame* current = inBuffer ? buf : frame;
  // A custom hook takes the place of the frame hooks: while OnCustomHook is set, hooks_ do not
  // run.
  if (custom) {
    bool edited = false;
    RunCustomHook(current, buf, edited, ist.pts);
    inBuffer = inBuffer || edited;
  } else if (hooksInUse_) {
    // Frame hooks edit the planes in place, so the decoded picture is first copied into buf unless
    // deinterlacing has already put it there.
    if (!inBuffer) {
      if (av_frame_copy(buf, frame) < 0) return frame;
      inBuffer = true;
    }
    TFrameHookPicture pict{};
    // The hook picture borrows buf's four planes; nothing is copied.
    for (int i = 0; i < 4; ++i) {
      pict.data[i] = buf->data[i];
      pict.linesize[i] = buf->linesize[i];
    }
    for (const auto& hook : hooks_) hook->Process(&pict, buf->format, buf->width, buf->height, ist.pts);
  }
  // Nothing was written into buf, so the decoded frame is handed on as it is.
  if (!inBuffer) return frame;
  // The properties the encoding path reads; side data and metadata stay with the
  // decoded frame (copying them would allocate for every frame).
  buf->pts = frame->pts;
  buf->pkt_dts = frame->pkt_dts;
  buf->best_effort_timestamp = frame->best_effort_timestamp;
  buf->pkt_duration = frame->pkt_duration;
  buf->interlaced_frame = frame->interlaced_frame;
  buf->top_field_first = frame->top_field_first;
  buf->sample_aspect_ratio = frame->sample_aspect_ratio;
  buf->quality = frame->quality;
  buf->key_frame = frame->key_frame;
  buf->pict_type = frame->pict_type;
  buf->color_range = frame->color_range;
  buf->color_primaries = frame->color_primaries;
  buf->color_trc = frame->color_trc;
  buf->colorspace = frame->colorspace;
  buf->chroma_location = frame->chroma_location;
  return buf;
}

// Runs OnCustomHook on a bitmap of picture and converts the bitmap back into out. Exceptions from
// the handler are logged and its update is discarded. If the handler sets stop, or any conversion
// fails, the custom hook and the frame hooks are turned off for all later pictures.
void TCustomFFmpeg::RunCustomHook(AVFrame* picture, AVFrame* out, bool& edited, int64_t pts) {
  // The bitmap's rows are converted as the handler asks for them (the picture stays
  // valid meanwhile), so a handler pays only for the rows it touches.
  bool stop = false;
  if (!hookConverter_.BeginBitmap(picture)) {
    Log(llError, "Cannot initialize the toRGB conversion context");
    stop = true;
  } else {
    bool update = true;
    try {
      OnCustomHook(this, &hookConverter_.Bitmap(), &stop, &update, pts, frameCounter_);
    } catch (const std::exception& e) {
      Log(llError, std::string("Error occurs OnCustomHook: ") + e.what());
      update = false;
    } catch (...) {
      Log(llError, "Error occurs OnCustomHook: unknown exception");
      update = false;
    }
    if (hookConverter_.MakeFailed()) {
      Log(llError, "Cannot initialize the toRGB conversion context");
      stop = true;
    } else if (update) {
      bool changed = false;
      // edited becomes true only when the converter reports a change, so an untouched bitmap
      // leaves the picture where it was.
      if (hookConverter_.FromBitmap(picture, out, changed)) {
        edited = changed;
      } else {
        Log(llError, "Cannot initialize the fromRGB conversion context");
        stop = true;
      }
    }
  }
  // Runs on every path, including when BeginBitmap failed.
  hookConverter_.EndBitmap();
  if (stop) {
    OnCustomHook = nullptr;
    hooksInUse_ = false;
  }
}

// Builds the chain source, optional crop, optional scale, the user's chain and the sink. The
// source is described in the displayed size and in a 1/AV_TIME_BASE time base, which matches the
// ist.pts that FilterAndEncode feeds it. Any failure throws.
void TCustomFFmpeg::ConfigureFilters(TOutputStream& ost, TInputStream& ist) {
  AVCodecContext* enc = ost.enc;
  AVCodecContext* dec = ist.dec;
  auto fail = [](int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    if (code < 0 && av_strerror(code, text, sizeof text) == 0 && text[0])
      throw FFmpegException(std::string("Error opening filters: ") + text);
    throw FFmpegException("Error opening filters!");
  };
  ost.graph.reset(avfilter_graph_alloc());
  AVFilterGraph* graph = ost.graph.get();
  const AVFilter* buffer = avfilter_get_by_name("buffer");
  const AVFilter* buffersink = avfilter_get_by_name("buffersink");
  if (!graph || !buffer || !buffersink) fail(0);

  int width = 0, height = 0;
  AVRational sar{0, 1};
  DisplayedPicture(ist, width, height, sar);
  std::string args = StrFormat("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", width, height,
                               dec->pix_fmt, AV_TIME_BASE, sar.num, sar.den);
  int ret = avfilter_graph_create_filter(&ost.filter_src, buffer, "src", args.c_str(), nullptr, graph);
  if (ret < 0) fail(ret);
  // The sink is allocated and initialised as two steps so that its pix_fmts can be set before
  // initialisation.
  ost.filter_sink = avfilter_graph_alloc_filter(graph, buffersink, "out");
  if (!ost.filter_sink) fail(AVERROR(ENOMEM));
  const AVPixelFormat formats[] = {enc->pix_fmt, AV_PIX_FMT_NONE};
  if (enc->pix_fmt != AV_PIX_FMT_NONE &&
      (ret = av_opt_set_int_list(ost.filter_sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN)) < 0)
    fail(ret);
  if ((ret = avfilter_init_str(ost.filter_sink, nullptr)) < 0) fail(ret);

  AVFilterContext* last = ost.filter_src;
  // For example, 1920x1080 with left and right bands of 8 gives a 1904x1080 crop at x=8.
  const int cw = width - (s_.crop_left + s_.crop_right);
  const int ch = height - (s_.crop_top + s_.crop_bottom);
  if (s_.crop_top || s_.crop_bottom || s_.crop_left || s_.crop_right) {
    // The cropped area is the picture minus the bands.
    AVFilterContext* crop = nullptr;
    std::string a = StrFormat("x=%d:y=%d:w=%d:h=%d", s_.crop_left, s_.crop_top, cw, ch);
    if ((ret = avfilter_graph_create_filter(&crop, avfilter_get_by_name("crop"), "cropping", a.c_str(), nullptr,
                                            graph)) < 0 ||
        (ret = avfilter_link(last, 0, crop, 0)) < 0)
      fail(ret);
    last = crop;
  }
  // When the scaler options carry sws_flags, they take precedence over the settings.
  int64_t swsFlags = s_.sws_flags;
  av_opt_get_int(scalerOpts_.get(), "sws_flags", 0, &swsFlags);
  // A scale filter is added only when the encoder has a size that differs from the cropped one.
  // With a size of 0, the user's chain decides the size.
  if (enc->width > 0 && enc->height > 0 && (enc->width != cw || enc->height != ch)) {
    AVFilterContext* scale = nullptr;
    std::string a = StrFormat("w=%d:h=%d:flags=0x%X", enc->width, enc->height, static_cast<unsigned>(swsFlags));
    if ((ret = avfilter_graph_create_filter(&scale, avfilter_get_by_name("scale"), "scale", a.c_str(), nullptr,
                                            graph)) < 0 ||
        (ret = avfilter_link(last, 0, scale, 0)) < 0)
      fail(ret);
    last = scale;
  }
  // These flags also apply to scale filters that the graph inserts on its own, for example for
  // format conversion.
  av_freep(&graph->scale_sws_opts);
  graph->scale_sws_opts = av_strdup(StrFormat("flags=0x%X", static_cast<unsigned>(swsFlags)).c_str());

  if ((ret = ParseChainBetween(graph, s_.vfilters.c_str(), last, ost.filter_sink)) < 0) fail(ret);
  if ((ret = avfilter_graph_config(graph, nullptr)) < 0) fail(ret);

  // The encoder size is read back from the sink, so a resize in the user's chain wins over the
  // requested size.
  const int requestedWidth = enc->width, requestedHeight = enc->height;
  enc->width = av_buffersink_get_w(ost.filter_sink);
  enc->height = av_buffersink_get_h(ost.filter_sink);
  // DV takes one pixel format per frame size; once the chain has decided the size, the
  // graph is made again for that format when the first choice has no DV profile.
  if (enc->codec_id == AV_CODEC_ID_DVVIDEO && enc->codec && enc->codec->pix_fmts &&
      !av_dv_codec_profile2(enc->width, enc->height, enc->pix_fmt, enc->framerate)) {
    for (const AVPixelFormat* f = enc->codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
      if (*f == enc->pix_fmt || !av_dv_codec_profile2(enc->width, enc->height, *f, enc->framerate)) continue;
      enc->pix_fmt = *f;
      // The requested size is restored before the recursive rebuild so that the new graph scales
      // as first asked.
      enc->width = requestedWidth;
      enc->height = requestedHeight;
      ConfigureFilters(ost, ist);
      return;
    }
  }
  // Only a known sink ratio replaces the stream's and the encoder's ratio.
  AVRational osar = av_buffersink_get_sample_aspect_ratio(ost.filter_sink);
  if (osar.num) ost.st->sample_aspect_ratio = enc->sample_aspect_ratio = osar;
  ost.filtered.reset(av_frame_alloc());
  if (!ost.filtered) fail(AVERROR(ENOMEM));
}

// A null frame flushes the graph. Each filtered picture's time is put into ist.pts for DoVideoOut.
// The caller's ist.pts is restored afterwards, also when DoVideoOut throws.
void TCustomFFmpeg::FilterAndEncode(TOutputStream& ost, TInputStream& ist, AVFrame* frame) {
  const int64_t savedPts = ist.pts;
  if (frame) frame->pts = ist.pts;
  int ret = av_buffersrc_add_frame_flags(ost.filter_src, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
  // EOF is accepted because it only means the graph was already flushed.
  if (ret < 0 && ret != AVERROR_EOF) throw FFmpegException("Error while feeding the filter graph");
  const AVRational tb = av_buffersink_get_time_base(ost.filter_sink);
  AVFrame* out = ost.filtered.get();
  // The loop ends when the sink reports that it needs more input or has reached its end.
  while ((ret = av_buffersink_get_frame(ost.filter_sink, out)) >= 0) {
    // The filtered picture's time is the input stream's for the encoder.
    if (out->pts != AV_NOPTS_VALUE) ist.pts = av_rescale_q(out->pts, tb, AV_TIME_BASE_Q);
    try {
      DoVideoOut(ost, ist, out);
    } catch (...) {
      av_frame_unref(out);
      ist.pts = savedPts;
      throw;
    }
    av_frame_unref(out);
  }
  ist.pts = savedPts;
}

// The flags are read once under the lock. The bitmap handler (bit 2) takes precedence over the
// window (bit 1). Calls are rate-limited by previewInterval_ in microseconds, so an interval of
// 500000 allows about two previews a second. The pts passed to the handlers is in microseconds.
void TCustomFFmpeg::Preview(TOutputStream& ost, const AVFrame* picture) {
  int flags;
  {
    std::lock_guard<std::mutex> lock(PreviewLock());
    flags = previewFlags_;
  }
  if (!(flags & 3)) return;
  const int64_t now = av_gettime();
  if (now - lastPreviewTime_ <= previewInterval_) return;
  lastPreviewTime_ = now;
  const int64_t pts = av_rescale_q(picture->pts, ost.enc->time_base, AV_TIME_BASE_Q);
  // The handlers run without the lock: they may wait for the thread that sets the flags.
  int cleared = 0;
  // A failed conversion clears bit 2. For the window, a missing handler, a failed conversion or a
  // handler that returns false clears bit 1.
  if ((flags & 2) && OnPreviewBitmap) {
    if (previewConverter_.ToBitmap(picture)) {
      OnPreviewBitmap(this, &previewConverter_.Bitmap(), pts, frameCounter_);
    } else {
      Log(llError, "Cannot initialize the toRGB conversion context");
      cleared |= 2;
    }
  } else if (flags & 1) {
    if (!OnPreviewWindow || !previewConverter_.ToBitmap(picture) ||
        !OnPreviewWindow(this, &previewConverter_.Bitmap(), frameCounter_, pts))
      cleared |= 1;
  }
  // Only the failed bits are cleared, so bits that another thread set in the meantime survive.
  if (cleared) {
    std::lock_guard<std::mutex> lock(PreviewLock());
    previewFlags_ &= ~cleared;
  }
}

// Writes one line for each non-empty packet. The file is opened and truncated on the first such
// packet, and failing to open it throws.
void TCustomFFmpeg::WriteVideoStats(TOutputStream& ost, const AVPacket* pkt) {
  if (s_.vstats_filename.empty() || pkt->size <= 0) return;
  if (!vstatsFile_) {
    vstatsFile_.reset(std::fopen(s_.vstats_filename.c_str(), "w"));
    if (!vstatsFile_) throw FFmpegException("fopen fail: " + s_.vstats_filename);
  }
  FILE* out = vstatsFile_.get();
  AVCodecContext* enc = ost.enc;
  size_t sdSize = 0;
  const uint8_t* sd = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sdSize);
  // The quality side data holds a 32-bit little-endian quality in lambda units (divided by
  // FF_QP2LAMBDA to give the quantiser), the picture type in byte 4, the error count in byte 5 and
  // 64-bit errors from byte 8 on, the first of which is luma.
  const double q = sd && sdSize >= 4 ? AV_RL32(sd) / static_cast<double>(FF_QP2LAMBDA) : 0.0;
  const int pictType = sd && sdSize >= 5 ? static_cast<int>(sd[4]) : static_cast<int>(AV_PICTURE_TYPE_NONE);
  // Numbers with a point in every locale (StrFormat).
  std::string line = StrFormat("frame= %5d q= %2.1f ", ost.frame_number, q);
  // PSNR is computed from the luma squared error against the peak power of the frame. An error of
  // 1920*1080*255*255/1000 gives 30 dB.
  if ((enc->flags & AV_CODEC_FLAG_PSNR) && sd && sdSize >= 16 && sd[5] > 0) {
    const double error = static_cast<double>(AV_RL64(sd + 8));
    line += StrFormat("PSNR= %6.2f ",
                      -10.0 * std::log10(error / (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0)));
  }
  line += StrFormat("f_size= %6d ", pkt->size);
  // The encoder's position in seconds, floored at 0.01 so that the average cannot divide by zero
  // at the start.
  double ti1 = ost.sync_opts * av_q2d(enc->time_base);
  if (ti1 < 0.01) ti1 = 0.01;
  // With a time base of 1/25, a 5000-byte packet gives 5000*8*25/1000 = 1000 kbit/s.
  const double bitrate = pkt->size * 8 / av_q2d(enc->time_base) / 1000.0;
  const double avgBitrate = static_cast<double>(videoSize_) * 8 / ti1 / 1000.0;
  line += StrFormat("s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                    static_cast<double>(videoSize_) / 1024, ti1, bitrate, avgBitrate);
  line += StrFormat("type= %c\n", av_get_picture_type_char(static_cast<AVPictureType>(pictType)));
  std::fputs(line.c_str(), out);
}

}  // namespace quenza
