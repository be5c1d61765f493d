/*
 * Builds a preview player's controls from a TPlayerPanelLayout: a picture view, two clock labels,
 * play, pause and stop buttons, a position bar, and optionally a volume bar and a mute button. It
 * drives the member Player_ and hears back through its OnFileOpen, OnPosition and OnState
 * callbacks. The flags Busy_, ShutDown_, Stopped_ and Paused_ gate every action, and SetState
 * announces changes through StateChanged. A seek runs as press, then release, then TrySeek,
 * retried on a 20 ms timer while the player refuses it; Seeking_ keeps position reports from
 * moving the bar until a 300 ms settle timer clears it. Both bars are drawn here from pictures
 * rendered once in the constructor.
 */
#include "ui/widgets/PlayerPanel.h"

#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <climits>

#include "app/GlobalUnit.h"
#include "media/ClockText.h"
#include "ui/WindowHelpers.h"
#include "ui/widgets/PlayerPanelRules.h"
#include "ui/widgets/PlayerView.h"
#include "ui/widgets/Tracker2.h"

namespace quenza {

namespace {

// Colours of the bars' played and remaining parts.
const QColor kPlayedColour(0x76, 0x98, 0xCA);
// The played colour is darkened when its bar is disabled (see DrawTrack).
const QColor kRemainingColour(0x24, 0x4B, 0x7B);

// The thumb widths serve both for rendering the thumb pictures and for mapping the pointer's x to
// a bar value.
constexpr int kPositionThumbWidth = 14;
constexpr int kVolumeThumbWidth = 10;
constexpr int kSeekSettleMs = 300;
// Seek retries come every 20 ms and stop after 100, so a refused seek is given up after about 2
// seconds.
constexpr int kSeekRetryMs = 20;
constexpr int kMaxSeekRetries = 100;
// The volume bar's maximum; its value goes straight to SetAudioVolume and to the settings.
constexpr int kMaxVolume = 128;

// How one bar is drawn: its track and thumb pictures, the thumb's width, and the horizontal span
// its coloured fill covers.
struct TBarLook {
  const char* Track;
  const char* Thumb;
  int ThumbWidth;
  int FillFrom;  // x where the played part starts
  int FillTo;    // x where the remaining part ends; below 0: counted from the right edge
};
// The position fill runs from x 5 to 10 pixels short of the right edge: on a 300-wide bar that is
// 5 to 290.
const TBarLook kPositionLook{":/pictures/preview_track.svg", ":/pictures/preview_thumb.svg", kPositionThumbWidth,
                             5, -10};
// The volume fill has a fixed span from x 4 to x 70.
const TBarLook kVolumeLook{":/pictures/volume_track.svg", ":/pictures/volume_thumb.svg", kVolumeThumbWidth, 4, 70};

// A bar is told apart by the object name the constructor gives it; any other bar is treated as the
// position bar.
bool IsVolumeBar(const TTrackBar2& bar) { return bar.objectName() == QLatin1String("trcVolume"); }

const TBarLook& LookOf(const TTrackBar2& bar) { return IsVolumeBar(bar) ? kVolumeLook : kPositionLook; }

int FillEnd(const TTrackBar2& bar, const TBarLook& look) {
  // A negative FillTo counts from the right edge: width 300 with -10 gives 290.
  return look.FillTo >= 0 ? look.FillTo : bar.width() + look.FillTo;
}

// The channel the fills paint: a rounded groove for the position, a rising wedge for
// the volume.
QPainterPath Channel(const TTrackBar2& bar, const TBarLook& look) {
  QPainterPath path;
  const int h = bar.height();
  // This compares addresses, so only the kVolumeLook constant itself gives the wedge.
  if (&look == &kVolumeLook) {
    // For h 20 the wedge goes from (4, 13) to (70, 6), down to (70, 14) and back along y 14.
    path.moveTo(look.FillFrom, h * 13 / 20);
    path.lineTo(FillEnd(bar, look), h * 6 / 20);
    path.lineTo(FillEnd(bar, look), h * 14 / 20);
    path.lineTo(look.FillFrom, h * 14 / 20);
    path.closeSubpath();
  } else {
    // The groove is 6 pixels high, centred vertically, with a corner radius of 3.
    path.addRoundedRect(QRectF(look.FillFrom, h / 2.0 - 3, FillEnd(bar, look) - look.FillFrom, 6), 3, 3);
  }
  return path;
}

}  // namespace

TPlayerPanel::TPlayerPanel(TSettingsStore& settings, const TPlayerPanelLayout& layout, QWidget* parent)
    : QWidget(parent), Settings_(settings), BarInSeconds_(layout.BarInSeconds) {
  pan1 = new TPlayerView(this);
  pan1->setObjectName(layout.PictureName);
  pan1->setGeometry(layout.Picture);
  // A hidden picture also makes Open pass no view to the player (see Open).
  PictureHidden_ = layout.PictureHidden;
  if (PictureHidden_) pan1->hide();

  // Both clock labels start with the idle text that ShowIdleClock puts back later.
  lblTime = new QLabel(kPreviewIdleClock, this);
  lblTime->setObjectName("lblTime");
  lblTime->setGeometry(layout.TimeLabel);
  lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblPTS = new QLabel(kPreviewIdleClock, this);
  lblPTS->setObjectName("lblPTS");
  lblPTS->setGeometry(layout.LengthLabel);
  lblPTS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  imgbtnPlay = MakeButton("imgbtnPlay", ":/pictures/player_play.svg", "Play", layout.PlayButton);
  imgbtnPause = MakeButton(layout.PauseName, ":/pictures/player_pause.svg", "Pause", layout.PauseButton);
  imgbtnStop = MakeButton("imgbtnStop", ":/pictures/player_stop.svg", "Stop", layout.StopButton);
  // The stop button is always created, because SetButtons touches it, but it is hidden when the
  // layout gives it no rectangle.
  if (layout.StopButton.isEmpty()) imgbtnStop->hide();
  connect(imgbtnPlay, &QToolButton::clicked, this, &TPlayerPanel::PlayClick);
  connect(imgbtnPause, &QToolButton::clicked, this, &TPlayerPanel::Pause);
  connect(imgbtnStop, &QToolButton::clicked, this, &TPlayerPanel::Stop);

  // The track picture is rendered at the bar's layout size and the thumb picture at 14×20.
  PositionPictures_ = {RenderSvgPixmap(kPositionLook.Track, layout.PositionBar.size()),
                       RenderSvgPixmap(kPositionLook.Thumb, {kPositionThumbWidth, 20})};
  trcPreview = new TTrackBar2(this);
  trcPreview->setObjectName("trcPreview");
  trcPreview->setGeometry(layout.PositionBar);
  BuildBar(trcPreview, kPositionThumbWidth);
  trcPreview->setFocusPolicy(Qt::NoFocus);  // it seeks by mouse only
  // Until a file opens, the bar has one step per pixel; PlayerFileOpen then sets it either to
  // seconds or to the width again.
  trcPreview->SetMax(trcPreview->width());
  trcPreview->setToolTip("Playing position");
  // The bar stays disabled until a file with a positive duration is open.
  trcPreview->setEnabled(false);
  // Presses and releases are seen before the bar handles them.
  connect(trcPreview, &TTrackBar2::OnMouseDown, this, [this](TTrackBar2*, QMouseEvent* e) { PositionBarPressed(e); });
  connect(trcPreview, &TTrackBar2::OnMouseUp, this, [this](TTrackBar2*, QMouseEvent* e) { PositionBarReleased(e); });

  // The volume bar is optional; later code checks trcVolume before it uses it.
  if (!layout.VolumeBar.isEmpty()) {
    VolumePictures_ = {RenderSvgPixmap(kVolumeLook.Track, layout.VolumeBar.size()),
                       RenderSvgPixmap(kVolumeLook.Thumb, {kVolumeThumbWidth, 20})};
    trcVolume = new TTrackBar2(this);
    trcVolume->setObjectName("trcVolume");
    trcVolume->setGeometry(layout.VolumeBar);
    BuildBar(trcVolume, kVolumeThumbWidth);
    trcVolume->setFocusPolicy(Qt::ClickFocus);
    trcVolume->SetMax(kMaxVolume);
    trcVolume->setToolTip("Volume");
    // A change in volume is applied to the player and stored in the settings at once;
    // ReadSoundSettings blocks this signal when it only shows the stored value.
    connect(trcVolume, &TTrackBar2::OnChange, this, [this](TTrackBar2* sender) {
      Player_.SetAudioVolume(sender->PositionL());
      Settings_.SetVolume(sender->PositionL());
    });
  }
  if (!layout.MuteButton.isEmpty()) {
    imgbtnMute = MakeButton("imgbtnMute", ":/pictures/player_sound.svg", "Mute", layout.MuteButton);
    // Mute acts on the press.
    connect(imgbtnMute, &QToolButton::pressed, this, &TPlayerPanel::MuteClick);
  }

  // SeekSettle_ clears Seeking_ 300 ms after a seek has been sent or given up.
  SeekSettle_ = new QTimer(this);
  SeekSettle_->setSingleShot(true);
  SeekSettle_->setInterval(kSeekSettleMs);
  connect(SeekSettle_, &QTimer::timeout, this, [this] { Seeking_ = false; });
  // SeekRetry_ calls TrySeek again 20 ms after the player refused a seek.
  SeekRetry_ = new QTimer(this);
  SeekRetry_->setSingleShot(true);
  SeekRetry_->setInterval(kSeekRetryMs);
  connect(SeekRetry_, &QTimer::timeout, this, &TPlayerPanel::TrySeek);

  // The player's callbacks are forwarded to the members below; the player's own pointer argument
  // is dropped.
  Player_.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                              int& screenHeight) {
    PlayerFileOpen(duration, frameWidth, frameHeight, screenWidth, screenHeight);
  };
  Player_.OnPosition = [this](TCustomPlayer*, int64_t pts) { PlayerPosition(pts); };
  Player_.OnState = [this](TCustomPlayer*, TPlayState state) { PlayerState(state); };

  // At first only Play is enabled.
  SetButtons(true, false, false);
}

TPlayerPanel::~TPlayerPanel() {
  // ShutDown_ is set before Close, so player callbacks arriving during Close return early.
  ShutDown_ = true;
  // The player draws into pan1: it ends before the picture goes.
  Player_.Close(true);
}

QToolButton* TPlayerPanel::MakeButton(const char* name, const QString& picture, const QString& hint,
                                      const QRect& rect) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setGeometry(rect);
  b->setIcon(QIcon(picture));
  // The icon is 6 pixels narrower and 4 shorter than its button: a 28×24 button gets a 22×20 icon.
  b->setIconSize(rect.size() - QSize(6, 4));
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setToolTip(hint);
  b->setProperty("playerButton", true);
  return b;
}

// A public wrapper over MakeButton, giving the button the same look as the panel's own buttons.
QToolButton* TPlayerPanel::AddButton(const char* name, const QString& picture, const QString& hint,
                                     const QRect& rect) {
  return MakeButton(name, picture, hint, rect);
}

void TPlayerPanel::BuildBar(TTrackBar2* bar, int thumbWidth) {
  // Both track and thumb are user-drawn; the OnDrawTrack and OnDrawThumb connections below do the
  // drawing.
  bar->SetTrackStyle(trUserDrawn);
  bar->SetThumbStyle(tsUserDrawn);
  bar->SetThumbSize(thumbWidth);
  // User-drawn ticks without a handler: none.
  bar->SetTickStyle(tiUserDrawn);
  bar->SetTickInterval(1);
  connect(bar, &TTrackBar2::OnDrawTrack, this, [this](TTrackBar2* sender, QPainter& canvas) {
    DrawTrack(*sender, canvas);
  });
  connect(bar, &TTrackBar2::OnDrawThumb, this,
          [this](TTrackBar2* sender, QPainter& canvas, int x, int) { DrawThumb(*sender, canvas, x); });
  // While the left button is held the value follows the pointer.
  connect(bar, &TTrackBar2::OnMouseMove, this, [thumbWidth](TTrackBar2* sender, QMouseEvent* e) {
    // Moves without the left button held are ignored. While it is held, the x is mapped through
    // PreviewBarValueAt with this bar's thumb width and maximum.
    if (!(e->buttons() & Qt::LeftButton)) return;
    sender->SetPositionL(
        PreviewBarValueAt(static_cast<int>(e->position().x()), sender->width(), thumbWidth, sender->Max()));
  });
}

void TPlayerPanel::ReadSoundSettings() {
  if (trcVolume) {
    // Shown, not written back.
    const QSignalBlocker quiet(trcVolume);
    trcVolume->SetPositionL(Settings_.Volume());
  }
  // ShowMuted records Muted_ even when the layout has no mute button.
  ShowMuted(Settings_.Mute());
}

void TPlayerPanel::SetButtons(bool play, bool pause, bool stop) {
  imgbtnPlay->setEnabled(play);
  imgbtnPause->setEnabled(pause);
  imgbtnStop->setEnabled(stop);
}

void TPlayerPanel::SetState(bool stopped, bool paused) {
  Stopped_ = stopped;
  Paused_ = paused;
  emit StateChanged();
}

void TPlayerPanel::ShowIdleClock() {
  lblTime->setText(kPreviewIdleClock);
  lblPTS->setText(kPreviewIdleClock);
}

void TPlayerPanel::PlayClick() {
  // While paused, Play resumes playback; otherwise it only emits PlayRequested and leaves opening
  // the file to the owner.
  if (Busy_ || ShutDown_) return;
  if (Paused_)
    Resume();
  else
    emit PlayRequested();
}

bool TPlayerPanel::Open(const std::string& file) {
  // Open disables every button, drops any pending seek and sets Busy_ for the length of
  // Player_.Open, so other actions are refused meanwhile.
  if (Busy_ || ShutDown_) return false;
  SetButtons(false, false, false);
  SeekRetry_->stop();
  SeekTarget_.reset();
  Busy_ = true;
  emit StateChanged();
  const bool opened = Player_.Open(file, PictureHidden_ ? nullptr : pan1);
  Busy_ = false;
  // If shutdown began while the player was opening, the panel touches nothing more.
  if (ShutDown_) return false;
  // A failed open puts back the stopped look, with only Play enabled.
  if (!opened) {
    trcPreview->SetPositionL(0);
    trcPreview->setEnabled(false);
    SetButtons(true, false, false);
    ShowIdleClock();
    SetState(true, false);
    return false;
  }
  // The position bar is enabled only for a positive Duration_.
  trcPreview->setEnabled(Duration_ > 0);
  SetButtons(false, true, true);
  SetState(false, false);
  return true;
}

void TPlayerPanel::Pause() {
  // A pause is refused while busy, already paused or stopped; the player is paused only if it is
  // not already.
  if (Busy_ || Paused_ || Stopped_) return;
  if (!Player_.IsPaused()) Player_.Pause();
  SetButtons(true, false, true);
  SetState(false, true);
}

void TPlayerPanel::Resume() {
  if (Busy_ || !Paused_) return;
  SetButtons(false, true, true);
  if (Player_.IsPaused()) Player_.Resume();
  SetState(false, false);
}

void TPlayerPanel::Stop() {
  // Busy_ is held around Close, so end-of-play reports arriving from the player meanwhile are
  // ignored by PlayerState.
  if (Busy_) return;
  Busy_ = true;
  // Close resumes a paused playback itself before it ends it.
  Player_.Close(true);
  Busy_ = false;
  // Every piece of seek state is cleared, so no retry or settle timer fires after the stop.
  SeekPressed_ = false;
  Seeking_ = false;
  SeekSettle_->stop();
  SeekRetry_->stop();
  SeekTarget_.reset();
  trcPreview->SetPositionL(0);
  trcPreview->setEnabled(false);
  // After shutdown Play stays disabled.
  SetButtons(!ShutDown_, false, false);
  ShowIdleClock();
  pan1->update();
  SetState(true, false);
}

void TPlayerPanel::Shutdown() {
  // Shutdown runs only once; setting ShutDown_ first also keeps Play disabled in Stop.
  if (ShutDown_) return;
  ShutDown_ = true;
  Stop();
}

void TPlayerPanel::MuteClick() {
  // Each press flips the mute state, then applies it to the player, stores it and updates the
  // button.
  const bool muted = !Muted_;
  Player_.SetMute(muted);
  Settings_.SetMute(muted);
  ShowMuted(muted);
}

void TPlayerPanel::ShowMuted(bool muted) {
  Muted_ = muted;
  if (!imgbtnMute) return;
  imgbtnMute->setIcon(QIcon(muted ? ":/pictures/player_muted.svg" : ":/pictures/player_sound.svg"));
  imgbtnMute->setToolTip(muted ? "Sound off (press for sound)" : "Sound on (press to mute)");
}

void TPlayerPanel::PlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                  int& screenHeight) {
  // The picture is laid out in the panel.
  screenWidth = pan1->width();
  screenHeight = pan1->height();
  Duration_ = duration;
  emit Opened(duration, frameWidth, frameHeight);
  lblPTS->setText(QString::fromStdString(PreviewClockText(duration)));
  lblTime->setText(QString::fromStdString(PreviewClockText(0)));
  trcPreview->SetTickInterval(1);
  // In seconds mode the maximum is the rounded duration in seconds, clamped to int: 95 s gives Max
  // 95. In the other mode it is the bar's width in pixels.
  trcPreview->SetMax(BarInSeconds_ ? static_cast<int>(std::clamp<int64_t>(RoundedSeconds(duration), 0, INT_MAX))
                                   : trcPreview->width());
  trcPreview->setEnabled(duration > 0);
  if (trcVolume) Player_.SetAudioVolume(trcVolume->PositionL());
  Player_.SetMute(Settings_.Mute());
  // Seeking_ is held true while the bar goes back to 0, then restored to its earlier value, so a
  // seek already under way stays marked.
  const bool seeking = Seeking_;
  Seeking_ = true;
  trcPreview->SetPositionL(0);
  Seeking_ = seeking;
}

void TPlayerPanel::PlayerPosition(int64_t pts) {
  // Stopped (also after the end): the labels keep their idle text.
  if (Stopped_ || ShutDown_) return;
  lblTime->setText(QString::fromStdString(PreviewClockText(pts)));
  // While seeking, the bar is left alone so the report does not pull it away from the pointer. The
  // mapping used matches how PlayerFileOpen set Max.
  if (!Seeking_)
    trcPreview->SetPositionL(BarInSeconds_ ? SecondsBarPosition(pts, Duration_, trcPreview->Max())
                                           : PreviewBarPosition(pts, Duration_, trcPreview->Max()));
  emit PositionChanged(pts);
}

void TPlayerPanel::PlayerState(TPlayState state) {
  // Only the end of playback is handled, and not during shutdown or while busy.
  if (state != psEnd || ShutDown_ || Busy_) return;
  // Back to the start, paused, with the stopped look; Play opens the file again.
  trcPreview->SetPositionL(0);
  // The player is sought to 0 and paused rather than closed.
  Player_.Seek(0, false, 0);
  Player_.Pause();
  SeekPressed_ = false;
  SetButtons(true, false, false);
  trcPreview->setEnabled(false);
  ShowIdleClock();
  SetState(true, false);
  emit Ended();
}

void TPlayerPanel::PositionBarPressed(QMouseEvent* event) {
  // A seek starts only with the left button, on an enabled bar, while a file is playing or paused.
  if (event->button() != Qt::LeftButton || !trcPreview->isEnabled() || Stopped_) return;
  SeekSettle_->stop();
  SeekRetry_->stop();
  SeekTarget_.reset();
  // Seeking_ keeps position reports from moving the bar while it is being dragged.
  Seeking_ = true;
  SeekPressed_ = true;
}

void TPlayerPanel::PositionBarReleased(QMouseEvent* event) {
  // A release counts only if the matching press started a seek.
  if (event->button() != Qt::LeftButton || !SeekPressed_) return;
  SeekPressed_ = false;
  // The bar's own release handling runs after this: the value the pointer set.
  SeekToBar();
}

// Holds the bar at a given position. Pending seeks are dropped and Seeking_ is set, with no settle
// timer started, so Seeking_ stays set until a later SeekToBar or Stop clears it.
void TPlayerPanel::HoldBarAt(int position) {
  SeekSettle_->stop();
  SeekRetry_->stop();
  SeekTarget_.reset();
  Seeking_ = true;
  trcPreview->SetPositionL(position);
}

void TPlayerPanel::SeekToBar() {
  SeekRetry_->stop();
  SeekTarget_.reset();
  SeekRetries_ = 0;
  // A target is computed only while a file is open, not busy, with a known duration. Without one,
  // TrySeek only starts the settle timer.
  if (!Stopped_ && !Busy_ && Duration_ > 0)
    SeekTarget_ = PreviewSeekTarget(trcPreview->PositionL(), trcPreview->Max(), Duration_);
  TrySeek();
}

void TPlayerPanel::TrySeek() {
  // A false result from Seek means the player refused the seek; it is tried again every 20 ms up
  // to kMaxSeekRetries times, and then dropped.
  if (SeekTarget_ && !Stopped_ && !Busy_ && !Player_.Seek(0, false, *SeekTarget_) &&
      ++SeekRetries_ <= kMaxSeekRetries) {
    // The previous seek is still pending.
    SeekRetry_->start();
    return;
  }
  SeekTarget_.reset();
  // Positions from before the seek would pull the bar back; they are ignored a while.
  SeekSettle_->start();
}

// The value is in seconds or in pixels, depending on how PlayerFileOpen set the bar's maximum.
int TPlayerPanel::BarPosition() const { return trcPreview->PositionL(); }

int TPlayerPanel::BarMaximum() const { return trcPreview->Max(); }

// The track picture is stretched over the whole bar. The channel is then clipped and filled in two
// parts split at the thumb's centre, clamped to the fill span. For a 300-wide position bar with
// the thumb at Left 100 and Right 113, the split is 106: played from 5 to 106, remaining from 106
// to 290.
void TPlayerPanel::DrawTrack(TTrackBar2& bar, QPainter& canvas) {
  const TBarLook& look = LookOf(bar);
  const TBarPictures& pictures = IsVolumeBar(bar) ? VolumePictures_ : PositionPictures_;
  canvas.setRenderHint(QPainter::Antialiasing);
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  canvas.drawPixmap(QRect(0, 0, bar.width(), bar.height()), pictures.Track);
  const TTrackRect thumb = bar.Geometry().LowerThumbRect();
  const int fillEnd = FillEnd(bar, look);
  const int split = std::clamp((thumb.Left + thumb.Right) / 2, look.FillFrom, fillEnd);
  const QPainterPath channel = Channel(bar, look);
  canvas.save();
  canvas.setClipPath(channel);
  const QColor played = bar.isEnabled() ? kPlayedColour : kPlayedColour.darker(140);
  canvas.fillRect(QRect(look.FillFrom, 0, split - look.FillFrom, bar.height()), played);
  canvas.fillRect(QRect(split, 0, fillEnd - split, bar.height()), kRemainingColour);
  canvas.restore();
}

void TPlayerPanel::DrawThumb(TTrackBar2& bar, QPainter& canvas, int x) {
  const QPixmap& thumb = (IsVolumeBar(bar) ? VolumePictures_ : PositionPictures_).Thumb;
  // The device-independent size is the pixel size divided by the pixmap's device pixel ratio, so
  // the thumb centres correctly on high-DPI screens.
  const QSizeF size = thumb.deviceIndependentSize();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  // A disabled bar's thumb is dimmed; the opacity is set back afterwards so later painting on the
  // canvas is not dimmed.
  if (!bar.isEnabled()) canvas.setOpacity(0.55);
  canvas.drawPixmap(QPointF(x, (bar.height() - size.height()) / 2.0), thumb);
  canvas.setOpacity(1.0);
}

}  // namespace quenza
