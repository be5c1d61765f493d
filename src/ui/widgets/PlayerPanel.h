#pragma once
// TPlayerPanel: a player with its controls, as one widget: the picture (a TPlayerView
// named pan1), the position bar trcPreview, the time labels lblTime and lblPTS, Play,
// Pause and Stop, and optionally the volume bar trcVolume and the mute button
// imgbtnMute. The owner places the parts (TPlayerPanelLayout) and may add buttons of
// its own (AddButton). The main window's preview panel is one; the editing dialogs
// embed one with their extras.
//
// What the panel does by itself: Pause, Resume and Stop with their button states; the
// time labels and the position bar following the playing time; seeking when the bar is
// released (positions reported meanwhile are ignored for 300 ms, so the bar does not
// jump back; a seek the player refuses while it is still busy with the previous one is
// asked again until it is taken); the end of the file (back to the start, paused, shown as stopped); the
// volume bar and the mute button, kept in the settings file ("volume", "mute").
// What it asks of its owner: Play while nothing is paused raises PlayRequested, and the
// owner opens the file it wants (Open).
//
// Threads: main thread. The player's OnFileOpen, OnPosition and OnState reach the main
// thread through its main-thread delivery; Open and Close keep the event loop running
// while they wait, so the panel's commands guard against being run again from inside
// them (Busy).

#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "media/player/FFPlay.h"

class QLabel;
class QPainter;
class QTimer;
class QToolButton;

namespace quenza {

class TPlayerView;
class TSettingsStore;
class TTrackBar2;

// Where the parts go, in the panel's coordinates. An empty rectangle leaves the part
// out (volume bar, mute button, stop button). With PictureHidden the picture is not
// shown: the player plays into a display of its own and its owner takes the frames
// from the player's hook (OnHook, SetHook).
struct TPlayerPanelLayout {
  QRect Picture;
  QRect TimeLabel;    // lblTime
  QRect LengthLabel;  // lblPTS
  QRect PositionBar;  // trcPreview
  QRect PlayButton;
  QRect PauseButton;
  QRect StopButton;
  QRect VolumeBar;   // trcVolume
  QRect MuteButton;  // imgbtnMute
  const char* PauseName = "imgbtnPause";
  bool PictureHidden = false;
  const char* PictureName = "pan1";
  // The position bar counts whole seconds (its maximum is the file's rounded duration)
  // instead of pixels.
  bool BarInSeconds = false;
};

class TPlayerPanel : public QWidget {
  Q_OBJECT

 public:
  TPlayerPanel(TSettingsStore& settings, const TPlayerPanelLayout& layout, QWidget* parent);
  // Closes the player before its picture goes.
  ~TPlayerPanel() override;

  TFFPlayer& Player() { return Player_; }
  TPlayerView* Picture() const { return pan1; }
  // A button of the owner's among the panel's own, in their look.
  QToolButton* AddButton(const char* name, const QString& picture, const QString& hint, const QRect& rect);

  // The volume bar and mute button from the settings file: a stored volume outside
  // 0..128 shows as 64 (and stays stored until the bar is moved).
  void ReadSoundSettings();

  // Opens the file and plays it in the picture. On failure the panel shows stopped and
  // the player's LastError() says why.
  bool Open(const std::string& file);
  // The Pause, Play (while paused) and Stop buttons.
  void Pause();
  void Resume();
  void Stop();
  // The owner is going away: the player is closed, Play stays disabled and the player's
  // events are ignored from now on.
  void Shutdown();

  // Shows a position on the position bar and keeps it there while the player plays on,
  // until SeekToBar.
  void HoldBarAt(int position);
  // Seeks the player to the position bar's time, as releasing the bar does; the bar
  // follows the playing time again after that.
  void SeekToBar();
  int BarPosition() const;
  int BarMaximum() const;

  // Nothing is open (never opened, stopped, or the end reached).
  bool Stopped() const { return Stopped_; }
  bool Paused() const { return Paused_; }
  // Inside Open or Close.
  bool Busy() const { return Busy_; }
  // Of the file last opened, in microseconds.
  int64_t Duration() const { return Duration_; }

 signals:
  // Play was pressed while nothing is paused.
  void PlayRequested();
  // The player opened a file (raised inside Open; the player's Probe() describes it).
  void Opened(int64_t duration, int frameWidth, int frameHeight);
  void PositionChanged(int64_t pts);
  // The end of the file was reached and handled.
  void Ended();
  // Stopped, Paused or Busy changed.
  void StateChanged();

 private:
  void BuildBar(TTrackBar2* bar, int thumbWidth);
  QToolButton* MakeButton(const char* name, const QString& picture, const QString& hint, const QRect& rect);
  void SetButtons(bool play, bool pause, bool stop);
  void SetState(bool stopped, bool paused);
  void ShowIdleClock();
  void ShowMuted(bool muted);
  void MuteClick();
  void PlayClick();
  void PlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void PlayerPosition(int64_t pts);
  void PlayerState(TPlayState state);
  void PositionBarPressed(QMouseEvent* event);
  void PositionBarReleased(QMouseEvent* event);
  void TrySeek();
  void DrawTrack(TTrackBar2& bar, QPainter& canvas);
  void DrawThumb(TTrackBar2& bar, QPainter& canvas, int x);

  TSettingsStore& Settings_;
  // Closed by the destructor, before the picture it draws into goes.
  TFFPlayer Player_;

  bool Stopped_ = true;
  bool Paused_ = false;
  bool Busy_ = false;
  bool ShutDown_ = false;
  bool Muted_ = false;
  bool BarInSeconds_ = false;
  bool PictureHidden_ = false;
  bool Seeking_ = false;      // the position bar is held or was just released
  bool SeekPressed_ = false;  // a left press on the position bar awaits its release
  int64_t Duration_ = 0;
  QTimer* SeekSettle_ = nullptr;
  // A seek the player refused while an earlier one was pending is asked again.
  QTimer* SeekRetry_ = nullptr;
  std::optional<int64_t> SeekTarget_;
  int SeekRetries_ = 0;
  struct TBarPictures {
    QPixmap Track, Thumb;
  };
  TBarPictures PositionPictures_, VolumePictures_;

  TPlayerView* pan1 = nullptr;
  QLabel* lblTime = nullptr;
  QLabel* lblPTS = nullptr;
  TTrackBar2* trcPreview = nullptr;
  TTrackBar2* trcVolume = nullptr;
  QToolButton* imgbtnPlay = nullptr;
  QToolButton* imgbtnPause = nullptr;
  QToolButton* imgbtnStop = nullptr;
  QToolButton* imgbtnMute = nullptr;
};

}  // namespace quenza
