// The subtitle thread of a playback: decodes bitmap subtitles and converts their
// palettes to YUV for blending; text subtitles go to libass, which draws them.

#include "media/player/PlayerPlayback.h"

#include <cmath>
#include <cstdint>

#include "engine/NumberText.h"

namespace quenza {

namespace {
constexpr size_t kSubtitlePictures = 4;
}

void TPlayback::SubtitleThreadMain() {
  tl_playerThread = &Owner;
  const TCNumericScope numeric;  // subtitle headers handed to libass, for the thread's life
  AVPacketPtr pkt(av_packet_alloc());
  if (!pkt) return;
  const double timeBase = av_q2d(SubtitleSt->time_base);
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(SubtitleDec->codec_id);
  const bool isText = descriptor && (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
  TTextSubtitles* text = nullptr;  // null also when libass could not be set up
  if (isText) {
    // Set up here, not at open: finding the fonts may take a moment the first time.
    std::unique_ptr<TTextSubtitles> made = TTextSubtitles::Create(SubtitleDec.get());
    std::lock_guard guard(SubLock);
    Text = std::move(made);
    text = Text.get();
  }
  for (;;) {
    TPacketQueue::TKind kind;
    if (SubtitleQ.Get(pkt.get(), kind, true) < 0) break;
    if (kind == TPacketQueue::pkFlush) {
      avcodec_flush_buffers(SubtitleDec.get());
      std::lock_guard guard(SubLock);
      SubQueue.clear();
      if (text) text->Flush();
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
    av_packet_unref(pkt.get());
    if (ret < 0 || !got) continue;
    if (picture->Sub.pts != AV_NOPTS_VALUE)
      picture->Pts = static_cast<double>(picture->Sub.pts) / AV_TIME_BASE;
    else if (packetPts != AV_NOPTS_VALUE)
      picture->Pts = packetPts * timeBase;
    if (isText) {
      if (!text) continue;
      const AVSubtitle& sub = picture->Sub;
      const int64_t start = std::llround(picture->Pts * 1000.0) + sub.start_display_time;
      // Without an end (a stream that gives none) a line stays up to 5 s.
      const int64_t duration = sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX
                                   ? static_cast<int64_t>(sub.end_display_time) - sub.start_display_time
                                   : 5000;
      for (unsigned i = 0; i < sub.num_rects; ++i)
        if (sub.rects[i]->type == SUBTITLE_ASS) text->Add(sub.rects[i]->ass, start, duration);
      continue;
    }
    if (picture->Sub.format != 0) continue;
    for (unsigned i = 0; i < picture->Sub.num_rects; ++i) {
      const AVSubtitleRect* rect = picture->Sub.rects[i];
      std::vector<uint32_t> palette;
      if (rect->type == SUBTITLE_BITMAP && rect->data[1]) {
        const uint32_t* argb = reinterpret_cast<const uint32_t*>(rect->data[1]);
        for (int c = 0; c < rect->nb_colors; ++c) palette.push_back(PaletteToYuva(argb[c]));
      }
      picture->Palettes.push_back(std::move(palette));
    }
    std::lock_guard guard(SubLock);
    SubQueue.push_back(std::move(picture));
  }
}

}  // namespace quenza
