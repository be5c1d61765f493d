// The main window's preview panel: which row plays, Previous and Next, the snapshot
// button, and the player's report in the log.

#include <QPainter>
#include <QToolButton>

#include "app/BitmapImage.h"
#include "app/FileListRules.h"
#include "engine/NumberText.h"
#include "ui/QtServices.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/widgets/PlayerView.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::BuildPreviewPanel() {
  // The panel's parts in the window: pan1 (516, 134), lblTime (786, 381), lblPTS
  // (842, 381), trcPreview (514, 400), the buttons at y 432, trcVolume (815, 435).
  const QPoint origin(510, 128);
  auto at = [&origin](int x, int y, int w, int h) { return QRect(QPoint(x, y) - origin, QSize(w, h)); };
  TPlayerPanelLayout layout;
  layout.Picture = at(516, 134, 370, 240);
  layout.TimeLabel = at(786, 381, 54, 16);
  layout.LengthLabel = at(842, 381, 54, 16);
  layout.PositionBar = at(514, 400, 380, 20);
  layout.PlayButton = at(553, 432, 39, 25);
  layout.PauseButton = at(592, 432, 39, 25);
  layout.StopButton = at(631, 432, 39, 25);
  layout.VolumeBar = at(815, 435, 83, 20);
  layout.MuteButton = at(778, 432, 39, 25);
  Preview_ = new TPlayerPanel(*Settings_, layout, this);
  Preview_->setObjectName("pnlPreview");
  Preview_->setGeometry(QRect(origin, QSize(390, 334)));

  imgbtnPre = Preview_->AddButton("imgbtnPre", ":/pictures/player_previous.svg", "Previous file", at(514, 432, 39, 25));
  imgbtnNext = Preview_->AddButton("imgbtnNext", ":/pictures/player_next.svg", "Next file", at(670, 432, 39, 25));
  imgbtnSnap = Preview_->AddButton("imgbtnSnap", ":/pictures/player_snapshot.svg", "Snapshot", at(719, 432, 39, 25));
  connect(imgbtnPre, &QToolButton::clicked, this, &TfrmMain::imgbtnPreClick);
  connect(imgbtnNext, &QToolButton::clicked, this, &TfrmMain::imgbtnNextClick);
  connect(imgbtnSnap, &QToolButton::clicked, this, &TfrmMain::imgbtnSnapClick);

  connect(Preview_, &TPlayerPanel::PlayRequested, this, [this] {
    if (Running() || Adding_ || Closing_) return;
    Formats_->HideList();
    Play();
  });
  connect(Preview_, &TPlayerPanel::Opened, this, &TfrmMain::PlayerOpened);
  connect(Preview_, &TPlayerPanel::StateChanged, this, &TfrmMain::UpdateCommands);
  connect(Run_, &TRunController::Starting, Preview_, &TPlayerPanel::Stop);
}

TFFPlayer& TfrmMain::Player() { return Preview_->Player(); }

bool TfrmMain::PreviewStopped() const { return Preview_->Stopped(); }

bool TfrmMain::PreviewPaused() const { return Preview_->Paused(); }

void TfrmMain::Play() {
  if (Preview_->Busy() || Running() || Adding_ || Closing_) return;
  TFFPlayer& player = Preview_->Player();
  if (!player.LibrariesLoaded() && !player.LoadLibraries("")) {
    AppendLog(player.LastError());
    return;
  }
  if (Files_.Empty()) {
    PlayAfterAdd_ = true;
    btnAddClick();
    return;
  }
  int row = lvFIles->SelectedRow();
  if (row < 0) {
    row = 0;
    lvFIles->SelectRow(row);
    lvFIles->setFocus();
  }
  const TlvFilesRecord* entry = Files_.Entry(row);
  if (!entry) return;
  const std::string source = entry->SourceFile;
  if (!Preview_->Open(source) && !Closing_) {
    // The file went away or cannot be played: say so and stay stopped.
    const std::string error = player.LastError();
    AppendLog(source + ": " + error);
    Services_.Messages->ShowMessage("Warning", "Cannot play " + source + ": " + error);
  }
  UpdateCommands();
}

void TfrmMain::imgbtnPreClick() {
  if (Preview_->Busy()) return;
  const int row = PreviousRow(lvFIles->SelectedRow());
  if (row < 0) return;
  lvFIles->SelectRow(row);
  lvFIles->setFocus();
  // Opens the row even while another one is paused.
  Play();
}

void TfrmMain::imgbtnNextClick() {
  if (Preview_->Busy()) return;
  const int row = NextRow(lvFIles->SelectedRow(), Files_.Count());
  if (row < 0) return;
  lvFIles->SelectRow(row);
  lvFIles->setFocus();
  Play();
}

void TfrmMain::imgbtnSnapClick() {
  if (Preview_->Busy() || Preview_->Stopped()) return;
  const TBitmap* bitmap = Preview_->Player().CurrentBitmap();
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  const QImage full = BitmapAsImage(*bitmap).copy();
  // The small picture is the full one stretched to the panel's size.
  QImage small(Preview_->Picture()->size(), QImage::Format_RGB888);
  small.fill(Qt::black);
  {
    QPainter p(&small);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(small.rect(), full);
  }
  const TSnapshotResult result = Snapshots_->Write(full, small);
  for (const std::string& path : result.Written) AppendLog("Snapshot written: " + path);
  if (!result.Written.empty()) Services_.Opener->OpenFolder(result.Folder);
}

void TfrmMain::PlayerOpened(int64_t duration, int frameWidth, int frameHeight) {
  AppendLog(Preview_->Player().Probe().GetInfoText());
  AppendLog(FormatC("duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1000000.0, frameWidth,
                    frameHeight));
}

}  // namespace quenza
