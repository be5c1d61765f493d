// The packet loop: input choice, timestamps, decoding and copying, packet writing,
// join segments and the end of the run.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

extern "C" {
#include <libavutil/time.h>
}

#include "engine/ErrorText.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegException.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"
#include "engine/UnicodeProtocol.h"

namespace quenza {

namespace {


// Maps a media type to its index in s_.max_frames: video 0, audio 1, data 2, anything else 3. The
// same indices are written by OptVideoFrames, OptAudioFrames and OptDataFrames.
int KindOf(AVMediaType t) {
  switch (t) {
    case AVMEDIA_TYPE_VIDEO: return 0;
    case AVMEDIA_TYPE_AUDIO: return 1;
    case AVMEDIA_TYPE_DATA: return 2;
    default: return 3;
  }
}

// Duration of one video frame of a stream in microseconds.
int64_t FrameDuration(const AVStream* st, const AVCodecContext* dec, const AVPacket* pkt) {
  // Tried in order: the packet's own duration, then the stream's average frame rate (r_frame_rate
  // when the average has a zero numerator), which a valid decoder frame rate replaces. 25/1 gives
  // 40000 µs and 30000/1001 gives 33367. With no usable rate it returns 0, so callers advance
  // their prediction by nothing.
  if (pkt && pkt->duration > 0) return av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q);
  AVRational fr = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
  if (dec && dec->framerate.num > 0 && dec->framerate.den > 0) fr = dec->framerate;
  if (fr.num > 0 && fr.den > 0) return av_rescale(1000000, fr.den, fr.num);
  return 0;
}

}  // namespace

// Setup, loop and finish run in that order on the calling thread. The input and output checks come
// before TranscodeSetup, so nothing is opened when either list is empty.
void TCustomFFmpeg::Transcode() {
  // The whole run on this thread: encoder parameters (x264's), filter graph
  // descriptions and recorded options are read by the libraries with the C library.
  const TCNumericScope numeric;
  // Reset first, so a run that ends in an exception stays incomplete for ReleaseFiles, which then
  // removes its pass logs.
  completed_ = false;
  // A task paused before it started waits here before it opens anything.
  pauseGate_.Pass();
  if (inputFiles_.empty()) throw FFmpegException("No input file specified");
  if (outputFiles_.empty()) throw FFmpegException("At least one output file must be specified");
  TranscodeSetup();
  TranscodeLoop();
  TranscodeFinish();
}

// In joined mode the input files play one after another as segments, and segment k owns output
// streams k*segmentSize_ up to (k+1)*segmentSize_. Returns false when the segment was the last
// one; otherwise it advances currentSegment_ and returns true.
bool TCustomFFmpeg::EndJoinSegment() {
  TInputFile& in = *inputFiles_[currentSegment_];
  // 1. Flush the segment's decoders into the encoders; the encoders stay open so the
  //    next segment continues the same coded streams.
  for (int i = in.ist_index; i < in.ist_index + in.nb_streams; ++i) {
    TInputStream& ist = ist_[i];
    if (!ist.decoding_needed || ist.flushed) continue;
    // A null packet with drainEncoders false drains the decoder and delivers its remaining frames,
    // but does not flush the encoders.
    OutputPacket(ist, i, nullptr, false);
    if (ist.dec) avcodec_flush_buffers(ist.dec);
    // Marked so that TranscodeFinish does not drain this decoder a second time.
    ist.flushed = true;
  }
  // With segmentSize_ 2 and currentSegment_ 1, this segment owns streams 2 and 3, and the next
  // segment owns 4 and 5.
  const int base = segmentSize_ * currentSegment_;
  const int next = base + segmentSize_;
  const bool last = currentSegment_ + 1 >= static_cast<int>(inputFiles_.size());
  // 4. Later segments continue the numbering and take over the pending samples.
  if (!last)
    for (int i = next; i < next + segmentSize_ && i < static_cast<int>(ost_.size()); ++i) {
      // Streams are paired by position: stream i of the next segment takes over from stream i -
      // segmentSize_ of this one.
      TOutputStream& prev = *ost_[i - segmentSize_];
      TOutputStream& cur = *ost_[i];
      cur.sync_opts = prev.sync_opts;
      cur.frame_number = prev.frame_number;
      cur.last_pts = prev.last_pts;
      // The audio samples still waiting in the FIFO move to the next segment's stream instead of
      // being dropped.
      if (prev.fifo) cur.fifo = std::move(prev.fifo);
    }
  // 5. Largest current time of the segment: for encoded streams what was handed to
  //    the encoder (frames or samples, buffered ones included), else what was written.
  double maxPts = 0;
  for (int i = base; i < next && i < static_cast<int>(ost_.size()); ++i) {
    const TOutputStream& o = *ost_[i];
    double t = o.last_pts;
    if (o.encoding_needed && o.enc && o.enc->codec_type != AVMEDIA_TYPE_SUBTITLE) {
      // Units in the encoder time base are turned into seconds. With a time base of 1/48000, 47104
      // units plus 896 buffered samples give 48000 units, which is 1.0 s.
      int64_t units = o.sync_opts + (o.fifo ? av_audio_fifo_size(o.fifo.get()) : 0);
      t = std::max(t, units * av_q2d(o.enc->time_base));
    }
    maxPts = std::max(maxPts, t);
    // Each stream of the ending segment is deactivated, including on the last segment.
    ost_[i]->active = false;
  }
  if (last) return false;
  ++currentSegment_;
  // ts_offset is in microseconds and adds to any offset already there. A segment ending at 12.48 s
  // shifts the next file's timestamps by 12480000, so its packets continue after it.
  inputFiles_[currentSegment_]->ts_offset += std::llround(maxPts * 1000000);
  return true;
}

void TCustomFFmpeg::TranscodeLoop() {
  const int nbFiles = static_cast<int>(inputFiles_.size());
  // One flag per input file. A flag marks a file whose last read returned EAGAIN, and that file is
  // skipped until the flags are cleared.
  std::vector<char> noPacket(nbFiles, 0);
  int noPacketCount = 0;
  currentSegment_ = 0;
  // A single packet is reused for every read and is unreffed at the end of each pass.
  AVPacketPtr pkt(av_packet_alloc());
  if (!pkt) throw FFmpegException("av_mallocz fail");

  while (!stopRequested_) {
    pauseGate_.Pass();
    // Checked again after the gate, so a stop requested while paused ends the loop without another
    // read.
    if (stopRequested_) break;
    // 1. Choose the input file.
    int fileIndex = -1;
    bool limitReached = false;
    if (!joined_) {
      // The file whose stream lags furthest is read next: with input_sync the lowest input pts,
      // otherwise the lowest output last_pts. Outputs at 3.2 s and 2.9 s make the file feeding the
      // 2.9 s output the choice.
      double ipts_min = 1e100, opts_min = 1e100;
      for (auto& p : ost_) {
        TOutputStream& ost = *p;
        TInputStream& ist = ist_[ost.source_index];
        if (ist.is_past_recording_time || noPacket[ist.file_index]) continue;
        const double opts = ost.last_pts;
        const double ipts = static_cast<double>(ist.pts);
        // A file that has ended is never chosen, but its output streams still take part in the
        // frame limit check below.
        if (!inputFiles_[ist.file_index]->eof_reached) {
          if (s_.input_sync ? ipts < ipts_min : opts < opts_min) {
            ipts_min = std::min(ipts_min, ipts);
            opts_min = std::min(opts_min, opts);
            fileIndex = ist.file_index;
          }
        }
        // Any single output stream that reaches the limit for its kind ends the whole loop. The
        // kind comes from the encoder when there is one, otherwise from the stream's parameters.
        if (ost.frame_number >= s_.max_frames[KindOf(ost.enc ? ost.enc->codec_type : ost.st->codecpar->codec_type)]) {
          limitReached = true;
          break;
        }
      }
    } else {
      // Joined mode always reads the current segment and checks only that segment's output streams
      // against the limits.
      fileIndex = currentSegment_;
      for (int i = segmentSize_ * currentSegment_;
           i < segmentSize_ * (currentSegment_ + 1) && i < static_cast<int>(ost_.size()); ++i) {
        TOutputStream& ost = *ost_[i];
        if (ost.frame_number >= s_.max_frames[KindOf(ost.st->codecpar->codec_type)]) {
          limitReached = true;
          break;
        }
      }
    }
    if (limitReached) fileIndex = -1;

    // 2. Nothing to read.
    if (fileIndex < 0) {
      // The loop ends when joined, at a limit, or when no file was a candidate and none was
      // waiting. Otherwise every candidate was waiting, so the flags are cleared and it retries
      // after 10 ms.
      if (joined_ || limitReached || noPacketCount == 0) break;
      std::fill(noPacket.begin(), noPacket.end(), 0);
      noPacketCount = 0;
      av_usleep(10000);
      continue;
    }

    // 3. Size limit.
    if (s_.limit_filesize) {
      // Only the first output file's byte position is compared with the limit.
      AVIOContext* pb = outputFiles_[0]->ctx->pb;
      if (pb && avio_tell(pb) > s_.limit_filesize) break;
    }

    // 4. Read.
    TInputFile& in = *inputFiles_[fileIndex];
    int ret = av_read_frame(in.ctx.get(), pkt.get());
    if (ret == AVERROR(EAGAIN)) {
      // EAGAIN means nothing is ready yet: the file is marked as waiting and skipped in later
      // choices.
      noPacket[fileIndex] = 1;
      ++noPacketCount;
      continue;
    }
    if (ret < 0) {
      // Any other error counts as the end of this file. Without joining, -shortest ends the run at
      // the first input that ends, otherwise the other files go on. With joining, the next segment
      // starts.
      in.eof_reached = true;
      if (!joined_) {
        if (s_.opt_shortest) break;
        continue;
      }
      if (!EndJoinSegment()) break;
      continue;
    }

    // 5.
    std::fill(noPacket.begin(), noPacket.end(), 0);
    noPacketCount = 0;
    if (s_.do_pkt_dump) av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt.get(), s_.do_hex_dump, in.ctx->streams[pkt->stream_index]);

    bool handled = true;
    // 6. Streams that appeared later or feed nothing are dropped.
    if (pkt->stream_index < in.nb_streams) {
      const int istIndex = in.ist_index + pkt->stream_index;
      TInputStream& ist = ist_[istIndex];
      if (!ist.available) {
        // 7. Timestamp offset and time scale.
        const int64_t offset = av_rescale_q(in.ts_offset, AV_TIME_BASE_Q, ist.st->time_base);
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
        // The -itsscale value for this file and stream. Indices outside the table bounds, and an
        // unset entry (0), leave the timestamps unscaled.
        const double scale = pkt->stream_index < kMaxStreams && fileIndex < kMaxInputFiles
                                 ? s_.input_ts_scale[fileIndex][pkt->stream_index]
                                 : 0;
        if (scale != 0) {
          // With scale 2.0, a pts of 1500 becomes 3000.
          if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = std::llround(pkt->pts * scale);
          if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = std::llround(pkt->dts * scale);
        }
        // 8. Discontinuity correction.
        if (pkt->dts != AV_NOPTS_VALUE && ist.next_pts != kNoTimestamp &&
            (in.ctx->iformat->flags & AVFMT_TS_DISCONT) && !s_.copy_ts) {
          const int64_t dtsUs = av_rescale_q(pkt->dts, ist.st->time_base, AV_TIME_BASE_Q);
          const int64_t delta = dtsUs - ist.next_pts;
          // A jump is taken when the dts is more than dts_delta_threshold seconds away from the
          // prediction, or more than 1 µs behind the last pts. With a threshold of 10, a
          // prediction of 5 s and a dts of 65 s, delta is 60 s and the packet is moved back to 5
          // s.
          if (std::llabs(delta) > static_cast<int64_t>(s_.dts_delta_threshold * 1000000) ||
              dtsUs + 1 < ist.pts) {
            // The change goes into the file offset, so every later packet of every stream in this
            // file gets the same correction at step 7.
            in.ts_offset -= delta;
            if (s_.verbose >= 3)
              Log(llVerbose, StrFormat("timestamp discontinuity %lld, new offset= %lld",
                                       static_cast<long long>(delta), static_cast<long long>(in.ts_offset)));
            const int64_t d = av_rescale_q(delta, AV_TIME_BASE_Q, ist.st->time_base);
            pkt->dts -= d;
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= d;
          }
        }
        // 9. Recording time.
        if (s_.recording_time != std::numeric_limits<int64_t>::max() && pkt->pts != AV_NOPTS_VALUE &&
            av_compare_ts(pkt->pts, ist.st->time_base, s_.recording_time + s_.start_time, AV_TIME_BASE_Q) >= 0) {
          // start_time is added, so recording_time counts from the start point. The stream is then
          // left out of file choice, and this packet goes nowhere.
          ist.is_past_recording_time = true;
        } else {
          // 10.
          if (!OutputPacket(ist, istIndex, pkt.get())) {
            std::string msg = StrFormat("Error while decoding stream #%d.%d (%s)", ist.file_index,
                                        ist.st_index, MediaTypeName(ist.st->codecpar->codec_type));
            // With exit_on_error the packet is unreffed before the throw. Otherwise the error is
            // logged and this pass skips the progress report.
            if (s_.exit_on_error) {
              av_packet_unref(pkt.get());
              throw FFmpegException(msg);
            }
            if (s_.verbose >= 0) Log(llVerbose, msg);
            handled = false;
          }
        }
      }
    }
    // Unreffed before any continue, so the reused packet is empty at the next read.
    av_packet_unref(pkt.get());
    if (!handled) continue;

    // 11. Progress.
    const int64_t now = av_gettime();
    // progressInterval_ is in microseconds, like av_gettime, so a report is printed at most once
    // per interval.
    if (now - lastReportTime_ > progressInterval_) {
      lastReportTime_ = now;
      PrintReport(false, fileIndex);
    }
  }
}

void TCustomFFmpeg::TranscodeFinish() {
  // Decoders first, then the encoders they fed (also those fed only by flushed join
  // segments): pictures before sound, so that sound locked to them knows their end.
  for (size_t i = 0; i < ist_.size(); ++i) {
    TInputStream& ist = ist_[i];
    // Decoders not already drained by EndJoinSegment are drained here without flushing encoders,
    // so the encoders can be flushed below in a fixed order.
    if (ist.decoding_needed && !ist.flushed) OutputPacket(ist, static_cast<int>(i), nullptr, false);
    if (ist.decoding_needed || !ist.available) ist.flushed = true;
  }
  // Two passes: non-audio encoders first, then audio. flushed_encoder keeps an encoder from being
  // flushed twice.
  for (const bool sound : {false, true})
    for (auto& p : ost_)
      if (p->encoding_needed && p->EncoderOpen() && !(joined_ && p->file_index != currentSegment_) &&
          !p->flushed_encoder && (p->enc->codec_type == AVMEDIA_TYPE_AUDIO) == sound)
        FlushEncoder(*p);
  for (size_t i = 0; i < outputFiles_.size(); ++i) {
    // In joined mode the trailer is written only through the first entry of outputFiles_.
    if (joined_ && i > 0) break;
    TOutputFile& of = *outputFiles_[i];
    if (!of.header_written || of.trailer_written) continue;
    int ret = av_write_trailer(of.ctx.get());
    // Marked before the result is checked, so a failed trailer is not attempted again.
    of.trailer_written = true;
    if (ret < 0) throw FFmpegException("av_write_trailer(): " + LibraryErrorText(ret));
    // Write errors that are recorded only in the IO context surface here.
    if (of.ctx->pb && of.ctx->pb->error < 0)
      throw FFmpegException(LibraryError(of.name, of.ctx->pb->error));
  }
  PrintReport(true, -1);
  CloseCodecs();
  // True only when the run got here without a stop request; ReleaseFiles reads it.
  completed_ = !stopRequested_;
}

// Tears down a run: codecs, stream lists, file lists and the join flag. Pass logs are deleted when
// the run failed or did not complete. An output file is deleted on failure, when a stop came
// before any packet was written, or when it is empty.
void TCustomFFmpeg::ReleaseFiles(bool runFailed) {
  CloseCodecs();
  vstatsFile_.reset();
  // A pass-1 log of a run that did not reach its end would mislead a second pass.
  std::vector<std::string> passLogs;
  // The names are copied first because ost_.clear() destroys the streams that hold them.
  for (const auto& ost : ost_)
    if (ost->logfile) passLogs.push_back(ost->logfile_name);
  ost_.clear();
  ist_.clear();
  if (runFailed || !completed_)
    for (const std::string& log : passLogs) {
      std::error_code ec;
      std::filesystem::remove(log, ec);
    }
  // A file stopped before any packet reached it holds no media (some muxers leave it unreadable).
  std::vector<std::pair<std::string, bool>> outputs;  // name, remove
  // Each output IO is closed once. io_open is cleared so a repeated call skips it.
  for (TOutputFile* of : DistinctOutputFiles()) {
    if (!of->io_open) continue;
    CloseOutputIO(&of->ctx->pb);
    of->io_open = false;
    outputs.emplace_back(of->name, runFailed || (stopRequested_ && of->packets_written == 0));
  }
  outputFiles_.clear();
  inputFiles_.clear();
  inputStreamSetups_.clear();
  joined_ = false;
  for (const auto& [name, remove] : outputs) {
    std::error_code ec;
    // Only regular files are considered, so a non-file output is never removed. A zero-size file
    // is removed even after a successful run.
    if (!std::filesystem::is_regular_file(name, ec)) continue;
    if (remove || std::filesystem::file_size(name, ec) == 0) std::filesystem::remove(name, ec);
  }
}

// --- output packet ---------------------------------------------------------------

void TCustomFFmpeg::ScaleVolume(AVFrame* frame) const {
  // The gain is vol/256, so 256 leaves the samples unchanged. With vol 512, an s16 sample of 1000
  // becomes (1000*512+128)>>8 = 2000.
  const int vol = s_.audio_volume;
  if (vol == 256) return;
  // Planar audio has one plane per channel with nb_samples values each. Packed audio has one plane
  // of interleaved values: stereo with 1024 samples is 1 plane of 2048 values.
  const int planes = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format))
                         ? frame->ch_layout.nb_channels
                         : 1;
  const int count = frame->nb_samples * (planes == 1 ? frame->ch_layout.nb_channels : 1);
  for (int p = 0; p < planes; ++p) {
    switch (frame->format) {
      case AV_SAMPLE_FMT_S16:
      case AV_SAMPLE_FMT_S16P: {
        auto* s = reinterpret_cast<int16_t*>(frame->extended_data[p]);
        for (int i = 0; i < count; ++i) s[i] = static_cast<int16_t>(av_clip_int16((s[i] * vol + 128) >> 8));
        break;
      }
      case AV_SAMPLE_FMT_S32:
      case AV_SAMPLE_FMT_S32P: {
        auto* s = reinterpret_cast<int32_t*>(frame->extended_data[p]);
        for (int i = 0; i < count; ++i)
          s[i] = static_cast<int32_t>(av_clipl_int32((static_cast<int64_t>(s[i]) * vol + 128) >> 8));
        break;
      }
      case AV_SAMPLE_FMT_FLT:
      case AV_SAMPLE_FMT_FLTP: {
        auto* s = reinterpret_cast<float*>(frame->extended_data[p]);
        const float g = vol / 256.0f;
        // Float and double samples are scaled and clipped to [-1, 1].
        for (int i = 0; i < count; ++i) s[i] = av_clipf(s[i] * g, -1.0f, 1.0f);
        break;
      }
      case AV_SAMPLE_FMT_DBL:
      case AV_SAMPLE_FMT_DBLP: {
        auto* s = reinterpret_cast<double*>(frame->extended_data[p]);
        const double g = vol / 256.0;
        for (int i = 0; i < count; ++i) s[i] = av_clipd(s[i] * g, -1.0, 1.0);
        break;
      }
      case AV_SAMPLE_FMT_U8:
      case AV_SAMPLE_FMT_U8P: {
        auto* s = frame->extended_data[p];
        for (int i = 0; i < count; ++i)
          s[i] = static_cast<uint8_t>(av_clip_uint8((((s[i] - 128) * vol + 128) >> 8) + 128));
        break;
      }
      // Any other sample format is left unchanged.
      default:
        break;
    }
  }
}

// Hands a decoded audio or video frame to every encoding output fed by this input, limited to the
// current segment in joined mode. Video goes through the filter graph when the stream has one. Any
// other encoder type, or no encoder at all, throws.
void TCustomFFmpeg::DeliverFrame(TInputStream& ist, int istIndex, AVFrame* frame) {
  for (auto& p : ost_) {
    TOutputStream& ost = *p;
    if (ost.source_index != istIndex || !ost.encoding_needed) continue;
    if (joined_ && ost.file_index != currentSegment_) continue;
    switch (ost.enc ? ost.enc->codec_type : AVMEDIA_TYPE_UNKNOWN) {
      case AVMEDIA_TYPE_AUDIO: DoAudioOut(ost, ist, frame); break;
      case AVMEDIA_TYPE_VIDEO:
        if (ost.graph)
          FilterAndEncode(ost, ist, frame);
        else
          DoVideoOut(ost, ist, frame);
        break;
      default: throw FFmpegException("invalid codec_type");
    }
  }
}

// Handles one packet of an input stream, or a flush when pkt is null: it updates the stream's time
// prediction, then decodes and delivers, or copies. Returns false only when the decoder fails.
bool TCustomFFmpeg::OutputPacket(TInputStream& ist, int istIndex, const AVPacket* pkt, bool drainEncoders) {
  const AVMediaType type = ist.st->codecpar->codec_type;
  // The first call seeds the prediction from the stream's current time.
  if (ist.next_pts == kNoTimestamp) ist.next_pts = ist.pts;
  // A packet dts sets both the current time and the prediction, in microseconds.
  if (pkt && pkt->dts != AV_NOPTS_VALUE)
    ist.next_pts = ist.pts = av_rescale_q(pkt->dts, ist.st->time_base, AV_TIME_BASE_Q);

  auto rateEmulate = [&]() {
    if (!s_.rate_emu) return;
    const int64_t elapsed = av_gettime() - ist.start;
    // Sleeps while the stream time is more than 1 ms ahead of the wall clock since ist.start,
    // rounded down to whole milliseconds. A pts of 2500700 µs after 2000000 µs gives a 500000 µs
    // sleep.
    if (ist.pts - elapsed > 1000) av_usleep(static_cast<unsigned>((ist.pts - elapsed) / 1000 * 1000));
  };
  // Frames before start_time are still decoded so timing state advances, but they are not
  // delivered.
  auto startReached = [&]() { return s_.start_time == 0 || ist.pts >= s_.start_time; };

  if (ist.decoding_needed && ist.dec) {
    // Subtitles go through avcodec_decode_subtitle2, which flushes on an allocated empty packet
    // rather than a null one.
    if (type == AVMEDIA_TYPE_SUBTITLE) {
      AVPacketPtr empty;
      const AVPacket* in = pkt;
      if (!in) {
        empty.reset(av_packet_alloc());
        if (!empty) throw FFmpegException("av_mallocz fail");
        in = empty.get();
      }
      AVSubtitleHolder sub;
      // A real packet is decoded once; a flush repeats until the decoder yields nothing.
      for (;;) {
        sub.clear();
        int got = 0;
        int ret = avcodec_decode_subtitle2(ist.dec, sub.get(), &got, const_cast<AVPacket*>(in));
        if (ret < 0) return false;
        if (!got) break;
        const int64_t pts = sub.get()->pts != AV_NOPTS_VALUE ? sub.get()->pts : ist.pts;
        if (startReached())
          for (auto& p : ost_)
            if (p->source_index == istIndex && p->encoding_needed &&
                !(joined_ && p->file_index != currentSegment_))
              DoSubtitleOut(*p, ist, sub.get(), pts);
        if (pkt) break;  // one subtitle per packet; flushing drains the rest
      }
    } else {
      // AVERROR(EAGAIN) on send means the decoder is full: its frames are received first and the
      // packet is sent again once.
      int ret = avcodec_send_packet(ist.dec, pkt);
      if (ret == AVERROR_EOF) ret = 0;  // already flushed
      if (ret < 0 && ret != AVERROR(EAGAIN)) return false;
      bool resend = ret == AVERROR(EAGAIN);
      int frames = 0;
      for (;;) {
        int r = avcodec_receive_frame(ist.dec, ist.frame.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
          if (!resend) break;
          // The decoder had output pending; it takes the packet now.
          resend = false;
          ret = avcodec_send_packet(ist.dec, pkt);
          if (ret < 0 && ret != AVERROR_EOF) return false;
          continue;
        }
        if (r < 0) return false;
        AVFrame* frame = ist.frame.get();
        // The warning comes at the second frame from one packet: once per stream, or every time
        // when verbose is above 1, and never while flushing.
        if (++frames == 2 && pkt && ((!ist.showed_multi_packet_warning && s_.verbose > 0) || s_.verbose > 1)) {
          Log(llError, StrFormat("Multiple frames in a packet from stream %d", ist.st_index));
          ist.showed_multi_packet_warning = true;
        }
        const int64_t ts = frame->best_effort_timestamp;
        ist.pts = ts != AV_NOPTS_VALUE ? av_rescale_q(ts, ist.st->time_base, AV_TIME_BASE_Q) : ist.next_pts;
        if (type == AVMEDIA_TYPE_AUDIO) {
          if (ts != AV_NOPTS_VALUE && frame->sample_rate > 0) {
            // Counted in samples while the timestamps agree with the sample count within
            // their precision, so that rounded timestamps do not make the audio jitter.
            const AVRational perSample{1, frame->sample_rate};
            // av_rescale_delta keeps state in ist.audio_ts_last and returns a position in samples.
            // At 48000 Hz a position of 96000 becomes 2000000 µs.
            const int64_t at = av_rescale_delta(ist.st->time_base, ts, perSample, frame->nb_samples,
                                                &ist.audio_ts_last, perSample);
            ist.pts = av_rescale(at, 1000000, frame->sample_rate);
          }
          // The prediction is the frame's length: 1024 samples at 48000 Hz adds 21333 µs.
          ist.next_pts = ist.pts + (frame->sample_rate > 0
                                        ? av_rescale(frame->nb_samples, 1000000, frame->sample_rate)
                                        : 0);
          ScaleVolume(frame);
        } else if (type == AVMEDIA_TYPE_VIDEO) {
          // The frame's packet duration is used when set; otherwise FrameDuration derives one from
          // the frame rates.
          int64_t d = frame->pkt_duration > 0
                          ? av_rescale_q(frame->pkt_duration, ist.st->time_base, AV_TIME_BASE_Q)
                          : FrameDuration(ist.st, ist.dec, nullptr);
          ist.next_pts = ist.pts + d;
        }
        rateEmulate();
        // Video is passed through Orient and then PreProcess, and that result is delivered.
        // ist.frame is the frame unreffed afterwards.
        if (type == AVMEDIA_TYPE_VIDEO) frame = PreProcess(ist, Orient(ist, frame));
        if (startReached()) DeliverFrame(ist, istIndex, frame);
        av_frame_unref(ist.frame.get());
      }
    }
  } else if (pkt) {
    // Stream copy.
    if (type == AVMEDIA_TYPE_AUDIO) {
      const AVCodecParameters* par = ist.st->codecpar;
      // Without a packet duration, copied audio advances by frame_size/sample_rate: 1152 at 44100
      // Hz gives 26122 µs.
      int64_t d = pkt->duration > 0 ? av_rescale_q(pkt->duration, ist.st->time_base, AV_TIME_BASE_Q)
                  : par->sample_rate > 0 && par->frame_size > 0
                      ? av_rescale(par->frame_size, 1000000, par->sample_rate)
                      : 0;
      ist.next_pts += d;
    } else if (type == AVMEDIA_TYPE_VIDEO) {
      ist.next_pts += FrameDuration(ist.st, nullptr, pkt);
    }
    rateEmulate();
    if (startReached())
      for (auto& p : ost_)
        if (p->source_index == istIndex && !p->encoding_needed &&
            !(joined_ && p->file_index != currentSegment_))
          CopyPacket(*p, ist, pkt);
  }

  // Draining the encoders when the decoder is flushed.
  if (!pkt && drainEncoders)
    for (auto& p : ost_)
      if (p->source_index == istIndex && p->encoding_needed && p->EncoderOpen() &&
          !(joined_ && p->file_index != currentSegment_))
        FlushEncoder(*p);
  return true;
}

// Leading non-key packets are skipped unless copy_initial_nonkeyframes is set, and a cover stream
// takes only its first packet.
void TCustomFFmpeg::CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* pkt) {
  if (ost.frame_number == 0 && !s_.copy_initial_nonkeyframes && !(pkt->flags & AV_PKT_FLAG_KEY)) return;
  if (ost.setup->cover && ost.frame_number > 0) return;  // one picture
  const AVMediaType type = ist.st->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO) audioSize_ += pkt->size;
  else if (type == AVMEDIA_TYPE_VIDEO) {
    videoSize_ += pkt->size;
    // Counts copied video packets; EndJoinSegment passes the count on to the next segment's
    // stream.
    ost.sync_opts++;
  }
  AVPacket* opkt = ost.pkt.get();
  if (av_packet_ref(opkt, pkt) < 0) throw FFmpegException("av_mallocz fail");
  // The start time is subtracted so a -ss run starts near zero: 10 s at 1/90000 removes 900000
  // ticks.
  const int64_t startOffset = av_rescale_q(s_.start_time, AV_TIME_BASE_Q, ost.st->time_base);
  opkt->stream_index = ost.index;
  opkt->pts = pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts, ist.st->time_base, ost.st->time_base) - startOffset
                                         : AV_NOPTS_VALUE;
  // A packet without dts falls back to the stream's current time.
  opkt->dts = (pkt->dts != AV_NOPTS_VALUE ? av_rescale_q(pkt->dts, ist.st->time_base, ost.st->time_base)
                                          : av_rescale_q(ist.pts, AV_TIME_BASE_Q, ost.st->time_base)) -
              startOffset;
  opkt->duration = av_rescale_q(pkt->duration, ist.st->time_base, ost.st->time_base);
  opkt->time_base = ost.st->time_base;
  WritePacket(ost, opkt);
  ost.frame_number++;
}

void TCustomFFmpeg::WritePacket(TOutputStream& ost, AVPacket* pkt) {
  TOutputFile& of = *outputFiles_[ost.file_index];
  auto& bsfs = ost.setup->bsfs;
  pkt->stream_index = ost.index;
  auto record = [&](const AVPacket* p) {
    int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    // last_pts is the end in seconds of the latest packet (dts, else pts, plus duration) and never
    // decreases. A dts of 90000 with duration 3000 at 1/90000 gives 1.0333. It drives file choice
    // and segment joins.
    if (t != AV_NOPTS_VALUE) ost.last_pts = std::max(ost.last_pts, (t + std::max<int64_t>(p->duration, 0)) * av_q2d(ost.st->time_base));
  };
  auto write = [&](AVPacket* p) {
    record(p);
    int ret = av_interleaved_write_frame(of.ctx.get(), p);
    // A failed write throws. packets_written counts only successful writes, and ReleaseFiles uses
    // it.
    if (ret < 0) throw FFmpegException("av_interleaved_write_frame(): " + LibraryErrorText(ret));
    of.packets_written++;
  };
  if (bsfs.empty()) {
    write(pkt);
    return;
  }
  // The filters are set up lazily on the first packet. Each one takes the previous filter's output
  // parameters and time base.
  if (!ost.bsfs_ready) {
    const AVCodecParameters* par = ost.st->codecpar;
    AVRational tb = ost.st->time_base;
    for (auto& b : bsfs) {
      if (avcodec_parameters_copy(b->par_in, par) < 0) throw FFmpegException("av_mallocz fail");
      b->time_base_in = tb;
      int ret = av_bsf_init(b.get());
      if (ret < 0)
        throw FFmpegException(StrFormat("%s failed for stream %d, codec %s", b->filter->name, ost.index,
                                        ost.setup->stream_copy ? "copy" : avcodec_get_name(par->codec_id)) +
                              ": " + LibraryErrorText(ret));
      par = b->par_out;
      tb = b->time_base_out;
    }
    ost.bsfs_ready = true;
  }
  // Through the chain in order; each filter may give zero or more packets.
  std::vector<AVPacketPtr> cur;
  // The caller's packet is left empty; the clone carries its data into the chain.
  cur.emplace_back(av_packet_clone(pkt));
  av_packet_unref(pkt);
  for (auto& b : bsfs) {
    std::vector<AVPacketPtr> out;
    for (auto& p : cur) {
      int ret = av_bsf_send_packet(b.get(), p.get());
      // Every available output is collected; AVERROR(EAGAIN) or AVERROR_EOF ends the loop
      // normally.
      while (ret >= 0) {
        AVPacketPtr o(av_packet_alloc());
        ret = av_bsf_receive_packet(b.get(), o.get());
        if (ret >= 0) out.push_back(std::move(o));
      }
      // Other errors throw under exit_on_error; otherwise they are logged, and whatever packets
      // were produced go on to the next filter.
      if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF && ret < 0) {
        std::string msg = StrFormat("%s failed for stream %d, codec %s", b->filter->name, ost.index,
                                    ost.setup->stream_copy ? "copy" : avcodec_get_name(ost.st->codecpar->codec_id)) +
                          ": " + LibraryErrorText(ret);
        if (s_.exit_on_error) throw FFmpegException(msg);
        Log(llError, msg);
      }
    }
    cur = std::move(out);
  }
  for (auto& p : cur) {
    p->stream_index = ost.index;
    write(p.get());
  }
}

}  // namespace quenza
