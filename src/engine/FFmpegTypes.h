#pragma once
// Records of the engine's file tables and of the transcode stage.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/AvPtr.h"
#include "engine/DisplayOrientation.h"
#include "engine/FFmpegSettings.h"

namespace quenza {

// An opened input file.
struct TInputFile {
  TInputContextPtr ctx;
  std::string name;  // as given to AddInputFile
  int64_t ts_offset = 0;
  // Opened at a start time: the seek lands on the key frame before it, and what lies
  // before the start (a negative time after ts_offset) is not part of the output.
  bool cut_before_start = false;
  // Transcode records.
  int ist_index = 0;
  int nb_streams = 0;
  bool eof_reached = false;
};

// Per stream of every input file, made when the file is added.
struct TInputStreamSetup {
  AVCodecContextPtr dec;              // decoder context with the stream's parameters
  bool opened = false;                // dec is open (closed under the codec lock)
  const AVCodec* forced_decoder = nullptr;
  TDisplayOrientation orientation;    // video: how its pictures are displayed
};

// An output stream as created by the file set-up.
struct TOutputStreamSetup {
  TMediaKind kind = mkVideo;
  bool stream_copy = false;
  bool cover = false;                // a video stream the muxer takes as one cover picture
  AVCodecContextPtr enc;             // encoder settings; opened in the transcode set-up
  bool opened = false;               // enc is open (closed under the codec lock)
  const AVCodec* encoder = nullptr;  // found by name when a name was given
  std::vector<AVBSFContextPtr> bsfs;
  AVDict private_options;            // the encoder's own options
};

// An output file; in join mode one file is entered once per input.
struct TOutputFile {
  TOutputContextPtr ctx;
  std::string name;
  bool io_open = false;  // the file was opened here (ctx->pb)
  bool header_written = false;
  bool trailer_written = false;
  int64_t packets_written = 0;  // packets handed to the muxer
  AVDict format_options;  // the muxer's own options
  std::vector<std::unique_ptr<TOutputStreamSetup>> streams;
};

struct TInputStream {
  int file_index = 0;
  int st_index = 0;
  AVStream* st = nullptr;
  TInputStreamSetup* setup = nullptr;  // owns dec
  AVCodecContext* dec = nullptr;       // setup's, until it is closed
  const AVCodec* forced_decoder = nullptr;
  bool available = true;  // until some output stream takes it as source
  bool decoding_needed = false;
  int64_t next_pts = kNoTimestamp;
  int64_t pts = 0;
  bool is_start = true;
  int64_t start = 0;  // rate-emulation start
  bool is_past_recording_time = false;
  bool showed_multi_packet_warning = false;
  bool flushed = false;
  int64_t audio_ts_last = AV_NOPTS_VALUE;  // audio: last time in samples (av_rescale_delta state)
  AVFramePtr frame;  // decoded frame, reused
  // Video with a display matrix: the graph that turns decoded pictures upright, made for
  // one picture size and format, and its last picture.
  AVFilterGraphPtr orient_graph;
  AVFilterContext* orient_src = nullptr;
  AVFilterContext* orient_sink = nullptr;
  int orient_width = 0, orient_height = 0, orient_format = -1;
  AVFramePtr oriented;
};

struct TOutputStream {
  TOutputStream() = default;
  TOutputStream(const TOutputStream&) = delete;
  TOutputStream& operator=(const TOutputStream&) = delete;
  ~TOutputStream() { av_channel_layout_uninit(&swr_in_layout); }

  int file_index = 0;
  int index = 0;
  int source_index = 0;
  AVStream* st = nullptr;
  TOutputStreamSetup* setup = nullptr;  // owns enc (shared by the segments of a join)
  AVCodecContext* enc = nullptr;        // setup's, until it is closed
  int sync_ist = 0;
  bool encoding_needed = false;
  int frame_number = 0;
  int64_t sync_opts = 0;
  bool active = true;
  double last_pts = 0;  // end of the last written packet, seconds
  bool flushed_encoder = false;
  float last_quality = -1;  // quantiser of the last coded video frame
  std::array<uint64_t, 3> last_error{};  // its PSNR errors (Y, U, V)
  // Video.
  bool video_crop = false;
  int topBand = 0, bottomBand = 0, leftBand = 0, rightBand = 0;
  int original_topBand = 0, original_bottomBand = 0, original_leftBand = 0, original_rightBand = 0;
  bool video_resample = false;
  SwsContextPtr img_resample_ctx;
  AVFramePtr resample_frame;
  int resample_width = 0, resample_height = 0, resample_pix_fmt = -1;
  int original_width = 0, original_height = 0;
  AVFramePtr encode_frame;  // frame handed to the video encoder (reused)
  // Filter graph, when a filter chain is set.
  AVFilterGraphPtr graph;
  AVFilterContext* filter_src = nullptr;
  AVFilterContext* filter_sink = nullptr;
  AVFramePtr filtered;
  // Audio.
  AVAudioFifoPtr fifo;
  SwrContextPtr swr;
  bool audio_resample = false;
  int audio_sync_method = 0;
  bool locked_to_video = false;  // the container carries sound in every picture (DV)
  int swr_in_rate = 0, swr_in_fmt = -1;
  AVChannelLayout swr_in_layout{};
  AVFramePtr audio_frame;
  bool EncoderOpen() const { return setup && setup->opened; }
  // Two-pass log.
  FilePtr logfile;
  std::string logfile_name;
  AVCodecID saved_codec_id = AV_CODEC_ID_NONE;
  // Bitstream filters initialised for this stream.
  bool bsfs_ready = false;
  AVPacketPtr pkt;  // packet for encoder output (reused)
};

}  // namespace quenza
