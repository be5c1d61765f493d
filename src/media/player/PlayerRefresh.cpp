// The play thread's side of a playback: the refresh that shows pictures when their
// time has come (dropping late ones), the display with aspect ratio and subtitles, the
// waveform, the clocks and the position reports.

#include <algorithm>
#include <cmath>

#include "media/FFmpegLogger.h"
#include "media/player/PlayerPlayback.h"

namespace quenza {

// Appends under the lock but notifies only after releasing it, so the woken waiter can take the
// lock at once instead of blocking on it again.
void TPlayEventQueue::Push(const TPlayEvent& e) {
  {
    std::lock_guard guard(fLock);
    fEvents.push_back(e);
  }
  fCond.notify_one();
}

// Blocks until an event is queued, then returns events in the order they were pushed; the
// predicate form also covers spurious wakeups.
TPlayEvent TPlayEventQueue::Wait() {
  std::unique_lock guard(fLock);
  fCond.wait(guard, [this] { return !fEvents.empty(); });
  TPlayEvent e = fEvents.front();
  fEvents.pop_front();
  return e;
}

// Resize and expose only queue an event; the play thread handles them later, in order with
// refreshes.
void TPlayback::DisplayResized(TDisplaySize size) { Events.Push({TPlayEvent::peResize, size}); }

void TPlayback::DisplayExposed() { Events.Push({TPlayEvent::peExpose, {}}); }

// ShowPicture passes 0 when no drift was measured, and 0 never raises MaxAVDrift, so such pictures
// still count as shown.
void TPlayback::CountShown(double drift) {
  std::lock_guard guard(StatsLock);
  ++Stats.Shown;
  if (drift > Stats.MaxAVDrift) Stats.MaxAVDrift = drift;
}

void TPlayback::CountDropped(bool discarded) {
  std::lock_guard guard(StatsLock);
  if (discarded)
    ++Stats.Discarded;
  else
    ++Stats.Dropped;
}

double TPlayback::VideoClockNow() const {
  if (Paused) return VideoCurrentPts.load();
  const double drift = VideoCurrentPtsDrift.load();
  return drift != 0.0 ? PlayerNow() + drift : static_cast<double>(StartTime) / 1000000.0;
}

// If the chosen master stream is missing, the other stream's clock is used.
double TPlayback::MasterClockNow() const {
  if (Settings.Master == mcAudio) return HasAudio ? AudioClock() : VideoClockNow();
  return HasVideo ? VideoClockNow() : AudioClock();
}

// Asks the play thread for a refresh when the next picture is due (at once for pictures
// decoded before a seek), and every 20 ms without video; it sleeps meanwhile.
void TPlayback::RefreshThreadMain() {
  tl_playerThread = &Owner;
  while (!AbortRequest) {
    if (HasVideo) {
      std::unique_lock guard(PicLock);
      // With nothing queued, waits up to 100 ms and loops, so an abort is noticed within that time
      // even without a notify.
      if (PicSize == 0 && !AbortRequest) {
        PicCond.wait_for(guard, std::chrono::milliseconds(100),
                         [this] { return PicSize > 0 || AbortRequest.load(); });
        continue;
      }
      const double target = Slots[PicRead].Target;
      const int size = PicSize;
      const double wait = SkipToNext ? 0.0 : target - PlayerNow();
      if (wait > 0.0) {
        // Sleeps at most 100 ms and wakes early if the queue or the head's target changes; the
        // loop then works out the wait again.
        PicCond.wait_for(guard, std::chrono::duration<double>(std::min(wait, 0.1)), [&] {
          return AbortRequest.load() || SkipToNext.load() || PicSize != size || Slots[PicRead].Target != target;
        });
        continue;
      }
    }
    // The exchange keeps at most one refresh event outstanding; RefreshPending stays true until
    // RefreshDone clears it.
    if (!RefreshPending.exchange(true)) Events.Push({TPlayEvent::peRefresh, {}});
    std::unique_lock guard(RefreshLock);
    RefreshCond.wait_for(guard, std::chrono::milliseconds(20),
                         [this] { return !RefreshPending.load() || AbortRequest.load(); });
    // Without video, this extra sleep keeps waveform and position updates at least 20 ms apart.
    if (!HasVideo) Sleep(20);
  }
}

// Clears the flag under RefreshLock so the refresh thread's wait predicate cannot miss the change,
// then wakes it.
void TPlayback::RefreshDone() {
  {
    std::lock_guard guard(RefreshLock);
    RefreshPending = false;
  }
  RefreshCond.notify_all();
}

// Takes pictures from the head of the two-slot queue, drops late ones, and shows the first one it
// keeps. It returns early if the queue empties or the head is not yet due.
void TPlayback::Refresh() {
  if (HasVideo) {
    for (;;) {
      AVFramePtr picture;
      double pts = 0.0;
      {
        std::lock_guard guard(PicLock);
        if (PicSize == 0) return;
        const double now = PlayerNow();
        TPictureSlot& first = Slots[PicRead];
        const bool skip = SkipToNext;
        // Pictures decoded before a seek go at once, whenever they were due.
        if (now < first.Target && !skip) return;
        // The clock is set even for a picture that is then dropped, so the video clock keeps up
        // with the queue.
        VideoCurrentPts = first.Pts;
        VideoCurrentPtsDrift = first.Pts - now;
        // The next picture is due at the second slot's target (never earlier than the first), or
        // one frame after the first if that is the only one.
        const double next = PicSize == 2 ? std::max(Slots[(PicRead + 1) % 2].Target, first.Target)
                                         : first.Target + FrameDuration;
        bool drop = false;
        // Late means past the next picture's due time. Example: target 10.00, next 10.04, now
        // 10.05. With two queued the first is dropped; with one it is still shown unless now is
        // past 10.54. Each late picture raises SkipFrames by 5%, so the decoder keeps fewer
        // pictures.
        if ((!IsCapture && !Owner.fStepFlag && now > next) || skip) {
          SkipFrames *= 1.05f;
          drop = PicSize == 2 || now > next + 0.5 || skip;
        }
        picture = std::move(first.Frame);
        pts = first.Pts;
        PicRead = (PicRead + 1) % 2;
        --PicSize;
        // Only pictures that are shown count; ShowPicture measures drift only from the second one.
        if (!drop) ++PicturesSinceFlush;
        // Wakes QueuePicture, which may be waiting for a free slot.
        PicCond.notify_all();
        if (drop) {
          CountDropped(skip);
          continue;
        }
      }
      {
        std::lock_guard guard(SubLock);
        const double current = VideoCurrentPts.load();
        bool freed = false;
        // Removes subtitles that ended before the current pts, or whose successor has already
        // started. The notify wakes the subtitle thread, which waits for room in the queue.
        while (!SubQueue.empty() &&
               (SubQueue.front()->End() < current || (SubQueue.size() > 1 && current > SubQueue[1]->Start()))) {
          SubQueue.pop_front();
          freed = true;
        }
        if (freed) SubCond.notify_all();
      }
      ShowPicture(picture.get(), pts, true);
      ReportPosition();
      return;
    }
  }
  if (HasAudio) {
    if (WaveformShown) ShowWaveform();
    ReportPosition();
  }
}

// Takes a fresh reference to the last shown frame under ShownLock, so it can be drawn outside the
// lock. It passes count false, so neither the statistics nor Shown change.
void TPlayback::Redisplay() {
  if (HasVideo) {
    AVFramePtr shown;
    double pts = 0.0;
    {
      std::lock_guard guard(ShownLock);
      if (Shown) {
        shown.reset(av_frame_alloc());
        if (shown && av_frame_ref(shown.get(), Shown.get()) < 0) shown.reset();
        pts = ShownPts;
      }
    }
    if (shown) ShowPicture(shown.get(), pts, false);
  } else if (WaveformShown) {
    ShowWaveform();
  }
}

// Reopens only when forced, not open, or the computed size differs from the last one requested. On
// failure SurfaceOpen stays false, so the next picture tries again.
void TPlayback::OpenDisplay(bool force, TDisplaySize pictureSize) {
  const TDisplaySize size =
      DisplaySizeFor(Owner.ScreenWidth(), Owner.ScreenHeight(), pictureSize.Width, pictureSize.Height);
  PictureSize = pictureSize;
  if (!force && SurfaceOpen && size == RequestedSize) return;
  const TDisplaySize actual = Display.Open(size);
  RequestedSize = size;
  if (actual.Empty()) {
    Owner.LogError("SDL: could not set video mode.");
    SurfaceOpen = false;
    return;
  }
  Surface = actual;
  SurfaceOpen = true;
}

// Stores the new size on the owner, so later size computations use it. If opening returns an empty
// size, the requested size is kept, and the last picture is redrawn.
void TPlayback::HandleResize(TDisplaySize size) {
  if (size.Empty()) return;
  Owner.SetScreenWidth(size.Width);
  Owner.SetScreenHeight(size.Height);
  const TDisplaySize actual = Display.Open(size);
  Surface = actual.Empty() ? size : actual;
  RequestedSize = size;
  SurfaceOpen = true;
  Redisplay();
}

void TPlayback::ShowPicture(const AVFrame* picture, double pts, bool count) {
  const TDisplaySize pictureSize{picture->width, picture->height};
  if (!SurfaceOpen || !(pictureSize == PictureSize)) OpenDisplay(false, pictureSize);
  if (!SurfaceOpen) return;
  const double aspect = DisplayAspect(Owner.AspectRatio(), Surface, picture->sample_aspect_ratio.num,
                                      picture->sample_aspect_ratio.den, picture->width, picture->height);
  const TDisplayRect rect = PictureRect(Surface, aspect, XLeft, YTop);
  const AVFrame* shown = picture;
  {
    std::lock_guard guard(SubLock);
    // Subtitles are blended into a copy: the decoder may still refer to the picture.
    TYuvPlanes planes;
    // The first call copies the picture into Scratch and points shown at it; later calls reuse the
    // same planes. It returns null if allocation or copying fails. Pictures with nothing drawn on
    // them are presented without a copy.
    auto writable = [&]() -> const TYuvPlanes* {
      if (shown == Scratch.get()) return &planes;
      if (!Scratch) Scratch.reset(av_frame_alloc());
      if (!Scratch) return nullptr;
      av_frame_unref(Scratch.get());
      Scratch->format = picture->format;
      Scratch->width = picture->width;
      Scratch->height = picture->height;
      if (av_frame_get_buffer(Scratch.get(), 0) < 0 || av_frame_copy(Scratch.get(), picture) < 0 ||
          av_frame_copy_props(Scratch.get(), picture) < 0)
        return nullptr;
      for (int p = 0; p < 3; ++p) {
        planes.Data[p] = Scratch->data[p];
        planes.Stride[p] = Scratch->linesize[p];
      }
      planes.Width = Scratch->width;
      planes.Height = Scratch->height;
      shown = Scratch.get();
      return &planes;
    };
    // Only the head subtitle is blended, and only once its start is reached.
    if (!SubQueue.empty() && SubQueue.front()->Start() <= pts) {
      const TSubtitlePicture& sub = *SubQueue.front();
      for (unsigned i = 0; i < sub.Sub.num_rects; ++i) {
        const AVSubtitleRect* r = sub.Sub.rects[i];
        // The subtitle thread builds one palette per rect, left empty for non-bitmap rects; a rect
        // without a palette entry is skipped.
        if (r->type != SUBTITLE_BITMAP || i >= sub.Palettes.size()) continue;
        const TYuvPlanes* target = writable();
        if (!target) break;
        TSubtitleBitmap bitmap{r->x, r->y, r->w, r->h, r->data[0], r->linesize[0], sub.Palettes[i].data(),
                               static_cast<int>(sub.Palettes[i].size())};
        BlendSubtitle(*target, bitmap);
      }
    }
    // The text renderer gets the time in milliseconds and calls writable only if it has something
    // to draw.
    if (Text) Text->Draw(picture->width, picture->height, std::llround(pts * 1000.0), writable);
  }
  Display.Present(shown, rect);
  if (!count) return;
  {
    // Keeps a reference to the original picture, not the blended copy, for Redisplay; if taking
    // the reference fails, Shown is cleared.
    std::lock_guard guard(ShownLock);
    if (!Shown) Shown.reset(av_frame_alloc());
    if (Shown) {
      av_frame_unref(Shown.get());
      if (av_frame_ref(Shown.get(), picture) < 0) Shown.reset();
    }
    ShownPts = pts;
  }
  double drift = 0.0;
  // Drift is measured only while playing with audio flowing, not skipping, and from the second
  // shown picture after a flush. This keeps the gap after a start or seek out of MaxAVDrift.
  if (!Paused && HasAudio && !AudioState.Read().Starved && !SkipToNext && PicturesSinceFlush > 1)
    drift = std::fabs(pts - AudioClock());
  CountShown(drift);
}

void TPlayback::ShowWaveform() {
  if (!SurfaceOpen) OpenDisplay(false, {});
  if (!SurfaceOpen) return;
  TWaveformPicture picture;
  {
    std::lock_guard guard(WaveLock);
    int start = WaveLastStart;
    // While paused the last start is kept, so the waveform stands still.
    if (!Paused) {
      const int channels = std::max(1, AudioChannels);
      const TAudioClockSample audio = AudioState.Read();
      const double sinceCallback = PlayerNow() - audio.CallbackTime;
      // Buffered bytes / (2 × channels) gives frames still to play, minus those played since the
      // callback. Example: 8192 bytes of stereo is 2048; 10 ms at 48000 is 480, leaving 1568. Add
      // 2 × width (640 gives 2848); the floor is one width.
      int delay = audio.Buffered / (2 * channels) - static_cast<int>(AudioRate * sinceCallback);
      delay += 2 * Surface.Width;
      delay = std::max(delay, Surface.Width);
      start = WaveformStart(Wave.data(), WaveIndex, channels, delay);
      WaveLastStart = start;
    }
    picture = MakeWaveform(Wave.data(), start, std::max(1, AudioChannels), Surface);
  }
  Display.DrawWaveform(picture);
}

void TPlayback::ReportPosition() {
  if (IsImageSequence) return;
  std::lock_guard guard(ReportLock);
  int64_t position;
  if (HasVideo) {
    position = std::llrint(VideoClockNow() * 1000000.0) - StartTime;
  } else if (HasAudio) {
    position = std::llrint(AudioClock() * 1000000.0) - StartTime;
    // Once audio passes its own duration but not the container's, the position jumps to Duration.
    if (AudioDurationUs > 0 && position >= AudioDurationUs && position < Duration) position = Duration;
  } else {
    return;
  }
  // The end is reported once: EndReported is set here and cleared by the video thread when it
  // queues a new picture.
  const bool atEnd = !IsCapture && !EndReported && QueuesDrained;
  // The end of the input is the end of the file.
  if (atEnd && Duration > 0) position = Duration;
  Owner.fLastPosition = position;
  // Reporter.Next decides whether this position is posted.
  if (const std::optional<int64_t> report = Reporter.Next(position, Duration)) Owner.PostPosition(*this, *report);
  if (atEnd) {
    EndReported = true;
    Owner.SetState(*this, psEnd);
  }
}

// Drops queued pictures, the last shown frame, subtitles and the blending copy; later pictures
// allocate them again.
void TPlayback::ReleasePictures() {
  {
    std::lock_guard guard(PicLock);
    for (TPictureSlot& slot : Slots) slot.Frame.reset();
    PicSize = 0;
  }
  {
    std::lock_guard guard(ShownLock);
    Shown.reset();
  }
  {
    std::lock_guard guard(SubLock);
    SubQueue.clear();
  }
  Scratch.reset();
}

}  // namespace quenza
