// The subtitle thread of a playback: decodes bitmap subtitles and converts their
// palettes to YUV for blending (text subtitles are decoded and not drawn).

#include "media/PlayerPlayback.h"

namespace quenza {

namespace {
// At most this many decoded pictures wait in SubQueue; the thread blocks before decoding one more
// until the consumer takes one or abort is requested.
constexpr size_t kSubtitlePictures = 4;
}

void TPlayback::SubtitleThreadMain() {
  tl_playerThread = &Owner;
  AVPacketPtr pkt(av_packet_alloc());
  if (!pkt) return;
  const double timeBase = av_q2d(SubtitleSt->time_base);
  for (;;) {
    TPacketQueue::TKind kind;
    // A negative result from the queue ends the thread.
    if (SubtitleQ.Get(pkt.get(), kind, true) < 0) break;
    // A flush drops both the decoder's buffered state and every picture still queued, so nothing
    // decoded before it is shown afterwards.
    if (kind == TPacketQueue::pkFlush) {
      avcodec_flush_buffers(SubtitleDec.get());
      std::lock_guard guard(SubLock);
      SubQueue.clear();
      continue;
    }
    if (kind == TPacketQueue::pkEnd) continue;
    {
      std::unique_lock guard(SubLock);
      SubCond.wait(guard, [this] { return SubQueue.size() < kSubtitlePictures || AbortRequest.load(); });
      if (AbortRequest) break;
    }
    auto picture = std::make_unique<TSubtitlePicture>();
    int got = 0;
    const int ret = avcodec_decode_subtitle2(SubtitleDec.get(), &picture->Sub, &got, pkt.get());
    const int64_t packetPts = pkt->pts;
    // The packet is released right after decoding so the same packet can be filled by the next
    // Get.
    av_packet_unref(pkt.get());
    // Failed decodes, empty results and non-bitmap (text) subtitles are dropped here.
    if (ret < 0 || !got || picture->Sub.format != 0) continue;
    // Sub.pts is in AV_TIME_BASE units and the packet pts is in stream time base: a packet pts of
    // 90000 at 1/90000 gives 1.0 s.
    if (picture->Sub.pts != AV_NOPTS_VALUE)
      picture->Pts = static_cast<double>(picture->Sub.pts) / AV_TIME_BASE;
    else if (packetPts != AV_NOPTS_VALUE)
      picture->Pts = packetPts * timeBase;
    for (unsigned i = 0; i < picture->Sub.num_rects; ++i) {
      const AVSubtitleRect* rect = picture->Sub.rects[i];
      std::vector<uint32_t> palette;
      if (rect->type == SUBTITLE_BITMAP && rect->data[1]) {
        const uint32_t* argb = reinterpret_cast<const uint32_t*>(rect->data[1]);
        for (int c = 0; c < rect->nb_colors; ++c) palette.push_back(PaletteToYuva(argb[c]));
      }
      // One palette per rect, left empty for non-bitmap rects, so Palettes[i] always belongs to
      // rects[i].
      picture->Palettes.push_back(std::move(palette));
    }
    std::lock_guard guard(SubLock);
    SubQueue.push_back(std::move(picture));
  }
}

}  // namespace quenza
