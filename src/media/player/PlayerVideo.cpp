// The video thread of a playback: decoding, the filter graph to planar 4:2:0 (turning
// rotated pictures upright), frame dropping, the frame hook and the picture queue.

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include "engine/ErrorText.h"
#include "engine/FilterChain.h"
#include "engine/NumberText.h"
#include "media/FFmpegLogger.h"
#include "media/player/PlayerPlayback.h"

namespace quenza {

namespace {

// The filters that turn a picture with this display rotation upright.
std::string RotationFilters(double degrees) {
  // Angles within 1 degree of 90, 180 or 270 use transpose or flips. Angles within 1 degree of 0
  // or 360 give an empty chain, meaning no filter. Any other angle, including -90, goes to the
  // rotate filter in radians.
  if (std::fabs(degrees - 90.0) < 1.0) return "transpose=clock";
  if (std::fabs(degrees - 180.0) < 1.0) return "hflip,vflip";
  if (std::fabs(degrees - 270.0) < 1.0) return "transpose=cclock";
  if (std::fabs(degrees) > 1.0 && std::fabs(degrees - 360.0) > 1.0) {
    return "rotate=" + FixedToText(degrees, 6) + "*PI/180";
  }
  return std::string();
}

}  // namespace

void TPlayback::VideoThreadMain() {
  tl_playerThread = &Owner;
  const TCNumericScope numeric;  // filter graph descriptions, for the thread's life
  AVFramePtr decoded(av_frame_alloc());
  AVFramePtr out(av_frame_alloc());
  if (!decoded || !out) {
    Owner.LogError("av_frame_alloc() failed.");
    return;
  }
  for (;;) {
    {
      // Polls every 10 ms while paused, unless a seek was made while paused or frames are still
      // wanted for opening paused.
      std::unique_lock guard(PicLock);
      while (Paused && !AbortRequest && !PausedAtSeek && OpenPausedFrames.load() == 0)
        PicCond.wait_for(guard, std::chrono::milliseconds(10));
    }
    if (AbortRequest) break;
    double pts = 0.0;
    // A negative result ends the thread; 0 follows a flush or end marker and just loops.
    const int got = GetVideoFrame(decoded.get(), out.get(), pts);
    if (got < 0) break;
    if (got == 0) continue;
    if (SkipToNext && FirstFrameAfterFlush) {
      SkipToNext = false;
      PausedAtSeek = false;
    }
    AVFramePtr picture(av_frame_alloc());
    if (!picture) break;
    av_frame_move_ref(picture.get(), out.get());
    // A picture decoded before a seek is not the one a waiting Seek waits for.
    const bool stale = SkipToNext;
    if (QueuePicture(std::move(picture), pts) < 0) break;
    if (!stale) Owner.fFrameShown.Set();
    EndReported = false;
    // Opening paused: 1 becomes 2 at the first queued picture, and at the next one the playback is
    // paused, with the value reset to 0.
    const int openPaused = OpenPausedFrames.load();
    if (openPaused >= 2) {
      OpenPausedFrames = 0;
      Owner.SetState(*this, psPause);
    } else if (openPaused == 1) {
      OpenPausedFrames = 2;
    }
    // In step mode each queued picture toggles the pause again.
    if (Owner.fStepFlag) Owner.TogglePause(*this);
  }
}

// Resets the decoder, the drain flags and the filter graph, which is rebuilt at the next frame. It
// then waits until Refresh has emptied the picture queue before resetting the timing, so no queued
// picture keeps an old target.
void TPlayback::FlushVideo() {
  avcodec_flush_buffers(VideoDec.get());
  VideoDecoderDrained = false;
  VideoDrainSent = false;
  Graph.reset();
  GraphSrc = GraphSink = nullptr;
  Stamps.Reset();
  {
    std::unique_lock guard(PicLock);
    PicCond.wait(guard, [this] { return PicSize == 0 || AbortRequest.load(); });
    for (TPictureSlot& slot : Slots) slot.Target = slot.Correction = 0.0;
    Timing.HasLastPts = false;
    Timing.FrameLastDelay = 0.0;
    Timing.FrameTimer = PlayerNow();
    SkipFrames = 1.0f;
    SkipFramesIndex = 0.0f;
    PicturesSinceFlush = 0;
  }
  VideoFinished = false;
  FirstFrameAfterFlush = true;
}

// The graph is rebuilt only when the frame's size or pixel format changes. Its sink accepts only
// planar 4:2:0, so the graph converts everything else. On failure Graph stays null and the next
// frame tries again.
bool TPlayback::ConfigureGraph(const AVFrame* frame) {
  if (Graph && frame->width == GraphWidth && frame->height == GraphHeight && frame->format == GraphFormat) return true;
  Graph.reset();
  GraphSrc = GraphSink = nullptr;
  AVFilterGraphPtr graph(avfilter_graph_alloc());
  if (!graph) return false;
  graph->nb_threads = 1;
  graph->scale_sws_opts = av_strdup("flags=4");
  const AVRational tb = VideoSt->time_base;
  AVRational sar = frame->sample_aspect_ratio;
  // An unset or invalid sample aspect is passed as 1/1, and a zero time base denominator as 1, so
  // the buffer source accepts them.
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                frame->height, frame->format, tb.num, tb.den > 0 ? tb.den : 1, sar.num, sar.den);
  AVFilterContext* src = nullptr;
  AVFilterContext* sink = nullptr;
  int ret = avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "src", args, nullptr, graph.get());
  if (ret >= 0) {
    sink = avfilter_graph_alloc_filter(graph.get(), avfilter_get_by_name("buffersink"), "out");
    ret = sink ? 0 : AVERROR(ENOMEM);
  }
  if (ret >= 0) {
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    ret = av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  }
  if (ret >= 0) ret = avfilter_init_str(sink, nullptr);
  const std::string chain = RotationFilters(StreamRotationDegrees(VideoSt));
  if (ret >= 0 && chain.empty()) {
    ret = avfilter_link(src, 0, sink, 0);
  } else if (ret >= 0) {
    ret = ParseChainBetween(graph.get(), chain.c_str(), src, sink);
  }
  if (ret >= 0) ret = avfilter_graph_config(graph.get(), nullptr);
  if (ret < 0) {
    Owner.LogError(LibraryError("video filter graph", ret));
    return false;
  }
  Graph = std::move(graph);
  GraphSrc = src;
  GraphSink = sink;
  GraphWidth = frame->width;
  GraphHeight = frame->height;
  GraphFormat = frame->format;
  return true;
}

// Drains filtered output first, then the decoder, then reads a packet. It returns 1 with a
// picture, 0 after a flush or end marker, and -1 on abort or a closed queue. pts is NAN when the
// frame has none.
int TPlayback::GetVideoFrame(AVFrame* decoded, AVFrame* out, double& pts) {
  AVPacketPtr pkt(av_packet_alloc());
  if (!pkt) return -1;
  for (;;) {
    if (AbortRequest) return -1;
    if (Graph) {
      const int ret = av_buffersink_get_frame(GraphSink, out);
      if (ret >= 0) {
        pts = out->pts == AV_NOPTS_VALUE ? NAN : out->pts * av_q2d(av_buffersink_get_time_base(GraphSink));
        return 1;
      }
      if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) Owner.LogError(LibraryError("video filter graph", ret));
    }
    if (!VideoDecoderDrained) {
      const int ret = avcodec_receive_frame(VideoDec.get(), decoded);
      if (ret >= 0) {
        const int64_t ts = Stamps.Choose(decoded->pts, decoded->pkt_dts);
        bool keep;
        {
          std::lock_guard guard(PicLock);
          // A step shows the very next picture.
          keep = Owner.fStepFlag || KeepDecodedPicture(SkipFrames, SkipFramesIndex);
        }
        // Pictures thrown out by frame skipping never reach the graph and count as dropped.
        if (!keep) {
          av_frame_unref(decoded);
          CountDropped(false);
          continue;
        }
        decoded->pts = ts;
        if (!ConfigureGraph(decoded)) {
          av_frame_unref(decoded);
          continue;
        }
        const int added = av_buffersrc_add_frame_flags(GraphSrc, decoded, 0);
        av_frame_unref(decoded);
        if (added < 0) Owner.LogError(LibraryError("video filter graph", added));
        continue;
      }
      if (ret == AVERROR_EOF) {
        VideoDecoderDrained = true;
        VideoFinished = true;
        continue;
      }
      if (ret != AVERROR(EAGAIN)) {
        // A damaged picture: the decoder has said why; go on with the next packet.
        GetLogger().Log(&Owner, llVerbose, LibraryError("video decoding", ret));
      }
    }
    TPacketQueue::TKind kind;
    if (VideoQ.Get(pkt.get(), kind, true) < 0) return -1;
    if (kind == TPacketQueue::pkFlush) {
      FlushVideo();
      return 0;
    }
    if (kind == TPacketQueue::pkEnd) {
      // The first end marker starts draining; the decoder says when it is drained.
      if (!VideoDrainSent) {
        VideoDrainSent = true;
        // If the drain request fails, the decoder is taken as drained at once.
        if (avcodec_send_packet(VideoDec.get(), nullptr) < 0) VideoDecoderDrained = true;
      }
      if (VideoDecoderDrained) VideoFinished = true;
      // Reporting here lets an end with no new picture still reach the end state.
      if (!EndReported) ReportPosition();
      return 0;
    }
    if (VideoDrainSent) {
      // A packet after the end (the input grew): start decoding again.
      avcodec_flush_buffers(VideoDec.get());
      VideoDecoderDrained = false;
      VideoDrainSent = false;
      VideoFinished = false;
    }
    const int sent = avcodec_send_packet(VideoDec.get(), pkt.get());
    av_packet_unref(pkt.get());
    if (sent < 0 && sent != AVERROR(EAGAIN))
      GetLogger().Log(&Owner, llVerbose, LibraryError("video decoding", sent));
  }
}

int TPlayback::QueuePicture(AVFramePtr picture, double pts) {
  // A missing pts takes the predicted video clock. Each picture advances that clock by a frame
  // plus half a frame per repeat_pict: with a 0.04 frame and repeat_pict 1, by 0.06.
  if (std::isnan(pts))
    pts = VideoClock;
  else
    VideoClock = pts;
  VideoClock += FrameDuration * (1.0 + picture->repeat_pict * 0.5);
  {
    std::unique_lock guard(PicLock);
    // A full queue with no refresh pending lowers SkipFrames by 5%, never below 0.95.
    if (PicSize == 2 && !RefreshPending) SkipFrames = std::max(0.95f, SkipFrames * 0.95f);
    PicCond.wait(guard, [this] { return PicSize < 2 || AbortRequest.load(); });
    if (AbortRequest) return -1;
  }
  // The hook runs outside PicLock, so the refresh thread can keep showing queued pictures
  // meanwhile.
  if (Owner.Hook() && Owner.OnHook) RunHook(picture, pts);
  {
    std::lock_guard guard(PicLock);
    TPictureSlot& slot = Slots[PicWrite];
    slot.Frame = std::move(picture);
    slot.Pts = pts;
    PicWrite = (PicWrite + 1) % 2;
    // The first picture after a flush is due now, however long decoding it took.
    if (!Timing.HasLastPts) Timing.FrameTimer = PlayerNow();
    const bool sync = Settings.Master == mcAudio && HasAudio;
    // A correction given to a picture still queued is not in the video clock yet: counting
    // it keeps one drift from being corrected twice, a whole frame the other way.
    double pending = 0.0;
    for (int i = 0; i < PicSize; ++i) pending += Slots[(PicRead + i) % 2].Correction;
    const double videoClock = VideoClockNow() - pending;
    const double masterClock = sync ? MasterClockNow() : videoClock;
    const double timer = Timing.FrameTimer;
    slot.Target = NextTargetTime(Timing, pts, sync, videoClock, masterClock);
    // Timer is the frame timer read before NextTargetTime, which may update Timing. Correction is
    // how far the target moved past that timer plus the delay it left in FrameLastDelay.
    slot.Correction = slot.Target - timer - Timing.FrameLastDelay;
    ++PicSize;
  }
  PicCond.notify_all();
  return 0;
}

// The hook gets an RGB bitmap under its canvas lock and the pts in microseconds from the start. An
// exception is logged and its edits are discarded. Otherwise the bitmap is converted into a new
// frame, which replaces the picture only when FromBitmap reports a change. EndBitmap runs whenever
// BeginBitmap succeeded.
void TPlayback::RunHook(AVFramePtr& picture, double pts) {
  TPictureConverter& converter = Owner.fHookConverter;
  if (!converter.BeginBitmap(picture.get())) {
    Owner.LogError("Cannot initialize the toRGB conversion context");
    return;
  }
  const int64_t hookPts = std::llrint(pts * 1000000.0) - StartTime;
  bool update = true;
  try {
    std::lock_guard canvas(converter.Bitmap().CanvasLock());
    Owner.OnHook(&Owner, &converter.Bitmap(), hookPts);
  } catch (const std::exception& e) {
    Owner.LogError(std::string("Error occurs OnHook: ") + e.what());
    update = false;
  } catch (...) {
    Owner.LogError("Error occurs OnHook: unknown exception");
    update = false;
  }
  if (converter.MakeFailed()) {
    Owner.LogError("Cannot initialize the toRGB conversion context");
  } else if (update) {
    AVFramePtr edited(av_frame_alloc());
    bool ok = edited != nullptr;
    if (ok) {
      edited->format = picture->format;
      edited->width = picture->width;
      edited->height = picture->height;
      ok = av_frame_get_buffer(edited.get(), 0) >= 0 && av_frame_copy_props(edited.get(), picture.get()) >= 0;
    }
    bool changed = false;
    if (!ok || !converter.FromBitmap(picture.get(), edited.get(), changed))
      Owner.LogError("Cannot initialize the fromRGB conversion context");
    else if (changed)
      picture = std::move(edited);
  }
  converter.EndBitmap();
}

}  // namespace quenza
