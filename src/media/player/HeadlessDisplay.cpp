/*
 * Implements the recording display. Each display call takes fLock, bumps a counter in fRecord,
 * keeps what it was given and wakes WaitFor through fChanged, so a test thread can block until the
 * play thread has reached some state. Present keeps its own frame reference in fLast; LastPicture
 * hands out a fresh one and Close drops it. The surface follows Open's wanted size until Resize
 * fixes one, and Resize then tells the listener. RenderWaveform draws a TWaveformPicture into a
 * caller's pixel buffer and uses none of the class state.
 */
#include "media/player/HeadlessDisplay.h"

#include <algorithm>

namespace quenza {

void RenderWaveform(const TWaveformPicture& wave, uint32_t* pixels, int stride, uint32_t background,
                    uint32_t foreground) {
  const int w = wave.Size.Width, h = wave.Size.Height;
  if (w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) std::fill(pixels + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y) * stride + w, background);
  for (int c = 0; c < wave.Channels && c < static_cast<int>(wave.BandMiddle.size()); ++c) {
    const int middle = wave.BandMiddle[c];
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(c) * w + x;
      if (i >= wave.Lines.size()) break;
      // Each column's line runs from the band's middle row to middle + Lines[i], with both ends
      // clamped to the surface. For example, middle 50 and line -20 fill rows 30..50. Channels
      // beyond BandMiddle and columns beyond Lines are skipped rather than read.
      const int end = middle + wave.Lines[i];
      const int y0 = std::clamp(std::min(middle, end), 0, h - 1);
      const int y1 = std::clamp(std::max(middle, end), 0, h - 1);
      for (int y = y0; y <= y1; ++y) pixels[static_cast<size_t>(y) * stride + x] = foreground;
    }
  }
  for (int y : wave.Separators)
    if (y >= 0 && y < h) std::fill(pixels + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y) * stride + w, foreground);
}

TDisplaySize THeadlessDisplay::Open(TDisplaySize wanted) {
  std::lock_guard guard(fLock);
  // Without a fixed size the surface takes the wanted size; with one, wanted is ignored and the
  // fixed size is returned. An empty wanted size with no fixed size returns empty, which means
  // failure to the caller.
  if (fFixed.Empty()) fSurface = wanted;
  ++fRecord.Opens;
  fChanged.notify_all();
  return fSurface;
}

void THeadlessDisplay::Present(const AVFrame* picture, const TDisplayRect& rect) {
  std::function<void(const AVFrame*, const TDisplayRect&)> onPresent;
  {
    std::lock_guard guard(fLock);
    // The frame is referenced, not kept by pointer. If allocation or av_frame_ref fails, the
    // previous picture stays in fLast while Presents still rises.
    AVFramePtr ref(av_frame_alloc());
    if (ref && av_frame_ref(ref.get(), picture) >= 0) fLast = std::move(ref);
    ++fRecord.Presents;
    fRecord.LastRect = rect;
    onPresent = fOnPresent;
    fChanged.notify_all();
  }
  // The callback runs after the lock is released, so it may call Record or LastPicture without
  // deadlocking. It is the copy taken under the lock, so a concurrent SetOnPresent does not affect
  // this call.
  if (onPresent) onPresent(picture, rect);
}

void THeadlessDisplay::Fill(uint32_t colour) {
  std::lock_guard guard(fLock);
  ++fRecord.Fills;
  fRecord.LastFill = colour;
  fChanged.notify_all();
}

void THeadlessDisplay::DrawWaveform(const TWaveformPicture& wave) {
  std::lock_guard guard(fLock);
  ++fRecord.Waveforms;
  fRecord.LastWaveform = wave;
  fChanged.notify_all();
}

void THeadlessDisplay::Close() {
  std::lock_guard guard(fLock);
  ++fRecord.Closes;
  fLast.reset();
  fChanged.notify_all();
}

TDisplaySize THeadlessDisplay::SurfaceSize() const {
  std::lock_guard guard(fLock);
  return fSurface;
}

void THeadlessDisplay::Resize(TDisplaySize size) {
  {
    std::lock_guard guard(fLock);
    // Fixing the size makes later Opens keep it, as a layout would.
    fFixed = size;
    fSurface = size;
  }
  // The listener is told outside fLock, so it may call SurfaceSize without deadlocking.
  NotifyResized(size);
}

void THeadlessDisplay::Expose() { NotifyExposed(); }

THeadlessDisplay::TRecord THeadlessDisplay::Record() const {
  std::lock_guard guard(fLock);
  return fRecord;
}

AVFramePtr THeadlessDisplay::LastPicture() const {
  std::lock_guard guard(fLock);
  if (!fLast) return nullptr;
  AVFramePtr ref(av_frame_alloc());
  // Each caller gets its own reference, so the picture outlives a later Close or Present.
  if (!ref || av_frame_ref(ref.get(), fLast.get()) < 0) return nullptr;
  return ref;
}

bool THeadlessDisplay::WaitFor(const std::function<bool(const TRecord&)>& pred,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock guard(fLock);
  // The predicate is checked under fLock before waiting and after each notify. Every recording
  // method notifies, so any change to fRecord wakes the waiter.
  return fChanged.wait_for(guard, timeout, [&] { return pred(fRecord); });
}

void THeadlessDisplay::SetOnPresent(std::function<void(const AVFrame*, const TDisplayRect&)> fn) {
  std::lock_guard guard(fLock);
  fOnPresent = std::move(fn);
}

}  // namespace quenza
