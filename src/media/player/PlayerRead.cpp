// The read thread of a playback: opening the input, choosing and opening the streams,
// filling the packet queues, seeking, and closing everything at the end.

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/time.h>
}

#include "engine/EngineHost.h"
#include "engine/ErrorText.h"
#include "engine/NumberText.h"
#include "engine/UnicodeProtocol.h"
#include "media/FFmpegLogger.h"
#include "media/player/PlayerPlayback.h"
#include "media/player/ReadWake.h"

namespace quenza {

namespace {

// The read loop pauses while the queues hold more than 15 MiB together, or while every open stream
// has enough: audio above 327680 bytes, and video and subtitles above 5 packets.
constexpr int64_t kMaxQueueBytes = 15 * 1024 * 1024;
constexpr int64_t kMinAudioQueueBytes = 327680;
constexpr int kMinFrames = 5;
// Read errors in a row at one byte position after which the input counts as ended.
constexpr int kStuckReadErrors = 3;

int InterruptCallback(void* opaque) {
  // A nonzero return makes the library's blocking I/O give up once an abort is requested.
  return static_cast<TPlayback*>(opaque)->AbortRequest.load() ? 1 : 0;
}

// Display rotation of a stream in degrees (0, 90, 180, 270 or any), 0 when none.
double StreamRotation(const AVStream* st) {
  const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0.0;
  // av_display_rotation_get gives a counterclockwise angle, hence the minus sign.
  double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  // Maps the angle into a turn; e.g. -90 becomes -90 - 360 * floor(-0.2475) = 270.
  theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
  return theta;
}

}  // namespace

// av_gettime_relative counts microseconds on a monotonic clock.
double PlayerNow() { return static_cast<double>(av_gettime_relative()) / 1000000.0; }

double StreamRotationDegrees(const AVStream* st) { return StreamRotation(st); }

TPlayback::TPlayback(TCustomPlayer& owner, TPlayerDisplay& display, std::string fileName,
                     TPlaybackSettings settings)
    : Owner(owner), Display(display), FileName(std::move(fileName)), Settings(settings) {
  // The circular waveform buffer exists from the start, so the indexes of WaveformStart and
  // MakeWaveform always fall inside it.
  Wave.assign(kWaveformSamples, 0);
}

TPlayback::~TPlayback() {
  av_channel_layout_uninit(&SwrInLayout);
  if (Ic) CloseInputURL(&Ic);
}

void TPlayback::Sleep(int ms) {
  std::unique_lock guard(AbortLock);
  // Both flags are set while AbortLock is held (Abort, RequestSeek), so a change between the
  // predicate check and the wait cannot be missed.
  AbortCond.wait_for(guard, std::chrono::milliseconds(ms), [this] { return AbortRequest.load() || SeekPending.load(); });
}

void TPlayback::RequestSeek(const TSeekRequest& request) {
  {
    std::lock_guard guard(SeekLock);
    SeekReq = request;
    SeekRequest = true;
  }
  {
    std::lock_guard guard(AbortLock);
    // SeekPending is set under AbortLock so that a Sleep in progress sees it, which ends the read
    // loop's waits early.
    SeekPending = true;
  }
  AbortCond.notify_all();
  PicCond.notify_all();
}

void TPlayback::Abort() {
  {
    std::lock_guard guard(AbortLock);
    std::lock_guard pictures(PicLock);
    // The flag is set while holding both AbortLock and PicLock, so a waiter on either condition
    // sees it either before it waits or through the notify.
    AbortRequest = true;
  }
  AbortCond.notify_all();
  PicCond.notify_all();
  {
    // Taking and releasing SubLock orders the notify after any waiter that had already checked its
    // condition under that lock.
    std::lock_guard guard(SubLock);
  }
  SubCond.notify_all();
  AudioQ.Abort();
  VideoQ.Abort();
  SubtitleQ.Abort();
}

bool TPlayback::OpenInput() {
  AVFormatContext* ic = avformat_alloc_context();
  if (!ic) {
    Owner.SetLastError("av_mallocz() failed.");
    Owner.LogError("av_mallocz() failed.");
    return false;
  }
  // The callback is installed before the open, so an abort can also end a blocking open or probe.
  ic->interrupt_callback.callback = InterruptCallback;
  ic->interrupt_callback.opaque = this;
  AVDict options;
  // A frame size is passed as the video_size option only when both dimensions are positive.
  if (Settings.FrameWidth > 0 && Settings.FrameHeight > 0) {
    const std::string size = std::to_string(Settings.FrameWidth) + "x" + std::to_string(Settings.FrameHeight);
    if (av_dict_set(options.addr(), "video_size", size.c_str(), 0) < 0) {
      avformat_free_context(ic);
      Owner.SetLastError("av_mallocz() failed.");
      return false;
    }
  }
  int ret = OpenInputURL(&ic, FileNameToURL(FileName), nullptr, options.addr());
  if (ret < 0) {
    Owner.SetLastError(LibraryError(FileName, ret));
    Owner.LogError(Owner.LastError());
    return false;
  }
  // Ic is stored before probing so that the closing path frees it even when stream info fails.
  Ic = ic;
  ret = avformat_find_stream_info(ic, nullptr);
  if (ret < 0) {
    Owner.SetLastError(FileName + ": could not find codec parameters");
    Owner.LogError(Owner.LastError());
    return false;
  }
  // Probing may have set eof_reached; clearing it lets reading start again.
  if (ic->pb) ic->pb->eof_reached = 0;
  const char* name = ic->iformat ? ic->iformat->name : "";
  IsImageSequence = std::strcmp(name, "image2") == 0;
  IsCapture = std::strcmp(name, "vfwcap") == 0 || std::strcmp(name, "vfwcapture") == 0 ||
              std::strcmp(name, "video4linux2,v4l2") == 0;
  StartTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;
  return true;
}

void TPlayback::ReadThreadMain() {
  tl_playerThread = &Owner;
  const TCNumericScope numeric;  // the demuxer's options and probing, for the thread's life
  AVPacketPtr pkt(av_packet_alloc());
  bool eof = false;
  // InRead marks a call that may block, so JoinReadThread knows when to wake the thread.
  InRead = true;
  bool failed = !pkt || !OpenInput();
  InRead = false;
  if (!failed) {
    // All streams are discarded first; OpenStream restores the default only for streams it opens,
    // so the demuxer drops the rest.
    for (unsigned i = 0; i < Ic->nb_streams; ++i) Ic->streams[i]->discard = AVDISCARD_ALL;
    int video = -1, audio = -1, subtitle = -1;
    if (!Settings.DisableVideo) {
      video = av_find_best_stream(Ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      // A cover picture is not a video to play.
      if (video >= 0 && (Ic->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)) video = -1;
      subtitle = av_find_best_stream(Ic, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    }
    if (!Settings.DisableAudio) audio = av_find_best_stream(Ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) OpenStream(audio);
    if (video >= 0) OpenStream(video);
    // Subtitles open only when a video stream actually opened, not merely when one was found.
    if (subtitle >= 0 && VideoIndex >= 0) OpenStream(subtitle);
    if (VideoIndex < 0 && AudioIndex < 0) {
      Owner.SetLastError(FileName + ": could not open codecs, no stream to play.");
      Owner.LogError(Owner.LastError());
      failed = true;
    } else {
      OpenState.store(1);
    }
  }

  if (!failed) {
    // Reading waits for ReadGo, checking for an abort every 100 ms.
    while (!ReadGo.WaitFor(std::chrono::milliseconds(100)) && !AbortRequest) {
    }
    int stuckErrors = 0;
    int64_t stuckAt = -1;
    bool lastPaused = false;
    while (!AbortRequest) {
      // The demuxer is told to pause or play only when Paused changes; its result is published in
      // ReadPauseResult.
      if (Paused != lastPaused) {
        lastPaused = Paused;
        ReadPauseResult = lastPaused ? av_read_pause(Ic) : av_read_play(Ic);
      }
      bool seekRequested;
      {
        std::lock_guard guard(SeekLock);
        seekRequested = SeekRequest;
      }
      // A seek is handled before the fullness check, so full queues do not delay it.
      if (seekRequested) {
        InRead = true;
        DoSeek(eof);
        InRead = false;
        stuckErrors = 0;
      }
      // E.g. with audio and video open, 400000 audio bytes and 6 video packets count as full even
      // though the total is far below 15 MiB.
      const bool full =
          AudioQ.Size() + VideoQ.Size() + SubtitleQ.Size() > kMaxQueueBytes ||
          ((AudioQ.Size() > kMinAudioQueueBytes || AudioIndex < 0) && (VideoQ.Count() > kMinFrames || VideoIndex < 0) &&
           (SubtitleQ.Count() > kMinFrames || SubtitleIndex < 0));
      if (full) {
        Sleep(10);
        continue;
      }
      // The end comes from the demuxer: when the byte stream ends it may still hold
      // packets (a parser's last picture).
      if (eof) {
        // While eof holds, each pass marks the end on the video queue, sets fFrameShown, and after
        // about 10 ms checks whether everything is drained. Only a seek, which clears eof, or an
        // abort leaves this state.
        if (VideoIndex >= 0) {
          VideoQ.PutEnd();
          Owner.fFrameShown.Set();
        }
        Sleep(10);
        if (AllDrained()) QueuesDrained = true;
        continue;
      }
      InRead = true;
      const int ret = av_read_frame(Ic, pkt.get());
      InRead = false;
      if (ret < 0) {
        // EAGAIN means try again: it is not logged and not counted as a stuck error.
        if (ret == AVERROR(EAGAIN)) {
          Sleep(10);
          continue;
        }
        // fFrameShown is set so that a wait for a picture does not hang on a read that failed.
        if (VideoIndex >= 0) Owner.fFrameShown.Set();
        // Logged once per seek, since DoSeek clears EofReported; image sequences are never logged.
        if (!IsImageSequence && !EofReported) {
          EofReported = true;
          char text[AV_ERROR_MAX_STRING_SIZE] = {0};
          av_strerror(ret, text, sizeof text);
          if (ret == AVERROR_EOF)
            GetLogger().Log(&Owner, llInfo, "reach end of file: " + FileName);
          else
            GetLogger().Log(&Owner, llError, "error #" + std::to_string(ret) + " while reading file: " + FileName);
        }
        if (ret == AVERROR_EOF) eof = true;
        // An I/O error on the byte stream ends the loop; the thread then only waits for the abort.
        if (Ic->pb && Ic->pb->error) break;
        // An error that repeats where the reading stands ends the input.
        const int64_t at = Ic->pb ? avio_tell(Ic->pb) : -1;
        // E.g. three failures in a row with avio_tell at the same offset set eof; a change of
        // offset restarts the count at 1.
        stuckErrors = at == stuckAt ? stuckErrors + 1 : 1;
        stuckAt = at;
        if (stuckErrors >= kStuckReadErrors) eof = true;
        Sleep(100);
        continue;
      }
      stuckErrors = 0;
      // Packets of streams not opened are unreferenced and never queued.
      if (pkt->stream_index == AudioIndex)
        AudioQ.Put(pkt.get());
      else if (pkt->stream_index == VideoIndex)
        VideoQ.Put(pkt.get());
      else if (pkt->stream_index == SubtitleIndex)
        SubtitleQ.Put(pkt.get());
      else
        av_packet_unref(pkt.get());
    }
  }

  // After a failure or the end of the loop, the thread only sleeps until Abort, so closing always
  // follows an abort.
  if (failed) OpenState.store(-1);
  while (!AbortRequest) Sleep(100);
  int expected = 0;
  // An OpenState still at 0 becomes -1, so the closing path below treats it as failed.
  OpenState.compare_exchange_strong(expected, -1);
  if (AudioIndex >= 0) CloseStream(AudioIndex);
  if (VideoIndex >= 0) CloseStream(VideoIndex);
  if (SubtitleIndex >= 0) CloseStream(SubtitleIndex);
  // The probe is closed only for a playback that had opened.
  if (OpenState.load() == 1) Owner.fProbe.CloseFile();
  if (Ic) CloseInputURL(&Ic);
  // A failed playback tells the play thread to quit, and -2 marks that this thread has finished
  // with it.
  if (OpenState.load() < 0) {
    Events.Push({TPlayEvent::peQuit, {}});
    OpenState.store(-2);
  }
  ReadEnded.Set();
}

void TPlayback::JoinReadThread() {
  if (!ReadThread.joinable()) return;
  // The interrupt callback ends reads that return now and then; a call blocked in the
  // kernel (a pipe whose writer stalls) is woken until the thread has seen the abort.
  while (!ReadEnded.WaitFor(std::chrono::milliseconds(20)))
    if (InRead) WakeBlockedCall(ReadThread.native_handle());
  // Joins only after ReadEnded is set, waking a blocked call every 20 ms while InRead holds.
  ReadThread.join();
}

void TPlayback::DoSeek(bool& eof) {
  TSeekRequest request;
  {
    std::lock_guard guard(SeekLock);
    request = SeekReq;
  }
  int64_t minTs, maxTs;
  SeekWindow(request, minTs, maxTs);
  // Three attempts: the ranged seek, then a plain seek with the flags, then one with the backward
  // flag flipped.
  int ret = avformat_seek_file(Ic, -1, minTs, request.Target, maxTs, request.Flags);
  if (ret < 0) ret = av_seek_frame(Ic, -1, request.Target, request.Flags);
  if (ret < 0) ret = av_seek_frame(Ic, -1, request.Target, request.Flags ^ AVSEEK_FLAG_BACKWARD);
  if (ret < 0) {
    Owner.LogError(FileName + ": error while seeking");
    // On failure the queues are left as they are and fFrameShown is set, so a caller waiting for a
    // picture is released.
    Owner.fFrameShown.Set();
  } else {
    // Before the flush markers go out, so that the video thread cannot take its first
    // picture after the flush for a stale one.
    FirstFrameAfterFlush = false;
    {
      std::lock_guard guard(PicLock);
      SkipToNext = true;
    }
    PicCond.notify_all();
    // fFrameShown is cleared so that waiters wait for a picture from the new position.
    if (VideoIndex >= 0) Owner.fFrameShown.Reset();
    if (AudioIndex >= 0) {
      AudioQ.Flush();
      // Each queue is emptied and then given a flush marker, so its decoder resets before the new
      // packets.
      AudioQ.PutFlush();
    }
    if (SubtitleIndex >= 0) {
      SubtitleQ.Flush();
      SubtitleQ.PutFlush();
    }
    if (VideoIndex >= 0) {
      VideoQ.Flush();
      VideoQ.PutFlush();
      // Cleared so that AllDrained waits for the video of the new position.
      VideoFinished = false;
    }
  }
  // These are reset whether or not the seek worked, so the end can be reported again.
  EofReported = false;
  QueuesDrained = false;
  EndReported = false;
  {
    std::lock_guard guard(SeekLock);
    SeekRequest = false;
  }
  // SeekPending is cleared only after SeekRequest, and a request arriving meanwhile sets both
  // again.
  SeekPending = false;
  {
    // SkipToNext is set again, also after a failed seek, and the PicCond waiters are woken.
    std::lock_guard guard(PicLock);
    SkipToNext = true;
  }
  PicCond.notify_all();
  // fSeekDone is set in both outcomes, so a waiting seek caller always returns.
  Owner.fSeekDone.Set();
  // Clearing eof makes the loop read again from wherever the input now stands.
  eof = false;
}

bool TPlayback::AllDrained() {
  // Subtitles do not hold back the end: one may last past the last picture.
  if (AudioQ.Count() > 0 || VideoQ.Count() > 0) return false;
  if (VideoIndex < 0) return true;
  std::lock_guard guard(PicLock);
  // Video counts as drained only when the decoder has finished and no picture waits in the queue.
  return VideoFinished && PicSize == 0;
}

int TPlayback::OpenStream(int index) {
  AVStream* st = Ic->streams[index];
  const AVCodecParameters* par = st->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContextPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
  int ret = ctx ? avcodec_parameters_to_context(ctx.get(), par) : AVERROR(ENOMEM);
  if (ret >= 0 && codec) {
    ctx->pkt_timebase = st->time_base;
    ctx->workaround_bugs = FF_BUG_AUTODETECT;
    ctx->err_recognition = AV_EF_CAREFUL;
    ctx->error_concealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK;
    ctx->lowres = 0;
    // The decoder runs on one thread.
    ctx->thread_count = 1;
    ctx->flags2 &= ~AV_CODEC_FLAG2_FAST;
    // Each open and free of a decoder here holds CodecLock().
    std::lock_guard guard(CodecLock());
    ret = avcodec_open2(ctx.get(), codec, nullptr);
  }
  if (!codec || ret < 0) {
    Owner.LogError("avcodec_open() failed.");
    return -1;
  }

  auto closeDecoder = [](AVCodecContextPtr& c) {
    std::lock_guard guard(CodecLock());
    c.reset();
  };

  switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      AudioRate = ctx->sample_rate;
      // The channel count kept for output is limited to 1 or 2.
      AudioChannels = std::clamp(ctx->ch_layout.nb_channels, 1, 2);
      AudioDec = std::move(ctx);
      std::string error;
      // The decoder is stored before the device opens; on failure it is freed under CodecLock()
      // and the stream stays unopened.
      if (AudioRate <= 0 || !OpenAudioDevice(error)) {
        if (AudioRate <= 0) error = "invalid sample rate";
        Owner.LogError("SDL_OpenAudio() failed: " + error);
        closeDecoder(AudioDec);
        return -1;
      }
      AudioIndex = index;
      AudioSt = st;
      HasAudio = true;
      // The stream duration is rescaled to microseconds, or -1 when unknown.
      AudioDurationUs = st->duration != AV_NOPTS_VALUE ? av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q) : -1;
      AudioBufSize = AudioBufIndex = 0;
      Drift.Reset(AudioRate);
      AudioQ.Init();
      // The flush marker goes first, so the decoder starts from a reset state.
      AudioQ.PutFlush();
      // The device starts calling back only after the decoder, index and drift state are set.
      SDL_PauseAudioDevice(AudioDevice, 0);
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      VideoDec = std::move(ctx);
      VideoIndex = index;
      VideoSt = st;
      HasVideo = true;
      const AVRational rate = av_guess_frame_rate(Ic, st, nullptr);
      FrameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
      // A rotation within 1 degree of 90 or 270 swaps the dimensions; e.g. fmod(270, 180) = 90
      // counts as sideways.
      const bool sideways = std::fabs(std::fmod(StreamRotation(st), 180.0) - 90.0) < 1.0;
      VideoWidth = par->width > 0 ? (sideways ? par->height : par->width) : -1;
      VideoHeight = par->width > 0 ? (sideways ? par->width : par->height) : -1;
      if (VideoWidth < 0) VideoHeight = -1;
      VideoQ.Init();
      VideoQ.PutFlush();
      // The video thread starts only after the stream fields and its queue are set up.
      VideoThread = std::thread([this] { VideoThreadMain(); });
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      SubtitleDec = std::move(ctx);
      SubtitleIndex = index;
      SubtitleSt = st;
      HasSubtitle = true;
      SubtitleQ.Init();
      SubtitleQ.PutFlush();
      SubtitleThread = std::thread([this] { SubtitleThreadMain(); });
      break;
    default:
      // Streams of other types are freed and reported as not opened.
      closeDecoder(ctx);
      return -1;
  }
  // Only now does the demuxer keep this stream's packets.
  st->discard = AVDISCARD_DEFAULT;
  return 0;
}

namespace {
// Aborts a decoder thread's queue, wakes it wherever it waits and joins it; the queue is
// emptied afterwards.
void StopDecoderThread(TPacketQueue& queue, std::mutex& lock, std::condition_variable& cond, std::thread& thread) {
  queue.Abort();
  { std::lock_guard guard(lock); }
  cond.notify_all();
  if (thread.joinable()) thread.join();
  queue.Flush();
}
}  // namespace

void TPlayback::CloseStream(int index) {
  AVStream* st = Ic->streams[index];
  AVCodecContextPtr* dec = nullptr;
  if (index == AudioIndex) {
    // Audio is stopped in order: abort the queue, close the device, then free the resampler and
    // empty the queue.
    AudioQ.Abort();
    CloseAudioDevice();
    Swr.reset();
    AudioQ.Flush();
    dec = &AudioDec;
    AudioIndex = -1;
    AudioSt = nullptr;
    HasAudio = false;
    AudioDurationUs = -1;
  } else if (index == VideoIndex) {
    StopDecoderThread(VideoQ, PicLock, PicCond, VideoThread);
    dec = &VideoDec;
    VideoIndex = -1;
    VideoSt = nullptr;
    HasVideo = false;
  } else if (index == SubtitleIndex) {
    StopDecoderThread(SubtitleQ, SubLock, SubCond, SubtitleThread);
    {
      std::lock_guard guard(SubLock);
      Text.reset();
    }
    dec = &SubtitleDec;
    SubtitleIndex = -1;
    SubtitleSt = nullptr;
    HasSubtitle = false;
  }
  // The stream is discarded again, so later reads drop its packets.
  st->discard = AVDISCARD_ALL;
  if (dec) {
    std::lock_guard guard(CodecLock());
    // The decoder is freed under CodecLock(), as OpenStream does.
    dec->reset();
  }
}

}  // namespace quenza
