/*
 * Wraps one libass library, renderer and track. Create builds them and loads the decoder's style
 * header. Add and Flush change the track's events, and Draw renders the events showing at a time
 * and blends each resulting mask into the picture as a 256-colour palette bitmap. One mutex guards
 * the track and the cached frame size, so Add and Flush on one thread never overlap Draw on
 * another.
 */
#include "media/player/TextSubtitles.h"

#include <cstring>
#include <vector>

extern "C" {
#include <ass/ass.h>
#include <libavcodec/avcodec.h>
}

namespace quenza {

std::unique_ptr<TTextSubtitles> TTextSubtitles::Create(const AVCodecContext* decoder) {
  std::unique_ptr<TTextSubtitles> text(new TTextSubtitles);
  text->fLibrary = ass_library_init();
  if (!text->fLibrary) return nullptr;
  // An empty callback discards every libass message.
  ass_set_message_cb(text->fLibrary, [](int, const char*, va_list, void*) {}, nullptr);
  text->fRenderer = ass_renderer_init(text->fLibrary);
  text->fTrack = ass_new_track(text->fLibrary);
  // Returning null here frees whatever was already set up, because the destructor skips null
  // members.
  if (!text->fRenderer || !text->fTrack) return nullptr;
  ass_set_fonts(text->fRenderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
  if (decoder && decoder->subtitle_header && decoder->subtitle_header_size > 0)
    ass_process_codec_private(text->fTrack, reinterpret_cast<char*>(decoder->subtitle_header),
                              decoder->subtitle_header_size);
  return text;
}

TTextSubtitles::~TTextSubtitles() {
  if (fTrack) ass_free_track(fTrack);
  if (fRenderer) ass_renderer_done(fRenderer);
  if (fLibrary) ass_library_done(fLibrary);
}

void TTextSubtitles::Add(char* line, int64_t startMs, int64_t durationMs) {
  if (!line) return;
  std::lock_guard guard(fLock);
  ass_process_chunk(fTrack, line, static_cast<int>(std::strlen(line)), startMs, durationMs);  // copied by libass
}

void TTextSubtitles::Flush() {
  std::lock_guard guard(fLock);
  ass_flush_events(fTrack);
}

bool TTextSubtitles::Draw(int width, int height, int64_t timeMs,
                          const std::function<const TYuvPlanes*()>& planes) {
  if (width <= 0 || height <= 0) return false;
  std::lock_guard guard(fLock);
  if (fTrack->n_events == 0) return false;
  // The frame and storage sizes are reset only when the picture size changes. fWidth and fHeight
  // start at 0, so the first Draw always sets them.
  if (width != fWidth || height != fHeight) {
    ass_set_frame_size(fRenderer, width, height);
    ass_set_storage_size(fRenderer, width, height);
    fWidth = width;
    fHeight = height;
  }
  ASS_Image* image = ass_render_frame(fRenderer, fTrack, timeMs, nullptr);
  if (!image) return false;
  const TYuvPlanes* picture = planes();
  if (!picture) return false;
  // Each image is a coverage mask in one colour (RGBA, A = transparency): as a 256-entry
  // palette of that colour at every coverage it blends like a bitmap subtitle.
  std::vector<uint32_t> palette(256);
  for (; image; image = image->next) {
    if (image->w <= 0 || image->h <= 0) continue;
    // The colour is RGBA with A as transparency: 0xFFFFFF00 gives rgb 0xFFFFFF and opacity 255.
    const uint32_t rgb = image->color >> 8;
    const uint32_t opacity = 255 - (image->color & 0xff);
    // Entry k scales the opacity by coverage k: opacity 255 at k 128 puts alpha 128 in the top
    // byte. The palette is rebuilt for each image because each image has its own colour.
    for (uint32_t k = 0; k < 256; ++k) palette[k] = PaletteToYuva(((k * opacity / 255) << 24) | rgb);
    const TSubtitleBitmap bitmap{image->dst_x, image->dst_y, image->w, image->h,
                                 image->bitmap, image->stride, palette.data(), 256};
    BlendSubtitle(*picture, bitmap);
  }
  return true;
}

}  // namespace quenza
