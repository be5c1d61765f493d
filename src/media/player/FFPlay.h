#pragma once
// The preview player: plays one media file into a display (PlayerDisplay.h) and the
// sound device, keeping video in step with the audio clock, and reports its state and
// position through events.
//
// Threads of one playback (PlayerPlayback.h has the details):
//   - the owner thread (the one that calls Open, Close, Pause, Seek ...; normally the
//     main thread) owns the component's properties and the probe;
//   - the read thread demultiplexes into three packet queues and opens and closes the
//     decoders; the video thread decodes and filters pictures into a 2-slot picture
//     queue and runs OnHook; the subtitle thread decodes subtitles; SDL's sound thread
//     decodes audio inside the sound callback and never waits; the refresh thread asks
//     the play thread for a refresh every 5 ms (20 ms for the waveform);
//   - the play thread (TPlayThread) runs the event loop: refresh and display, resize,
//     expose, aspect change and quit; it ends the playback;
//   - the event thread (TEventThread) delivers OnPosition and OnState, through the
//     main-thread dispatcher when TriggerEventInMainThread is true.
// Waits on the main thread (Open, Seek with wait, Close with wait) keep running what
// other threads queued for it. Assign the event handlers and the Open-time properties
// before Open; AudioVolume, Mute, Hook and AspectRatio may change at any time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Bitmap.h"
#include "engine/PictureConverter.h"
#include "engine/SyncPrimitives.h"
#include "media/AVProbe.h"
#include "media/FFBaseComponent.h"
#include "media/player/PlayerDisplay.h"
#include "media/player/PlayerEventRing.h"
#include "media/player/PlayerTypes.h"

namespace quenza {

class TPlayback;
class THeadlessDisplay;

class TCustomPlayer : public TFFBaseComponent {
 public:
  using TFileOpenEvent = std::function<void(TCustomPlayer* sender, int64_t duration, int frameWidth,
                                            int frameHeight, int& screenWidth, int& screenHeight)>;
  using THookEvent = std::function<void(TCustomPlayer* sender, TBitmap* bitmap, int64_t pts)>;
  using TPositionEvent = std::function<void(TCustomPlayer* sender, int64_t pts)>;
  using TPlayStateEvent = std::function<void(TCustomPlayer* sender, TPlayState state)>;
  using TAudioTap = std::function<void(const uint8_t* data, int bytes)>;

  TCustomPlayer();
  // Stops delivering events, closes with wait and joins every thread.
  ~TCustomPlayer() override;

  // The player's library set (the converter's plus SDL).
  bool LibrariesLoaded() const;
  // Sets the loader's folder and loads the set; false with LastError on failure.
  bool LoadLibraries(const std::string& libraryPath);

  // Closes any playback and plays fileName (UTF-8) into display; nullptr plays into a
  // headless display of the player's own. With paused, the first picture is shown and
  // playback stays paused. False with LastError when the file cannot be played.
  bool Open(const std::string& fileName, TPlayerDisplay* display = nullptr, bool paused = false);
  // Stops playback; with wait, returns when every playback thread has ended and the
  // final psStop was delivered (unless called from inside an event handler).
  void Close(bool wait);
  void Pause();
  void Resume();
  // Shows one more picture and pauses (also while playing).
  void Step();
  // True when nothing is open or playback is paused.
  bool IsPaused() const;
  // Seeks to position (microseconds from the start, or a byte offset with sfByte).
  // With wait, returns when the seek was done and a picture after it was decoded.
  // False when nothing is open or another seek is pending.
  bool Seek(TSeekFlags flags, bool wait, int64_t position);

  TPlayState State() const { return fState.load(); }
  // The last measured position (microseconds, not clamped).
  int64_t LastPosition() const { return fLastPosition.load(); }
  std::string LastError() const;
  // Attached to the open file's format context from OnFileOpen until the playback
  // ends; read it on the owner thread only.
  TAVProbe& Probe() { return fProbe; }

  // The picture shown now as a 24-bit bitmap owned by the player (valid until the next
  // call or the next Open), with its time in microseconds from the start (-1 when
  // nothing plays). Black at the video's size before the first picture; 0 x 0 without
  // video. Owner thread.
  TBitmap* CurrentBitmap();
  TBitmap* CurrentBitmap(int64_t& pts);

  // Counters of the current playback, or of the last one once it ended.
  TPlayStatistics Statistics() const;
  // Called on the sound thread with every buffer handed to the sound device.
  void SetAudioTap(TAudioTap tap);

  static constexpr const char* Version() { return "2.3"; }
  std::string About;

  // Properties read by Open.
  TAudioDriver AudioDriver = adDefault;
  TVideoDriver VideoDriver = vdDefault;
  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableDisplay = false;  // no picture: video is not decoded either
  int FrameWidth = 0;           // frame size asked of inputs that need one (raw video)
  int FrameHeight = 0;
  TMasterClock MasterClock = mcAudio;

  // Properties read during playback.
  float AspectRatio() const { return fAspectRatio.load(); }
  // 0: the picture's own; > 0: this width / height; < 0: fill the surface.
  void SetAspectRatio(float value);
  int AudioVolume() const { return fAudioVolume.load(); }
  void SetAudioVolume(int value);  // 0 .. 128
  bool Mute() const { return fMute.load(); }
  void SetMute(bool value) { fMute.store(value); }
  bool Hook() const { return fHook.load(); }
  void SetHook(bool value) { fHook.store(value); }
  // The display size asked for (0: the picture's); the player updates it on resize.
  int ScreenWidth() const { return fScreenWidth.load(); }
  int ScreenHeight() const { return fScreenHeight.load(); }
  void SetScreenWidth(int value) { fScreenWidth.store(value); }
  void SetScreenHeight(int value) { fScreenHeight.store(value); }

  TFileOpenEvent OnFileOpen;
  THookEvent OnHook;
  TPositionEvent OnPosition;
  TPlayStateEvent OnState;

 private:
  friend class TPlayback;
  class TEventThread;

  std::shared_ptr<TPlayback> Current() const;
  void SetLastError(const std::string& text);
  void SetState(TPlayback& playback, TPlayState state);
  void PostPosition(TPlayback& playback, int64_t position);
  void LogError(const std::string& text);
  void PlayThreadMain(std::shared_ptr<TPlayback> playback);
  // Ends a playback; called with fLock held, on the play thread or a closing thread.
  void EndPlayback(const std::shared_ptr<TPlayback>& playback);
  void TogglePause(TPlayback& playback);
  // Waits for the play thread and, unless called from a handler, the event threads.
  void JoinPlaybackThreads();
  void CallAudioTap(const uint8_t* data, int bytes);

  mutable std::mutex fErrorLock;
  std::string fLastError;
  std::atomic<TPlayState> fState{psStop};
  std::atomic<int64_t> fLastPosition{0};
  TAVProbe fProbe;

  std::atomic<float> fAspectRatio{0.0f};
  std::atomic<int> fAudioVolume{128};
  std::atomic<bool> fMute{false};
  std::atomic<bool> fHook{false};
  std::atomic<int> fScreenWidth{0};
  std::atomic<int> fScreenHeight{0};
  std::atomic<bool> fStepFlag{false};
  std::atomic<bool> fDestroying{false};

  // The component mutex: the play thread's event handling against a forced end.
  std::timed_mutex fLock;
  TManualEvent fSeekDone{true};
  TManualEvent fFrameShown{true};
  TManualEvent fPlayFinished{true};

  mutable std::mutex fPlaybackLock;  // guards fPlayback and fLastStats
  std::shared_ptr<TPlayback> fPlayback;
  TPlayStatistics fLastStats;

  std::thread fPlayThread;  // owner thread only
  std::vector<std::unique_ptr<TEventThread>> fEventThreads;  // owner thread only

  std::unique_ptr<THeadlessDisplay> fOwnDisplay;
  TPictureConverter fHookConverter;    // video thread
  TPictureConverter fBitmapConverter;  // owner thread
  int64_t fBitmapPts = -1;

  std::mutex fTapLock;
  TAudioTap fAudioTap;
};

class TFFPlayer : public TCustomPlayer {};

}  // namespace quenza
