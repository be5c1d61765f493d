/*
 * Pairs each library object type with the function that frees it and wraps it in a std::unique_ptr
 * alias, so owners in the engine release FFmpeg, swscale, swresample, audio FIFO and stdio objects
 * by scope alone. The deleters that call a pointer-to-pointer free function pass the address of
 * their own parameter, so the clearing only touches that local copy. std::unique_ptr never calls a
 * deleter for a null pointer, so none of them sees null. AVSubtitleHolder and AVDict own
 * structures the libraries hand back by value or through an out-parameter, and cannot be copied so
 * each is freed once.
 */
#pragma once
// Owning pointers for library objects, each with its library's free function. Every
// deleter of an FFmpeg object lives here, once.

#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace quenza {

struct AVCodecContextDeleter {
  // The library takes the pointer's address and nulls this local copy, not the owner's pointer.
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct AVFormatContextDeleter {
  void operator()(AVFormatContext* p) const { avformat_free_context(p); }
};
struct SwsContextDeleter {
  void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct AVBSFContextDeleter {
  void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
struct AVFrameDeleter {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct AVPacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AVFreeDeleter {
  // For memory from the av_malloc family, used through AVMemPtr.
  void operator()(void* p) const { av_free(p); }
};
struct AVChapterDeleter {
  // The chapter's metadata dictionary is freed before the chapter itself, which would otherwise
  // leave it unreachable.
  void operator()(AVChapter* p) const {
    av_dict_free(&p->metadata);
    av_free(p);
  }
};
struct AVFilterGraphDeleter {
  void operator()(AVFilterGraph* p) const { avfilter_graph_free(&p); }
};
struct SwrContextDeleter {
  void operator()(SwrContext* p) const { swr_free(&p); }
};
struct AVAudioFifoDeleter {
  void operator()(AVAudioFifo* p) const { av_audio_fifo_free(p); }
};
// An opened input; closing goes through the file-name protocol, which releases a custom
// I/O context with it (CloseInputURL).
struct TInputContextCloser {
  // Defined in AvPtr.cpp, where CloseInputURL closes the input.
  void operator()(AVFormatContext* ctx) const;
};
// An output context with the file it opened, if any.
struct TOutputContextCloser {
  // Defined in AvPtr.cpp: CloseOutputIO on the pb first, then avformat_free_context.
  void operator()(AVFormatContext* ctx) const;
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using AVFormatContextPtr = std::unique_ptr<AVFormatContext, AVFormatContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using AVBSFContextPtr = std::unique_ptr<AVBSFContext, AVBSFContextDeleter>;
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
// AVMemPtr<uint8_t> owns a buffer freed with av_free.
template <typename T>
using AVMemPtr = std::unique_ptr<T, AVFreeDeleter>;
using AVChapterPtr = std::unique_ptr<AVChapter, AVChapterDeleter>;
using AVFilterGraphPtr = std::unique_ptr<AVFilterGraph, AVFilterGraphDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using AVAudioFifoPtr = std::unique_ptr<AVAudioFifo, AVAudioFifoDeleter>;
using TInputContextPtr = std::unique_ptr<AVFormatContext, TInputContextCloser>;
using TOutputContextPtr = std::unique_ptr<AVFormatContext, TOutputContextCloser>;
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A decoded subtitle, freed with avsubtitle_free.
class AVSubtitleHolder {
 public:
  AVSubtitleHolder() = default;
  AVSubtitleHolder(const AVSubtitleHolder&) = delete;
  AVSubtitleHolder& operator=(const AVSubtitleHolder&) = delete;
  // Destructor and clear both free through avsubtitle_free, which also zeroes the structure, so
  // the holder can be reused after clear; copies are deleted so no two holders free the same
  // rects.
  ~AVSubtitleHolder() { avsubtitle_free(&sub_); }
  // The decoder fills the structure through this address.
  AVSubtitle* get() { return &sub_; }
  // Frees what it holds, ready for the next decode.
  void clear() { avsubtitle_free(&sub_); }

 private:
  AVSubtitle sub_{};
};

// An AVDictionary owned by value.
class AVDict {
 public:
  AVDict() = default;
  AVDict(const AVDict&) = delete;
  AVDict& operator=(const AVDict&) = delete;
  // The source is left null so only one dictionary owner frees it.
  AVDict(AVDict&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
  AVDict& operator=(AVDict&& o) noexcept {
    // The self-move check stops the dictionary from being freed and then copied back as a dangling
    // pointer.
    if (this != &o) {
      av_dict_free(&d_);
      d_ = o.d_;
      o.d_ = nullptr;
    }
    return *this;
  }
  ~AVDict() { av_dict_free(&d_); }
  AVDictionary* get() const { return d_; }
  // For av_dict_set-style calls, which may allocate or replace the dictionary through this
  // address.
  AVDictionary** addr() { return &d_; }
  // Zero while no dictionary has been allocated.
  int count() const { return av_dict_count(d_); }
  void clear() { av_dict_free(&d_); }

 private:
  AVDictionary* d_ = nullptr;
};

}  // namespace quenza
