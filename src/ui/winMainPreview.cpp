// The main window's preview panel: the player playing into pan1, the player buttons,
// the position and volume bars, mute, the time labels and snapshots.
//
// The player's events reach the main thread (its TriggerEventInMainThread): OnFileOpen
// from inside Open, OnPosition and OnState from its event thread. Open and Close keep
// the event loop running while they wait, so the commands guard against being run
// again from inside them.

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>

#include "app/BitmapImage.h"
#include "app/FileListRules.h"
#include "app/PreviewRules.h"
#include "engine/NumberText.h"
#include "ui/PlayerView.h"
#include "ui/QtServices.h"
#include "ui/Tracker2.h"
#include "ui/winMain.h"

namespace quenza {

namespace {

// Colours of the bars' played and remaining parts.
const QColor kPlayedColour(0x76, 0x98, 0xCA);
// The remaining part is drawn in this colour whether the bar is enabled or not; only the played
// colour darkens.
const QColor kRemainingColour(0x24, 0x4B, 0x7B);

// These widths match the thumb pictures rendered in BuildPreviewPanel, 14 and 10 pixels wide.
constexpr int kPositionThumbWidth = 14;
constexpr int kVolumeThumbWidth = 10;
// After a seek is released, position updates are ignored for this many milliseconds.
constexpr int kSeekSettleMs = 300;

struct TBarLook {
  const char* Track;
  const char* Thumb;
  int ThumbWidth;
  // Together these bound the channel and clamp the split point, so the fill never leaves the range
  // FillFrom to FillTo.
  int FillFrom;  // x where the played part starts
  int FillTo;    // x where the remaining part ends
};
// In the 380-pixel-wide position bar the fill runs from x 5 to x 370.
const TBarLook kPositionLook{":/pictures/preview_track.svg", ":/pictures/preview_thumb.svg", kPositionThumbWidth,
                             5, 370};
const TBarLook kVolumeLook{":/pictures/volume_track.svg", ":/pictures/volume_thumb.svg", kVolumeThumbWidth, 4, 70};

const TBarLook& LookOf(const TTrackBar2& bar) {
  // Only the bar named trcVolume gets the volume look; every other bar gets the position look.
  return bar.objectName() == QLatin1String("trcVolume") ? kVolumeLook : kPositionLook;
}

// The channel the fills paint: a rounded groove for the position, a rising wedge for
// the volume.
QPainterPath Channel(const TTrackBar2& bar, const TBarLook& look) {
  QPainterPath path;
  const int h = bar.height();
  // Compares addresses, so only the kVolumeLook object itself gets the wedge.
  if (&look == &kVolumeLook) {
    // On a 20-pixel-high bar the wedge starts at (4,13), rises to (70,6), drops to (70,14) and
    // returns along y 14. The integer division gives those exact rows.
    path.moveTo(look.FillFrom, h * 13 / 20);
    path.lineTo(look.FillTo, h * 6 / 20);
    path.lineTo(look.FillTo, h * 14 / 20);
    path.lineTo(look.FillFrom, h * 14 / 20);
    path.closeSubpath();
  } else {
    // On a 20-pixel-high bar this is a band 6 pixels high starting at y 7, with corners of radius
    // 3.
    path.addRoundedRect(QRectF(look.FillFrom, h / 2.0 - 3, look.FillTo - look.FillFrom, 6), 3, 3);
  }
  return path;
}

// An SVG picture rendered once at twice its size, for sharp drawing on any screen.
QPixmap RenderPicture(const char* path, const QSize& size) {
  QSvgRenderer renderer{QString(path)};
  // A 14x20 size gives a 28x40 image. The device pixel ratio of 2 set below makes it draw at 14x20
  // logical pixels.
  QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Without target bounds the renderer fills the whole image, stretching the SVG to it.
  renderer.render(&p);
  p.end();
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(2.0);
  return pixmap;
}

}  // namespace

void TfrmMain::BuildPreviewPanel() {
  pan1 = new TPlayerView(this);
  pan1->setObjectName("pan1");
  // The player draws into this view. PlayerFileOpen sizes the picture to its 370x240 when
  // VideoPanelSet_ is on.
  pan1->setGeometry(516, 134, 370, 240);

  lblTime = new QLabel(kPreviewIdleClock, this);
  lblTime->setObjectName("lblTime");
  lblTime->setGeometry(786, 381, 54, 16);
  lblTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblPTS = new QLabel(kPreviewIdleClock, this);
  lblPTS->setObjectName("lblPTS");
  lblPTS->setGeometry(842, 381, 54, 16);
  lblPTS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  struct Button {
    const char* name;
    const char* picture;
    const char* hint;
    int x;
    QToolButton** button;
  };
  // All the buttons sit at y 432 and are 39 wide. The x values step by 39, with larger gaps before
  // Snapshot and Mute.
  const Button buttons[] = {
      {"imgbtnPre", "player_previous", "Previous file", 514, &imgbtnPre},
      {"imgbtnPlay", "player_play", "Play", 553, &imgbtnPlay},
      {"imgbtnPause", "player_pause", "Pause", 592, &imgbtnPause},
      {"imgbtnStop", "player_stop", "Stop", 631, &imgbtnStop},
      {"imgbtnNext", "player_next", "Next file", 670, &imgbtnNext},
      {"imgbtnSnap", "player_snapshot", "Snapshot", 719, &imgbtnSnap},
      {"imgbtnMute", "player_sound", "Mute", 778, &imgbtnMute},
  };
  for (const Button& b : buttons) {
    *b.button = MakeImageButton(b.name, QString(":/pictures/%1.svg").arg(b.picture), QString(), QRect(b.x, 432, 39, 25));
    (*b.button)->setIconSize(QSize(33, 21));
    (*b.button)->setToolTip(b.hint);
    (*b.button)->setProperty("playerButton", true);
  }
  connect(imgbtnPlay, &QToolButton::clicked, this, [this] { imgbtnPlayClick(); });
  connect(imgbtnPause, &QToolButton::clicked, this, [this] { imgbtnPauseClick(); });
  connect(imgbtnStop, &QToolButton::clicked, this, [this] { imgbtnStopClick(); });
  connect(imgbtnPre, &QToolButton::clicked, this, [this] { imgbtnPreClick(); });
  connect(imgbtnNext, &QToolButton::clicked, this, [this] { imgbtnNextClick(); });
  connect(imgbtnSnap, &QToolButton::clicked, this, [this] { imgbtnSnapClick(); });
  // Mute acts on the press.
  connect(imgbtnMute, &QToolButton::pressed, this, [this] { imgbtnMuteClick(); });

  auto makeBar = [this](const char* name, const QRect& rect, const TBarLook& look) {
    auto* bar = new TTrackBar2(this);
    bar->setObjectName(name);
    bar->setGeometry(rect);
    bar->SetTrackStyle(trUserDrawn);
    bar->SetThumbStyle(tsUserDrawn);
    // The thumb size comes from the look, so pointer positions map to values with the same width
    // that is drawn.
    bar->SetThumbSize(look.ThumbWidth);
    // User-drawn ticks without a handler: none.
    bar->SetTickStyle(tiUserDrawn);
    bar->SetTickInterval(1);
    bar->OnDrawTrack = [this](TTrackBar2* sender, QPainter& canvas) { DrawPreviewTrack(*sender, canvas); };
    bar->OnDrawThumb = [this](TTrackBar2* sender, QPainter& canvas, int x, int) {
      DrawPreviewThumb(*sender, canvas, x);
    };
    // While the left button is held the value follows the pointer.
    bar->OnMouseMove = [look](TTrackBar2* sender, QMouseEvent* e) {
      if (!(e->buttons() & Qt::LeftButton)) return;
      // The value depends on the pointer's x, the bar's width, the thumb width and the maximum,
      // and is set directly on the bar.
      sender->SetPositionL(PreviewBarValueAt(static_cast<int>(e->position().x()), sender->width(), look.ThumbWidth,
                                             sender->Max()));
    };
    return bar;
  };
  // The pictures are rendered once, before the bars exist, so the draw callbacks only paint ready
  // pixmaps.
  PositionPictures_ = {RenderPicture(kPositionLook.Track, {380, 20}), RenderPicture(kPositionLook.Thumb, {14, 20})};
  VolumePictures_ = {RenderPicture(kVolumeLook.Track, {83, 20}), RenderPicture(kVolumeLook.Thumb, {10, 20})};
  trcPreview = makeBar("trcPreview", QRect(514, 400, 380, 20), kPositionLook);
  trcPreview->setFocusPolicy(Qt::NoFocus);  // it seeks by mouse only
  // The maximum equals the width in pixels, giving the position bar 380 steps.
  trcPreview->SetMax(trcPreview->width());
  trcPreview->setToolTip("Playing position");
  trcVolume = makeBar("trcVolume", QRect(815, 435, 83, 20), kVolumeLook);
  trcVolume->setFocusPolicy(Qt::ClickFocus);
  // The volume runs from 0 to 128, and its value is passed to the player as it is.
  trcVolume->SetMax(128);
  trcVolume->setToolTip("Volume");

  SeekSettle_ = new QTimer(this);
  SeekSettle_->setSingleShot(true);
  SeekSettle_->setInterval(kSeekSettleMs);
  // When the timer fires, Seeking_ clears and player positions move the bar again.
  connect(SeekSettle_, &QTimer::timeout, this, [this] { Seeking_ = false; });

  AttachPlayerEvents();
}

void TfrmMain::AttachPlayerEvents() {
  // Each callback forwards to a window method and ignores the player argument.
  FFPlayer.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                               int& screenHeight) {
    PlayerFileOpen(duration, frameWidth, frameHeight, screenWidth, screenHeight);
  };
  FFPlayer.OnPosition = [this](TCustomPlayer*, int64_t pts) { PlayerPosition(pts); };
  FFPlayer.OnState = [this](TCustomPlayer*, TPlayState state) { PlayerState(state); };
}

void TfrmMain::PreviewFirstShow() {
  // The preview starts stopped: only Play is enabled, and the position bar is off.
  SetPlayerButtons(true, false, false, false);
  imgbtnPre->setEnabled(false);
  imgbtnNext->setEnabled(false);
  trcPreview->setEnabled(false);
  PreviewStopped_ = true;
  PreviewPaused_ = false;
  // A stored volume outside 0..128 shows as 64 (and stays stored until changed).
  trcVolume->SetPositionL(Settings_->Volume());
  // The handler is assigned after the stored volume is shown, so showing it does not call this
  // handler. From then on each change goes to the player and to the settings.
  trcVolume->OnChange = [this](TTrackBar2* sender) {
    FFPlayer.SetAudioVolume(sender->PositionL());
    Settings_->SetVolume(sender->PositionL());
  };
  ShowMuted(Settings_->Mute());
}

void TfrmMain::SetPlayerButtons(bool play, bool pause, bool stop, bool snap) {
  imgbtnPlay->setEnabled(play);
  imgbtnPause->setEnabled(pause);
  imgbtnStop->setEnabled(stop);
  imgbtnSnap->setEnabled(snap);
}

void TfrmMain::ShowIdleClock() {
  lblTime->setText(kPreviewIdleClock);
  lblPTS->setText(kPreviewIdleClock);
}

void TfrmMain::UpdatePrevNext() {
  // Before the preview panel is built the buttons do not exist yet, so there is nothing to update.
  if (!imgbtnPre) return;
  const TPrevNext enabled = PrevNextEnabled(SelectedRow(), lvFIles->topLevelItemCount());
  // Prev and Next stay off during a run or an Add, however many rows there are.
  const bool idle = !Running_ && !Adding_;
  imgbtnPre->setEnabled(idle && enabled.Previous);
  imgbtnNext->setEnabled(idle && enabled.Next);
}

void TfrmMain::imgbtnPlayClick() { Play(true); }

void TfrmMain::Play(bool resume) {
  // PreviewBusy_ refuses a Play started again from inside the player's Open or Close while they
  // keep the event loop running.
  if (PreviewBusy_ || Running_ || Adding_ || Closing_) return;
  HideFormatList();
  // Only a resumed paused preview takes this path. Previous and Next pass false, so they always
  // open their row afresh.
  if (resume && PreviewPaused_) {
    PreviewPaused_ = false;
    PreviewStopped_ = false;
    SetPlayerButtons(false, true, true, true);
    if (FFPlayer.IsPaused()) FFPlayer.Resume();
    return;
  }
  // The libraries are loaded on the first Play only; a failure is logged and nothing else changes.
  if (!FFPlayer.LibrariesLoaded() && !FFPlayer.LoadLibraries("")) {
    AppendLog(FFPlayer.LastError());
    return;
  }
  // Tells PlayerFileOpen, which runs inside Open, to lay the picture out in the panel.
  VideoPanelSet_ = true;
  if (lvFIles->topLevelItemCount() == 0) {
    // With an empty list Play becomes an Add. AddFiles reads PlayAfterAdd_ and plays the first row
    // once files are in.
    PlayAfterAdd_ = true;
    btnAddClick();
    return;
  }
  int row = SelectedRow();
  if (row < 0) {
    row = 0;
    SelectRow(row);
    lvFIles->setFocus();
  }
  const TlvFilesRecord* entry = Entries_.At(static_cast<std::size_t>(row));
  if (!entry) return;

  SetPlayerButtons(false, false, false, false);
  // The busy flag spans the whole Open, because Open runs the event loop and its callbacks, such
  // as PlayerFileOpen, come in during it.
  PreviewBusy_ = true;
  const bool opened = FFPlayer.Open(entry->SourceFile, pan1);
  PreviewBusy_ = false;
  // The window may have started closing while Open ran; then nothing is touched.
  if (Closing_) return;
  if (!opened) {
    // The file went away or cannot be played: say so and stay stopped.
    const std::string error = FFPlayer.LastError();
    AppendLog(entry->SourceFile + ": " + error);
    PreviewStopped_ = true;
    PreviewPaused_ = false;
    trcPreview->SetPositionL(0);
    trcPreview->setEnabled(false);
    SetPlayerButtons(true, false, false, false);
    ShowIdleClock();
    Services_.Messages->ShowMessage("Warning", "Cannot play " + entry->SourceFile + ": " + error);
    UpdatePrevNext();
    return;
  }
  PreviewStopped_ = false;
  PreviewPaused_ = false;
  // Duration_ was set by PlayerFileOpen during Open; a file with no positive duration cannot be
  // seeked.
  trcPreview->setEnabled(Duration_ > 0);
  SetPlayerButtons(false, true, true, true);
  UpdatePrevNext();
}

void TfrmMain::imgbtnPauseClick() {
  // Pause acts only on a playing preview: a paused, stopped or busy one is left as it is.
  if (PreviewBusy_ || PreviewPaused_ || PreviewStopped_) return;
  if (!FFPlayer.IsPaused()) FFPlayer.Pause();
  PreviewPaused_ = true;
  PreviewStopped_ = false;
  SetPlayerButtons(true, false, true, true);
}

void TfrmMain::imgbtnStopClick() { StopPreview(); }

void TfrmMain::StopPreview() {
  if (PreviewBusy_ || !pan1) return;
  // Close keeps the event loop running like Open, so the busy flag blocks other player commands
  // during it.
  PreviewBusy_ = true;
  // Close resumes a paused playback itself before it ends it.
  FFPlayer.Close(true);
  PreviewBusy_ = false;
  // The seek state is cleared and the settle timer stopped, so a pending timeout cannot affect the
  // next playback.
  SeekPressed_ = false;
  Seeking_ = false;
  SeekSettle_->stop();
  trcPreview->SetPositionL(0);
  trcPreview->setEnabled(false);
  PreviewStopped_ = true;
  PreviewPaused_ = false;
  // While the window is closing, Play stays disabled after the stop.
  SetPlayerButtons(!Closing_, false, false, false);
  ShowIdleClock();
  pan1->update();
}

void TfrmMain::imgbtnPreClick() {
  if (PreviewBusy_) return;
  // PreviousRow gives a negative row when there is no earlier one, and then nothing happens.
  const int row = PreviousRow(SelectedRow());
  if (row < 0) return;
  SelectRow(row);
  lvFIles->setFocus();
  // Opens the row even while another one is paused.
  Play(false);
}

void TfrmMain::imgbtnNextClick() {
  if (PreviewBusy_) return;
  const int row = NextRow(SelectedRow(), lvFIles->topLevelItemCount());
  if (row < 0) return;
  SelectRow(row);
  lvFIles->setFocus();
  Play(false);
}

void TfrmMain::imgbtnMuteClick() {
  // Mute flips the window's own flag instead of asking the player, and stores the new state in the
  // settings as well.
  const bool muted = !Muted_;
  FFPlayer.SetMute(muted);
  Settings_->SetMute(muted);
  ShowMuted(muted);
}

void TfrmMain::ShowMuted(bool muted) {
  Muted_ = muted;
  imgbtnMute->setIcon(QIcon(muted ? ":/pictures/player_muted.svg" : ":/pictures/player_sound.svg"));
  imgbtnMute->setToolTip(muted ? "Sound off (press for sound)" : "Sound on (press to mute)");
}

void TfrmMain::imgbtnSnapClick() {
  if (PreviewBusy_ || PreviewStopped_) return;
  const TBitmap* bitmap = FFPlayer.CurrentBitmap();
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  // copy() gives the image its own pixels, independent of the player's bitmap.
  const QImage full = BitmapAsImage(*bitmap).copy();
  // The small picture is the full one stretched to the panel's size.
  QImage small(pan1->size(), QImage::Format_RGB888);
  small.fill(Qt::black);
  {
    QPainter p(&small);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(small.rect(), full);
  }
  const TSnapshotResult result = Snapshots_->Write(full, small);
  for (const std::string& path : result.Written) AppendLog("Snapshot written: " + path);
  // The folder opens only when at least one file was written.
  if (!result.Written.empty()) Services_.Opener->OpenFolder(result.Folder);
}

void TfrmMain::PlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                              int& screenHeight) {
  AppendLog(FFPlayer.Probe().GetInfoText());
  // The duration is in microseconds, so 90500000 is logged as 90.5 seconds.
  AppendLog(FormatC("duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1000000.0, frameWidth,
                    frameHeight));
  if (VideoPanelSet_) {
    // The picture is laid out in the panel.
    screenWidth = pan1->width();
    screenHeight = pan1->height();
  }
  Duration_ = duration;
  lblPTS->setText(QString::fromStdString(PreviewClockText(duration)));
  lblTime->setText(QString::fromStdString(PreviewClockText(0)));
  trcPreview->SetTickInterval(1);
  // The maximum is reset to the bar's pixel width for each file, so positions scale the same way
  // whatever the duration.
  trcPreview->SetMax(trcPreview->width());
  trcPreview->setEnabled(duration > 0);
  FFPlayer.SetAudioVolume(trcVolume->PositionL());
  FFPlayer.SetMute(Settings_->Mute());
  // Seeking_ is raised just for the reset to 0 and then restored, so a seek that was under way
  // keeps its flag.
  const bool seeking = Seeking_;
  Seeking_ = true;
  trcPreview->SetPositionL(0);
  Seeking_ = seeking;
}

void TfrmMain::PlayerPosition(int64_t pts) {
  // Stopped (also after the end): the labels keep their idle text.
  if (PreviewStopped_ || Closing_) return;
  lblTime->setText(QString::fromStdString(PreviewClockText(pts)));
  // While the user seeks or the settle timer runs, only the time label follows the player, and the
  // bar keeps the value the user chose.
  if (!Seeking_) trcPreview->SetPositionL(PreviewBarPosition(pts, Duration_, trcPreview->Max()));
}

void TfrmMain::PlayerState(TPlayState state) {
  // Only the end of playback is handled here, and not while the window is closing or a player
  // command is under way.
  if (state != psEnd || Closing_ || PreviewBusy_) return;
  // Back to the start, paused, with the stopped look; Play opens the file again.
  trcPreview->SetPositionL(0);
  // The file stays open, seeked to 0 and paused. Because PreviewPaused_ is false, Play does not
  // resume it and opens the row again.
  FFPlayer.Seek(0, false, 0);
  FFPlayer.Pause();
  PreviewPaused_ = false;
  PreviewStopped_ = true;
  SeekPressed_ = false;
  SetPlayerButtons(true, false, false, false);
  trcPreview->setEnabled(false);
  ShowIdleClock();
}

bool TfrmMain::PreviewBarEvent(QObject* watched, QEvent* event) {
  // Presses and releases on the position bar, seen before the bar handles them.
  if (!trcPreview || watched != trcPreview) return false;
  // The function always returns false, so the bar's own mouse handling still runs after it.
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
  auto* e = static_cast<QMouseEvent*>(event);
  if (e->button() != Qt::LeftButton) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    // A press on a disabled bar or a stopped preview starts no seek, so the release that follows
    // is ignored too.
    if (!trcPreview->isEnabled() || PreviewStopped_) return false;
    SeekSettle_->stop();
    // Seeking_ stops player positions from moving the bar while the button is held.
    Seeking_ = true;
    SeekPressed_ = true;
    return false;
  }
  // Only a release that follows an accepted press seeks.
  if (!SeekPressed_) return false;
  SeekPressed_ = false;
  // The bar's own release handling runs after this: take the value the pointer set.
  const int position = trcPreview->PositionL();
  if (!PreviewStopped_ && Duration_ > 0)
    FFPlayer.Seek(0, false, PreviewSeekTarget(position, trcPreview->Max(), Duration_));
  // Positions from before the seek would pull the bar back; they are ignored a while.
  SeekSettle_->start();
  return false;
}

void TfrmMain::DrawPreviewTrack(TTrackBar2& bar, QPainter& canvas) {
  const TBarLook& look = LookOf(bar);
  const TBarPictures& pictures = &look == &kVolumeLook ? VolumePictures_ : PositionPictures_;
  canvas.setRenderHint(QPainter::Antialiasing);
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  // The track picture is stretched over the whole bar before the fills are drawn on top.
  canvas.drawPixmap(QRect(0, 0, bar.width(), bar.height()), pictures.Track);
  const TTrackRect thumb = bar.Geometry().LowerThumbRect();
  // The split is the thumb's centre, clamped to the fill range. A position thumb from 366 to 380
  // has its centre at 373, which is clamped to 370.
  const int split = std::clamp((thumb.Left + thumb.Right) / 2, look.FillFrom, look.FillTo);
  const QPainterPath channel = Channel(bar, look);
  canvas.save();
  canvas.setClipPath(channel);
  // A disabled bar shows its played part darker, while the remaining part keeps its colour.
  const QColor played = bar.isEnabled() ? kPlayedColour : kPlayedColour.darker(140);
  canvas.fillRect(QRect(look.FillFrom, 0, split - look.FillFrom, bar.height()), played);
  canvas.fillRect(QRect(split, 0, look.FillTo - split, bar.height()), kRemainingColour);
  canvas.restore();
}

void TfrmMain::DrawPreviewThumb(TTrackBar2& bar, QPainter& canvas, int x) {
  const TBarLook& look = LookOf(bar);
  const QPixmap& thumb = (&look == &kVolumeLook ? VolumePictures_ : PositionPictures_).Thumb;
  // The device-independent size is used so that the 2x pixmap is placed by its logical size. A
  // 20-high thumb on a 20-high bar gets y 0.
  const QSizeF size = thumb.deviceIndependentSize();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  // A disabled bar's thumb is drawn at 55% opacity, and the opacity is set back to 1 so that later
  // painting is not faded.
  if (!bar.isEnabled()) canvas.setOpacity(0.55);
  canvas.drawPixmap(QPointF(x, (bar.height() - size.height()) / 2.0), thumb);
  canvas.setOpacity(1.0);
}

}  // namespace quenza
