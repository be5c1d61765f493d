#pragma once
// The state of one playback of the player (internal to the media layer). Created by
// Open, ended by the play thread (or a forced close) and freed with the last reference.
//
// Ownership per thread:
//   read thread: the format context, the seek handling, opening and closing the
//     decoders, the sound device, the video and subtitle threads;
//   video thread: the video decoder, the filter graph, writing picture slots (a slot is
//     handed over under PicLock when the queue size grows);
//   subtitle thread: the subtitle decoder, writing subtitle pictures (under SubLock);
//   sound callback: the audio decoder, converter and block buffer; it publishes the
//     audio clock through atomics and waveform samples under WaveLock;
//   play thread: the display, the shown picture, the surface size, statistics;
//   PicLock guards the picture queue and the video timing (frame timer, current pts and
//   drift, frame skipping) shared by the video thread, the play thread and pause.
// Flags read by several threads are atomics.

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AvPtr.h"
#include "media/player/AudioClockState.h"
#include "media/player/FFPlay.h"
#include "media/player/PacketQueue.h"
#include "media/player/PlayerMath.h"
#include "media/player/TextSubtitles.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libswresample/swresample.h>
}

namespace quenza {

// Seconds of the monotonic clock.
double PlayerNow();
// Display rotation of a stream in degrees [0, 360), 0 when it has none.
double StreamRotationDegrees(const AVStream* st);

// What Open hands to the playback.
struct TPlaybackSettings {
  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableDisplay = false;
  int FrameWidth = 0;
  int FrameHeight = 0;
  TMasterClock Master = mcAudio;
  bool OpenPaused = false;
};

// Events of the play thread.
struct TPlayEvent {
  enum TKind { peQuit, peRefresh, peResize, peExpose, peAspect } Kind = peRefresh;
  TDisplaySize Size;
};

class TPlayEventQueue {
 public:
  void Push(const TPlayEvent& e);
  TPlayEvent Wait();

 private:
  std::mutex fLock;
  std::condition_variable fCond;
  std::deque<TPlayEvent> fEvents;
};

// The event thread of one playback with its ring.
class TCustomPlayer::TEventThread {
 public:
  explicit TEventThread(TCustomPlayer& owner);
  ~TEventThread();
  TPlayerEventRing Ring;
  std::atomic<bool> Done{false};
  TManualEvent Finished{false};

 private:
  void Run();
  TCustomPlayer& fOwner;
  std::thread fThread;
};

struct TPictureSlot {
  AVFramePtr Frame;
  double Pts = 0.0;
  double Target = 0.0;
  double Correction = 0.0;  // what syncing to the master clock added to its delay
};

struct TSubtitlePicture {
  AVSubtitle Sub{};
  double Pts = 0.0;  // seconds
  std::vector<std::vector<uint32_t>> Palettes;  // per rectangle, YUVA
  TSubtitlePicture() = default;
  TSubtitlePicture(const TSubtitlePicture&) = delete;
  TSubtitlePicture& operator=(const TSubtitlePicture&) = delete;
  ~TSubtitlePicture() { avsubtitle_free(&Sub); }
  double Start() const { return Pts + Sub.start_display_time / 1000.0; }
  double End() const { return Pts + Sub.end_display_time / 1000.0; }
};

class TPlayback : public TDisplayListener {
 public:
  TPlayback(TCustomPlayer& owner, TPlayerDisplay& display, std::string fileName, TPlaybackSettings settings);
  ~TPlayback();
  TPlayback(const TPlayback&) = delete;
  TPlayback& operator=(const TPlayback&) = delete;

  TCustomPlayer& Owner;
  TPlayerDisplay& Display;
  const std::string FileName;
  const TPlaybackSettings Settings;
  TPlayEventQueue Events;
  TCustomPlayer::TEventThread* EventThread = nullptr;  // owned by the player

  // ---- flags ----
  std::atomic<bool> AbortRequest{false};
  std::atomic<bool> Paused{false};
  std::atomic<int> ReadPauseResult{0};
  std::atomic<bool> InRead{false};  // inside a demuxer call that may block (open, read, seek)
  TManualEvent ReadEnded{false};     // the read thread has finished its work
  std::atomic<bool> RefreshPending{false};
  std::atomic<bool> EofReported{false};
  std::atomic<bool> QueuesDrained{false};
  std::atomic<bool> EndReported{false};
  std::atomic<bool> SkipToNext{false};
  std::atomic<bool> FirstFrameAfterFlush{false};
  std::atomic<bool> PausedAtSeek{false};
  std::atomic<int> OpenPausedFrames{0};
  std::atomic<int> OpenState{0};  // 0 opening, 1 open, -1 failed, -2 failed and finished
  std::atomic<bool> WaveformShown{false};
  std::atomic<bool> Ended{false};
  std::mutex ToggleLock;  // one pause toggle at a time
  TManualEvent ReadGo{false};  // set when the read loop may start

  // Set by the read thread before OpenState becomes 1.
  bool IsImageSequence = false;
  bool IsCapture = false;
  int64_t StartTime = 0;   // microseconds, 0 when unknown
  int64_t Duration = -1;   // microseconds, -1 when unknown
  int VideoWidth = -1, VideoHeight = -1;  // upright size of the video stream, -1 when none
  AVFormatContext* Ic = nullptr;  // read thread; others only while it is open

  // ---- seek request (SeekLock) ----
  std::mutex SeekLock;
  bool SeekRequest = false;
  TSeekRequest SeekReq;
  std::atomic<bool> SeekPending{false};  // wakes the read thread's sleeps
  void RequestSeek(const TSeekRequest& request);

  // ---- streams ----
  int AudioIndex = -1, VideoIndex = -1, SubtitleIndex = -1;
  AVStream* AudioSt = nullptr;     // read thread and the stream's decoding thread
  AVStream* VideoSt = nullptr;
  AVStream* SubtitleSt = nullptr;
  std::atomic<bool> HasAudio{false}, HasVideo{false}, HasSubtitle{false};  // for every thread
  TPacketQueue AudioQ, VideoQ, SubtitleQ;

  // ---- threads ----
  std::thread ReadThread, VideoThread, SubtitleThread, RefreshThread;
  // Sleeps up to ms, waking early on abort.
  void Sleep(int ms);
  void Abort();
  std::mutex AbortLock;
  std::condition_variable AbortCond;

  // ---- video ----
  AVCodecContextPtr VideoDec;
  AVFilterGraphPtr Graph;
  AVFilterContext* GraphSrc = nullptr;
  AVFilterContext* GraphSink = nullptr;
  int GraphWidth = 0, GraphHeight = 0, GraphFormat = -1;  // input the graph was made for
  double GraphRotation = 0.0;
  TTimestampChooser Stamps;
  bool VideoDecoderDrained = false;  // video thread
  bool VideoDrainSent = false;       // video thread: the decoder was told the input ended
  std::atomic<bool> VideoFinished{false};  // decoder drained and nothing left in the queue
  double VideoClock = 0.0;  // video thread: time stamp expected next
  double FrameDuration = 0.04;
  std::mutex PicLock;
  std::condition_variable PicCond;
  std::array<TPictureSlot, 2> Slots;
  int PicRead = 0, PicWrite = 0, PicSize = 0;
  TFrameTiming Timing;
  // Written under PicLock by the play thread (and pause); read anywhere.
  std::atomic<double> VideoCurrentPts{0.0}, VideoCurrentPtsDrift{0.0};
  float SkipFrames = 1.0f, SkipFramesIndex = 0.0f;
  std::atomic<int> PicturesSinceFlush{0};  // pictures shown since the last flush

  // ---- audio ----
  SDL_AudioDeviceID AudioDevice = 0;
  AVCodecContextPtr AudioDec;
  SwrContextPtr Swr;
  int SwrInFormat = -1, SwrInRate = 0;
  AVChannelLayout SwrInLayout{};
  AVPacketPtr AudioPkt;
  AVFramePtr AudioFrame;
  bool AudioPacketPending = false;
  std::vector<uint8_t> AudioBuf;
  int AudioBufSize = 0, AudioBufIndex = 0;
  int AudioRate = 0, AudioChannels = 0;
  int AudioHwBufBytes = 0;
  double AudioClockRaw = 0.0;  // sound thread: time at the end of the decoded data
  TAudioClockState AudioState;  // written by the sound callback, read anywhere
  bool AudioBlockSilent = true;        // sound thread
  int64_t AudioDurationUs = -1;
  TAudioDrift Drift;
  std::mutex WaveLock;
  std::vector<int16_t> Wave;
  int WaveIndex = 0;
  int WaveLastStart = 0;
  bool AudioDeviceOwned = false;

  // ---- subtitles ----
  AVCodecContextPtr SubtitleDec;
  std::mutex SubLock;
  std::condition_variable SubCond;
  std::deque<std::unique_ptr<TSubtitlePicture>> SubQueue;  // front is the current one
  std::unique_ptr<TTextSubtitles> Text;  // text subtitles; set and reset under SubLock

  // ---- display (play thread) ----
  TDisplaySize Surface;
  bool SurfaceOpen = false;
  TDisplaySize PictureSize;    // size of the pictures the display was opened for
  TDisplaySize RequestedSize;  // size last asked of the display
  AVFramePtr Shown;          // the picture on the surface
  double ShownPts = 0.0;
  AVFramePtr Scratch;        // picture with subtitles blended in
  int XLeft = 0, YTop = 0;
  std::mutex ShownLock;      // guards Shown and ShownPts against CurrentBitmap

  // ---- position (ReportLock) ----
  std::mutex ReportLock;
  TPositionReporter Reporter;

  // ---- statistics (StatsLock) ----
  mutable std::mutex StatsLock;
  TPlayStatistics Stats;
  void CountShown(double drift);
  void CountDropped(bool discarded);

  // TDisplayListener
  void DisplayResized(TDisplaySize size) override;
  void DisplayExposed() override;

  // ---- read thread (PlayerRead.cpp) ----
  void ReadThreadMain();
  bool OpenInput();
  void JoinReadThread();
  int OpenStream(int index);
  void CloseStream(int index);
  void DoSeek(bool& eof);
  bool AllDrained();

  // ---- video thread (PlayerVideo.cpp) ----
  void VideoThreadMain();
  int GetVideoFrame(AVFrame* decoded, AVFrame* out, double& pts);
  bool ConfigureGraph(const AVFrame* frame);
  int QueuePicture(AVFramePtr picture, double pts);
  void RunHook(AVFramePtr& picture, double pts);
  void FlushVideo();

  // ---- sound (PlayerAudio.cpp) ----
  bool OpenAudioDevice(std::string& error);
  void CloseAudioDevice();
  static void SDLCALL AudioCallback(void* opaque, Uint8* stream, int len);
  void FillAudio(Uint8* stream, int len);
  int DecodeAudioBlock();
  int ConvertAudioFrame();

  // ---- subtitle thread (PlayerSubtitle.cpp) ----
  void SubtitleThreadMain();

  // ---- refresh and display (PlayerRefresh.cpp) ----
  void RefreshThreadMain();
  void RefreshDone();  // play thread, after a refresh
  std::mutex RefreshLock;
  std::condition_variable RefreshCond;
  void Refresh();
  void Redisplay();
  void ShowPicture(const AVFrame* picture, double pts, bool count);
  void ShowWaveform();
  void OpenDisplay(bool force, TDisplaySize pictureSize);
  void HandleResize(TDisplaySize size);
  void ReportPosition();
  void ReleasePictures();

  // ---- clocks ----
  double AudioClock() const;
  double VideoClockNow() const;
  double MasterClockNow() const;
};

// The player whose thread this is (read, video, subtitle, refresh, play), if any.
extern thread_local const TCustomPlayer* tl_playerThread;

// Process-wide use of SDL's audio subsystem, counted per playback.
bool AcquireSdlAudio(std::string& error);
void ReleaseSdlAudio();

}  // namespace quenza
