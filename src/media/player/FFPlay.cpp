// The player component: opening, closing, pause, step, seek, events and the play and
// event threads.

#include "media/player/FFPlay.h"

#include <SDL2/SDL_version.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "media/Dispatcher.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/player/HeadlessDisplay.h"
#include "media/player/PlayerPlayback.h"

namespace quenza {

// The loader checks the SDL row's version without SDL's headers; what it assumes of them
// must hold for the SDL this player is built against.
static_assert(SDL_MAJOR_VERSION == SDLBuildMajor, "the loader's SDL row names another major version");
// The loader reads SDL_GetVersion's output through TSDLVersion, so both records must have the same
// size and field offsets.
static_assert(sizeof(SDL_version) == sizeof(TSDLVersion) &&
                  offsetof(SDL_version, major) == offsetof(TSDLVersion, Major) &&
                  offsetof(SDL_version, minor) == offsetof(TSDLVersion, Minor) &&
                  offsetof(SDL_version, patch) == offsetof(TSDLVersion, Patch),
              "SDL_GetVersion fills another record than the loader reads");

namespace {

using std::chrono::milliseconds;

// The event thread whose handler runs on this thread, if any.
thread_local const void* tl_deliveringThread = nullptr;

// Waits for ev up to slice; on the main thread it keeps running what other threads
// queued for it meanwhile.
bool WaitPumping(TManualEvent& ev, milliseconds slice) {
  // Off the main thread this is a plain wait; on it the wait is split into slices so work other
  // threads queued for the main thread keeps running, which they may be waiting on.
  TMainThreadDispatcher* d = GetMainThreadDispatcher();
  if (!d || !d->IsMainThread()) return ev.WaitFor(slice);
  const auto deadline = std::chrono::steady_clock::now() + slice;
  for (;;) {
    d->ProcessPending();
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // Slices are at most 5 ms: with 3 ms left it waits 3 ms, and once the deadline is passed it
    // waits 0 ms for one last check before returning false.
    if (ev.WaitFor(std::clamp(left, milliseconds(0), milliseconds(5)))) return true;
    if (left <= milliseconds(0)) return false;
  }
}

void SleepPumping(milliseconds ms) {
  // The event is never set, so the wait always runs to the deadline while pumping.
  TManualEvent never(false);
  WaitPumping(never, ms);
}

// Each flag maps to one libav seek flag; with no flags set the result is 0.
int ToAVSeekFlags(TSeekFlags flags) {
  int f = 0;
  if (flags & sfBackward) f |= AVSEEK_FLAG_BACKWARD;
  if (flags & sfByte) f |= AVSEEK_FLAG_BYTE;
  if (flags & sfAny) f |= AVSEEK_FLAG_ANY;
  if (flags & sfFrame) f |= AVSEEK_FLAG_FRAME;
  return f;
}

}  // namespace

// Set by the play and subtitle threads to their player; Close compares it with this so a player
// thread never waits for itself.
thread_local const TCustomPlayer* tl_playerThread = nullptr;

// ---- event thread ----

TCustomPlayer::TEventThread::TEventThread(TCustomPlayer& owner) : fOwner(owner) {
  // The thread starts in the constructor and the destructor joins it, so the owner must outlive
  // this object.
  fThread = std::thread([this] { Run(); });
}

TCustomPlayer::TEventThread::~TEventThread() {
  if (fThread.joinable()) fThread.join();
}

void TCustomPlayer::TEventThread::Run() {
  for (;;) {
    TRingEntry e;
    // Every queued entry is handled before the thread waits again.
    while (Ring.Take(e)) {
      // SetState queues a quit entry only when there is no OnState handler, so the thread can
      // still end on stop without delivering anything.
      if (e.Kind == rkQuit) {
        Done = true;
        Finished.Set();
        return;
      }
      // During destruction entries are skipped rather than delivered, but the loop still runs on
      // to the quit or stop entry.
      if (!fOwner.fDestroying.load()) {
        try {
          DeliverEvent(fOwner.TriggerEventInMainThread(), [this, &e] {
            const void* previous = tl_deliveringThread;
            // Marks this event thread as the one delivering on the handler's thread, so
            // JoinPlaybackThreads called from inside a handler does not wait on the call it is
            // running in.
            tl_deliveringThread = this;
            try {
              if (e.Kind == rkPosition && fOwner.OnPosition) fOwner.OnPosition(&fOwner, e.Position);
              if (e.Kind == rkState && fOwner.OnState) fOwner.OnState(&fOwner, e.State);
            } catch (...) {
              // The marker is restored on the throwing path as well before the exception reaches
              // the logging below.
              tl_deliveringThread = previous;
              throw;
            }
            tl_deliveringThread = previous;
          });
        } catch (const std::exception& ex) {
          // Handler exceptions are logged and the thread goes on with the next entry.
          GetLogger().Log(&fOwner, llError, std::string("Error occurs in an event handler: ") + ex.what());
        } catch (...) {
          GetLogger().Log(&fOwner, llError, "Error occurs in an event handler.");
        }
      }
      // Stop is the last state of a playback; the thread ends after delivering it.
      if (e.Kind == rkState && e.State == psStop) {
        Done = true;
        Finished.Set();
        return;
      }
    }
    // Waits at most 100 ms before checking the ring again.
    Ring.WaitNotEmpty(milliseconds(100));
  }
}

// ---- component ----

TCustomPlayer::TCustomPlayer() = default;

TCustomPlayer::~TCustomPlayer() {
  // Set before closing so the event thread stops calling handlers while the playback is torn down.
  fDestroying = true;
  Close(true);
  JoinPlaybackThreads();
  // Handlers are cleared only after every playback thread has been joined.
  OnFileOpen = nullptr;
  OnHook = nullptr;
  OnPosition = nullptr;
  OnState = nullptr;
}

bool TCustomPlayer::LibrariesLoaded() const { return FFLoader().LibrariesLoaded(PlayerLibraries); }

bool TCustomPlayer::LoadLibraries(const std::string& libraryPath) {
  FFLoader().SetLibraryPath(libraryPath);
  if (FFLoader().LoadLibraries(PlayerLibraries)) return true;
  // On failure the loader's own error text becomes this player's LastError.
  SetLastError(FFLoader().LastError());
  return false;
}

// Returns a shared copy, so the caller keeps the playback alive even if fPlayback is reset
// meanwhile.
std::shared_ptr<TPlayback> TCustomPlayer::Current() const {
  std::lock_guard guard(fPlaybackLock);
  return fPlayback;
}

std::string TCustomPlayer::LastError() const {
  std::lock_guard guard(fErrorLock);
  return fLastError;
}

void TCustomPlayer::SetLastError(const std::string& text) {
  std::lock_guard guard(fErrorLock);
  fLastError = text;
}

void TCustomPlayer::LogError(const std::string& text) { GetLogger().Log(this, llError, text); }

void TCustomPlayer::SetState(TPlayback& playback, TPlayState state) {
  fState = state;
  if (!playback.EventThread) return;
  // With OnState every state is queued; without it only psStop queues a quit, so the event thread
  // still ends.
  if (OnState)
    playback.EventThread->Ring.Add({rkState, state, 0});
  else if (state == psStop)
    playback.EventThread->Ring.Add({rkQuit, state, 0});
}

void TCustomPlayer::PostPosition(TPlayback& playback, int64_t position) {
  // Positions are queued only when there is both a handler and an event thread.
  if (OnPosition && playback.EventThread) playback.EventThread->Ring.Add({rkPosition, psPlay, position});
}

bool TCustomPlayer::Open(const std::string& fileName, TPlayerDisplay* display, bool paused) {
  if (!LibrariesLoaded()) {
    SetLastError("libav or libsdl not loaded.");
    return false;
  }
  // Any previous playback is fully closed and its threads joined before a new one is built.
  Close(true);
  JoinPlaybackThreads();

  if (!display) {
    // The headless display is made once and reused by every later open without a caller display.
    if (!fOwnDisplay) fOwnDisplay = std::make_unique<THeadlessDisplay>();
    display = fOwnDisplay.get();
  }
  std::string sdlError;
  // SDL audio is acquired once per open; the failure path below and EndPlayback each release it.
  if (!AcquireSdlAudio(sdlError)) {
    char text[64];
    std::snprintf(text, sizeof text, "%u", display->WindowId());
    SetLastError("Could not initialize SDL with ScreenHandle(" + std::string(text) + "): " + sdlError);
    LogError(LastError());
    return false;
  }

  TPlaybackSettings settings;
  settings.DisableAudio = DisableAudio;
  settings.DisableDisplay = DisableDisplay;
  // No display also means no video.
  settings.DisableVideo = DisableVideo || DisableDisplay;
  settings.FrameWidth = FrameWidth;
  settings.FrameHeight = FrameHeight;
  settings.Master = MasterClock;
  settings.OpenPaused = paused;

  fHookConverter.Reset();
  fBitmapConverter.Reset();
  fBitmapConverter.Bitmap().SetSize(0, 0);
  fBitmapPts = -1;
  fLastPosition = 0;
  fStepFlag = false;
  // Both events start set so a wait before the first seek or picture does not block.
  fSeekDone.Set();
  fFrameShown.Set();

  auto pb = std::make_shared<TPlayback>(*this, *display, fileName, settings);
  pb->Paused = paused;
  pb->OpenPausedFrames = paused ? 1 : 0;
  {
    std::lock_guard guard(fPlaybackLock);
    fPlayback = pb;
    fLastStats = {};
  }
  TPlayback* raw = pb.get();
  // The raw pointer stays valid because fPlayback holds the playback and the failure path joins
  // this thread before dropping it.
  pb->ReadThread = std::thread([raw] { raw->ReadThreadMain(); });
  while (pb->OpenState.load() == 0) SleepPumping(milliseconds(10));

  // OpenState stays 0 while the read thread opens the file and turns negative on failure; the
  // thread is woken through ReadGo so it can see the abort and be joined.
  if (pb->OpenState.load() < 0) {
    pb->Abort();
    pb->ReadGo.Set();
    pb->JoinReadThread();
    {
      std::lock_guard guard(fPlaybackLock);
      fPlayback.reset();
    }
    ReleaseSdlAudio();
    return false;
  }

  // A playback without video but with a display shows the waveform.
  if (!pb->HasVideo && !settings.DisableDisplay) pb->WaveformShown = true;
  pb->RefreshThread = std::thread([raw] { raw->RefreshThreadMain(); });
  fProbe.AttachContext(pb->Ic);

  int screenWidth = ScreenWidth(), screenHeight = ScreenHeight();
  if (OnFileOpen) {
    // Image sequences report a duration of 0.
    const int64_t duration = pb->IsImageSequence ? 0 : pb->Duration;
    DeliverEvent(TriggerEventInMainThread(), [&] {
      OnFileOpen(this, duration, pb->VideoWidth, pb->VideoHeight, screenWidth, screenHeight);
    });
  }
  // Only a caller's display is asked for its surface size, and only when a screen size is 0 and
  // that surface is not empty.
  if (display != fOwnDisplay.get() && (screenWidth == 0 || screenHeight == 0)) {
    const TDisplaySize client = display->SurfaceSize();
    if (!client.Empty()) {
      screenWidth = client.Width;
      screenHeight = client.Height;
    }
  }
  fScreenWidth = screenWidth;
  fScreenHeight = screenHeight;

  // One event thread per open is added to the list; JoinPlaybackThreads erases those that have
  // finished.
  fEventThreads.push_back(std::make_unique<TEventThread>(*this));
  pb->EventThread = fEventThreads.back().get();
  // The listener and the play thread are set up before ReadGo lets the read thread start reading.
  display->SetListener(pb.get());
  fPlayFinished.Reset();
  fPlayThread = std::thread([this, pb] { PlayThreadMain(pb); });
  pb->ReadGo.Set();
  return true;
}

// Handles one playback's events under fLock until a quit, or until another thread has already
// ended the playback.
void TCustomPlayer::PlayThreadMain(std::shared_ptr<TPlayback> pb) {
  tl_playerThread = this;
  SetState(*pb, psPlay);
  try {
    for (;;) {
      const TPlayEvent e = pb->Events.Wait();
      std::unique_lock guard(fLock);
      // Checked after taking the lock because Close may have ended the playback itself while this
      // thread waited.
      if (pb->Ended) break;
      if (e.Kind == TPlayEvent::peQuit) {
        EndPlayback(pb);
        break;
      }
      switch (e.Kind) {
        case TPlayEvent::peResize:
          pb->HandleResize(e.Size);
          break;
        case TPlayEvent::peExpose:
          pb->Redisplay();
          break;
        case TPlayEvent::peRefresh:
          pb->Refresh();
          pb->RefreshDone();
          break;
        case TPlayEvent::peAspect:
          pb->OpenDisplay(true, pb->PictureSize);
          pb->Redisplay();
          break;
        case TPlayEvent::peQuit:
          break;
      }
    }
  } catch (const std::exception& e) {
    // An exception ends the playback the same way a quit does.
    GetLogger().Log(this, llFatal, std::string("PlayThread Exception: ") + e.what());
    std::unique_lock guard(fLock);
    EndPlayback(pb);
  }
  // Stop is always posted before fPlayFinished is set, which Close and JoinPlaybackThreads wait
  // on.
  SetState(*pb, psStop);
  fPlayFinished.Set();
}

void TCustomPlayer::EndPlayback(const std::shared_ptr<TPlayback>& pb) {
  // The exchange makes teardown run once even when Close and the play thread both reach it.
  if (pb->Ended.exchange(true)) return;
  pb->Abort();
  pb->ReadGo.Set();
  // The read and refresh threads are joined before the listener is removed and the pictures and
  // display are released.
  pb->JoinReadThread();
  if (pb->RefreshThread.joinable()) pb->RefreshThread.join();
  pb->Display.SetListener(nullptr);
  pb->ReleasePictures();
  pb->Display.Close();
  {
    // The last statistics are kept so Statistics still answers after the playback is gone;
    // fPlayback is reset only if it still is this playback.
    std::lock_guard stats(pb->StatsLock);
    std::lock_guard guard(fPlaybackLock);
    fLastStats = pb->Stats;
    if (fPlayback == pb) fPlayback.reset();
  }
  ReleaseSdlAudio();
  // Setting both events ends any Seek or TogglePause still waiting on them.
  fSeekDone.Set();
  fFrameShown.Set();
}

void TCustomPlayer::Close(bool wait) {
  // On a player thread waiting would wait for the calling thread itself.
  if (tl_playerThread == this) wait = false;
  std::shared_ptr<TPlayback> pb = Current();
  if (pb && !pb->Ended) {
    fStepFlag = false;
    // A paused playback is resumed first, which also wakes threads waiting on PicCond.
    if (pb->Paused) TogglePause(*pb);
    pb->Events.Push({TPlayEvent::peQuit, {}});
    if (wait) {
      int counted = 0;
      // The quit is pushed again every round; counted rises only when fLock could be taken, and
      // after 10 such rounds while the read thread is inside a read, or 20 rounds in any case,
      // this thread ends the playback itself.
      while (!WaitPumping(fPlayFinished, milliseconds(100))) {
        if (pb->Ended) break;
        std::unique_lock guard(fLock, std::defer_lock);
        // If the play thread holds fLock it is still working, so the round is not counted.
        if (!guard.try_lock_for(milliseconds(100))) continue;
        if (pb->Ended) break;
        ++counted;
        if ((counted >= 10 && pb->InRead) || counted >= 20) {
          EndPlayback(pb);
          pb->Events.Push({TPlayEvent::peQuit, {}});
          break;
        }
        pb->Events.Push({TPlayEvent::peQuit, {}});
      }
    }
  }
  if (wait) JoinPlaybackThreads();
}

void TCustomPlayer::JoinPlaybackThreads() {
  if (fPlayThread.joinable()) {
    // Pumped waiting keeps main-thread deliveries the play thread may wait on running before the
    // join.
    while (!WaitPumping(fPlayFinished, milliseconds(100))) {
    }
    fPlayThread.join();
  }
  for (auto it = fEventThreads.begin(); it != fEventThreads.end();) {
    // The event thread whose handler is running on this thread is kept for a later join, since
    // waiting for it would never end.
    if (it->get() == tl_deliveringThread) {
      ++it;
      continue;
    }
    while (!WaitPumping((*it)->Finished, milliseconds(100))) {
    }
    it = fEventThreads.erase(it);
  }
}

void TCustomPlayer::TogglePause(TPlayback& pb) {
  // The owner and the video thread (after a step) may toggle at the same time.
  std::lock_guard toggle(pb.ToggleLock);
  // A seek still pending after 250 ms is treated as done, so later waiters do not block on it.
  if (!fSeekDone.WaitFor(milliseconds(250))) fSeekDone.Set();
  if (pb.Ended) return;
  if (pb.Paused) {
    {
      std::lock_guard guard(pb.PicLock);
      // Until a picture was shown there is no clock to move on.
      if (pb.VideoCurrentPtsDrift != 0.0) {
        const double now = PlayerNow();
        const double shift = now + pb.VideoCurrentPtsDrift - pb.VideoCurrentPts;
        pb.Timing.FrameTimer += shift;
        // Walks PicSize slots of the two-slot ring from PicRead: PicRead 1 with PicSize 2 visits
        // slots 1 and 0.
        for (int i = 0; i < pb.PicSize; ++i) pb.Slots[(pb.PicRead + i) % 2].Target += shift;
        // Unless the read pause reported ENOSYS, the current pts also moves on by the time spent
        // paused.
        if (pb.ReadPauseResult.load() != AVERROR(ENOSYS)) pb.VideoCurrentPts = pb.VideoCurrentPtsDrift + now;
        pb.VideoCurrentPtsDrift = pb.VideoCurrentPts - now;
      }
      pb.Paused = false;
    }
    pb.PicCond.notify_all();
  } else {
    if (pb.HasVideo) {
      // Pausing waits up to 250 ms for the current picture to be shown.
      if (!fFrameShown.WaitFor(milliseconds(250))) fFrameShown.Set();
      if (pb.Ended) return;
    }
    pb.Paused = true;
  }
}

void TCustomPlayer::Pause() {
  std::shared_ptr<TPlayback> pb = Current();
  // A no-op with no playback, an ended one, or one already paused.
  if (!pb || pb->Ended || pb->Paused) return;
  fStepFlag = false;
  TogglePause(*pb);
  SetState(*pb, psPause);
}

void TCustomPlayer::Resume() {
  std::shared_ptr<TPlayback> pb = Current();
  if (!pb || pb->Ended || !pb->Paused) return;
  // The flag first: the video thread would pause again after its next picture.
  fStepFlag = false;
  TogglePause(*pb);
  SetState(*pb, psResume);
}

void TCustomPlayer::Step() {
  std::shared_ptr<TPlayback> pb = Current();
  if (!pb || pb->Ended) return;
  // The flag first: the video thread may show its picture as soon as pause is lifted.
  const bool wasStepping = fStepFlag.exchange(true);
  if (pb->Paused) TogglePause(*pb);
  if (!wasStepping) SetState(*pb, psStep);
}

bool TCustomPlayer::IsPaused() const {
  std::shared_ptr<TPlayback> pb = Current();
  // No playback, or an ended one, counts as paused.
  return !pb || pb->Ended || pb->Paused;
}

bool TCustomPlayer::Seek(TSeekFlags flags, bool wait, int64_t position) {
  std::shared_ptr<TPlayback> pb = Current();
  if (!pb || pb->Ended) return false;
  const TSeekRequest request = MakeSeekRequest(position, ToAVSeekFlags(flags), pb->Duration, pb->StartTime);
  {
    std::lock_guard guard(pb->SeekLock);
    // Only one seek may be pending; another request is refused with false.
    if (pb->SeekRequest) return false;
    pb->PausedAtSeek = pb->Paused.load();
    // Reset under SeekLock together with the pending-request check, so a finishing seek cannot set
    // it before this request is made.
    fSeekDone.Reset();
  }
  pb->RequestSeek(request);
  if (wait) {
    // With wait, waits for the seek and then, with video, for its first picture; an ended playback
    // also returns true.
    while (!WaitPumping(fSeekDone, milliseconds(100)))
      if (pb->Ended) return true;
    if (pb->HasVideo)
      while (!WaitPumping(fFrameShown, milliseconds(100)))
        if (pb->Ended) return true;
  }
  return true;
}

TBitmap* TCustomPlayer::CurrentBitmap() {
  int64_t pts = 0;
  return CurrentBitmap(pts);
}

// pts comes back in microseconds from the stream start, or -1 when no picture was converted.
TBitmap* TCustomPlayer::CurrentBitmap(int64_t& pts) {
  TBitmap& bitmap = fBitmapConverter.Bitmap();
  pts = -1;
  std::shared_ptr<TPlayback> pb = Current();
  if (!pb) {
    bitmap.SetSize(0, 0);
    return &bitmap;
  }
  AVFramePtr shown;
  double shownPts = 0.0;
  {
    std::lock_guard guard(pb->ShownLock);
    if (pb->Shown) {
      shown.reset(av_frame_alloc());
      // The frame is referenced under ShownLock so the conversion below runs on its own reference
      // outside the lock.
      if (shown && av_frame_ref(shown.get(), pb->Shown.get()) < 0) shown.reset();
      shownPts = pb->ShownPts;
    }
  }
  if (!shown) {
    // Without a shown picture the bitmap is the video size filled with zeros, or 0x0 when that
    // size is unknown.
    const int w = std::max(0, pb->VideoWidth), h = std::max(0, pb->VideoHeight);
    bitmap.SetSize(w, h);
    if (w > 0 && h > 0) std::fill(bitmap.Bits(), bitmap.Bits() + static_cast<size_t>(bitmap.Stride()) * h, 0);
    return &bitmap;
  }
  if (!fBitmapConverter.ToBitmap(shown.get())) {
    bitmap.SetSize(0, 0);
    return &bitmap;
  }
  // Example: ShownPts 12.5 s with StartTime 2000000 gives 10500000.
  pts = std::llrint(shownPts * 1000000.0) - pb->StartTime;
  return &bitmap;
}

TPlayStatistics TCustomPlayer::Statistics() const {
  std::shared_ptr<TPlayback> pb = Current();
  // Live statistics while a playback exists, otherwise the snapshot EndPlayback saved.
  if (pb) {
    std::lock_guard guard(pb->StatsLock);
    return pb->Stats;
  }
  std::lock_guard guard(fPlaybackLock);
  return fLastStats;
}

void TCustomPlayer::SetAudioTap(TAudioTap tap) {
  std::lock_guard guard(fTapLock);
  fAudioTap = std::move(tap);
}

void TCustomPlayer::CallAudioTap(const uint8_t* data, int bytes) {
  // The tap runs under fTapLock, so SetAudioTap waits for a running tap call to return.
  std::lock_guard guard(fTapLock);
  if (fAudioTap) fAudioTap(data, bytes);
}

void TCustomPlayer::SetAspectRatio(float value) {
  // An unchanged value sends nothing; a new one makes the play thread reopen the display.
  if (fAspectRatio.exchange(value) == value) return;
  if (std::shared_ptr<TPlayback> pb = Current()) pb->Events.Push({TPlayEvent::peAspect, {}});
}

// Clamped to 0..128: 200 becomes 128 and -5 becomes 0.
void TCustomPlayer::SetAudioVolume(int value) { fAudioVolume = std::clamp(value, 0, 128); }

}  // namespace quenza
