/*
 * Lets the user mark the part of one file-list row's source to convert, in a frameless dialog with
 * a player panel, a two-marker range bar that the dialog draws itself, and OK storing the range in
 * the row. Execute calls Load, which opens the source; while Open runs, the panel's Opened signal
 * reaches PlayerOpened, which sets the durations, the bar's maximum and Bar_. Load then turns the
 * entry's trim values into Marks_. Mouse events on the range bar go through RangeBarMouse to
 * ApplyRangeBar, which updates Marks_, and ShowMarks then refreshes the texts, the panel's bar and
 * the drawing. Marks_ holds each marker both in seconds and as an x position, measured on the
 * geometry held in Bar_.
 */
#include "ui/dialogs/WinTrim.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/FileListModel.h"
#include "app/MessageService.h"
#include "media/ClockText.h"
#include "ui/WindowHelpers.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/widgets/Tracker2.h"

namespace quenza {

namespace {

// The height of the painted title bar; paintEvent fills it and mousePressEvent drags the window
// from it.
constexpr int kTitleBarHeight = 33;
const QSize kMarkerSize(12, 20);
const QRect kRangeBarRect(32, 473, 838, 20);
// The thumbs of the range bar are not drawn (the markers stand for them); their size
// sets the line the drawing follows.
constexpr int kRangeThumbSize = 8;
const QColor kBandColour(32, 75, 139);
const QColor kRangeColour(255, 153, 0);
constexpr const char* kWarning = "Warning";

}  // namespace

// The settings are passed on to the player panel only; the dialog itself keeps no reference to
// them.
TfrmTrim::TfrmTrim(TFileListModel& files, TSettingsStore& settings, TMessageService& messages, QWidget* parent)
    : QDialog(parent), Files_(files), Messages_(messages) {
  setObjectName("frmTrim");
  setWindowTitle("Trim");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kWidth, kHeight);

  // The player's parts, in the dialog's coordinates.
  TPlayerPanelLayout layout;
  layout.Picture = QRect(28, 46, 845, 387);
  layout.PositionBar = QRect(24, 441, 853, 20);
  layout.PlayButton = QRect(28, 505, 39, 25);
  layout.PauseButton = QRect(67, 505, 39, 25);
  layout.StopButton = QRect(106, 505, 39, 25);
  layout.TimeLabel = QRect(152, 510, 54, 16);
  layout.LengthLabel = QRect(214, 510, 54, 16);
  layout.PauseName = "imgbtnpause";
  layout.PictureName = "imgPreview";
  layout.BarInSeconds = true;
  Panel_ = new TPlayerPanel(settings, layout, this);
  Panel_->setObjectName("pnlTrimPlayer");
  Panel_->setGeometry(0, 0, kWidth, kHeight);
  // Of the Opened signal's arguments, only the duration is used here; the two ints are ignored.
  connect(Panel_, &TPlayerPanel::Opened, this, [this](int64_t duration, int, int) { PlayerOpened(duration); });
  connect(Panel_, &TPlayerPanel::PlayRequested, this, &TfrmTrim::PlayRequested);

  lblTitle = new QLabel("Trim", this);
  lblTitle->setObjectName("lblTitle");
  lblTitle->setGeometry(16, 7, 300, 20);
  // Clicks on the title text fall through to the dialog, so they can start a window drag.
  lblTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  btnClose = new QToolButton(this);
  btnClose->setObjectName("btnClose");
  btnClose->setGeometry(kWidth - 32, 5, 24, 24);
  btnClose->setIcon(QIcon(":/pictures/title_close.svg"));
  btnClose->setIconSize(QSize(20, 20));
  btnClose->setAutoRaise(true);
  btnClose->setFocusPolicy(Qt::NoFocus);
  btnClose->setToolTip("Close");
  connect(btnClose, &QToolButton::clicked, this, &QDialog::reject);

  BuildRangeBar();

  lblStart = new QLabel("Trim Start: ", this);
  lblStart->setObjectName("lblStart");
  lblStart->setGeometry(318, 506, 80, 22);
  lblStart->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edtStart = new QLineEdit(this);
  edtStart->setObjectName("edtStart");
  edtStart->setGeometry(402, 506, 110, 22);
  // Both edits are disabled and only show the marks; only the code changes their text.
  edtStart->setEnabled(false);
  lblEnd = new QLabel("Trim End: ", this);
  lblEnd->setObjectName("lblEnd");
  lblEnd->setGeometry(528, 506, 70, 22);
  lblEnd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edtTrimLength = new QLineEdit(this);
  edtTrimLength->setObjectName("edtTrimLength");
  edtTrimLength->setGeometry(602, 506, 110, 22);
  edtTrimLength->setEnabled(false);

  btnDefault = new QPushButton("&Default", this);
  btnDefault->setObjectName("btnDefault");
  btnDefault->setGeometry(28, 549, 80, 27);
  btnOk = new QPushButton("Ok", this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(697, 549, 80, 27);
  btnOk->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(793, 549, 80, 27);
  connect(btnDefault, &QPushButton::clicked, this, &TfrmTrim::btnDefaultClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmTrim::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // These values hold until PlayerOpened rebuilds them from the bar's actual width; with the bar
  // set to kRangeBarRect, that width is 838.
  Bar_ = MakeTrimBar(kRangeBarRect.width(), kMarkerSize.width(), kMarkerSize.width());
  Marks_ = WholeSourceMarks(0, Bar_.Usable);
}

TfrmTrim::~TfrmTrim() = default;

// The track, thumbs and ticks are all user-drawn, so DrawRange does all the painting. The bar
// stays disabled until a source of at least one whole second opens.
void TfrmTrim::BuildRangeBar() {
  imglistPosLeft = RenderSvgPixmap(":/pictures/trim_start.svg", kMarkerSize);
  imglistPosRight = RenderSvgPixmap(":/pictures/trim_end.svg", kMarkerSize);
  trcPosition = new TTrackBar2(this);
  trcPosition->setObjectName("trcPosition");
  trcPosition->setGeometry(kRangeBarRect);
  trcPosition->SetSecondThumb(true);
  trcPosition->SetTrackStyle(trUserDrawn);
  trcPosition->SetThumbStyle(tsUserDrawn);
  trcPosition->SetThumbSize(kRangeThumbSize);
  trcPosition->SetTickStyle(tiUserDrawn);
  trcPosition->setFocusPolicy(Qt::NoFocus);
  trcPosition->setToolTip("The part to convert: press or drag near a marker to move it");
  trcPosition->setEnabled(false);
  connect(trcPosition, &TTrackBar2::OnDrawTrack, this, [this](TTrackBar2*, QPainter& canvas) { DrawRange(canvas); });
  connect(trcPosition, &TTrackBar2::OnMouseDown, this,
          [this](TTrackBar2*, QMouseEvent* e) { RangeBarMouse(TRangeBarAction::Press, e); });
  connect(trcPosition, &TTrackBar2::OnMouseMove, this,
          [this](TTrackBar2*, QMouseEvent* e) { RangeBarMouse(TRangeBarAction::Drag, e); });
  connect(trcPosition, &TTrackBar2::OnMouseUp, this,
          [this](TTrackBar2*, QMouseEvent* e) { RangeBarMouse(TRangeBarAction::Release, e); });
}

TFFPlayer& TfrmTrim::Player() { return Panel_->Player(); }

// Returns false when the row has no entry, when the player libraries cannot load, or when the
// source cannot open; a message is shown for the last two.
bool TfrmTrim::Load(int row) {
  const TlvFilesRecord* entry = Files_.Entry(row);
  if (!entry) return false;
  Row_ = row;
  Source_ = entry->SourceFile;
  const int64_t trimStart = entry->TrimStart;
  const int64_t trimLength = entry->TrimLength;
  RangePressed_ = false;
  TFFPlayer& player = Panel_->Player();
  if (!player.LibrariesLoaded() && !player.LoadLibraries("")) {
    Messages_.ShowMessage(kWarning, player.LastError());
    return false;
  }
  // The player reports the duration (PlayerOpened) before Open returns; the event loop
  // runs meanwhile, so the entry is not read again.
  if (!Panel_->Open(Source_)) {
    Messages_.ShowMessage(kWarning, "Cannot play " + Source_ + ": " + player.LastError());
    return false;
  }
  // DurationSeconds_ here is the value that PlayerOpened set during Open.
  Marks_ = MarksFromEntry(trimStart, trimLength, DurationSeconds_, Bar_.Usable);
  edtStart->setText(QString::fromStdString(SecondsToClock(Marks_.Start)));
  edtTrimLength->setText(QString::fromStdString(SecondsToClock(Marks_.End)));
  trcPosition->update();
  return true;
}

// When Load fails, the dialog is never shown and the result is false.
bool TfrmTrim::Execute(int row) {
  if (!Load(row)) return false;
  CenterOnScreen(*this, size());
  return exec() == QDialog::Accepted;
}

// Every close passes through here, whether by OK, Cancel, the close button or Esc.
void TfrmTrim::done(int result) {
  // The player ends before the dialog goes away; it is opened again next time.
  Panel_->Stop();
  RangePressed_ = false;
  QDialog::done(result);
}

void TfrmTrim::PlayerOpened(int64_t duration) {
  ExactDuration_ = duration;
  // Negative durations become 0, and the slider's int maximum is clamped to INT_MAX. For example,
  // 125 rounded seconds give a maximum of 125, with the upper thumb at 125 and the lower thumb at
  // 0.
  DurationSeconds_ = std::max<int64_t>(RoundedSeconds(duration), 0);
  const int maximum = static_cast<int>(std::min<int64_t>(DurationSeconds_, INT_MAX));
  trcPosition->SetMax(maximum);
  trcPosition->SetPositionU(maximum);
  trcPosition->SetPositionL(0);
  Bar_ = MakeTrimBar(trcPosition->width(), kMarkerSize.width(), kMarkerSize.width());
  // Nothing to mark in a source of no whole second.
  trcPosition->setEnabled(DurationSeconds_ > 0);
  RangePressed_ = false;
}

// An empty Source_ means nothing was loaded, so there is nothing to reopen.
void TfrmTrim::PlayRequested() {
  // Play after Stop or the end opens the source again; the marks stay.
  if (Source_.empty() || Panel_->Open(Source_)) return;
  Messages_.ShowMessage(kWarning, "Cannot play " + Source_ + ": " + Panel_->Player().LastError());
}

// x is in the range bar's own coordinates. A press counts only with the left button, a drag only
// while that press is held, and a release only when it ends that press. Every accepted action,
// press included, goes to ApplyRangeBar.
void TfrmTrim::RangeBarMouse(TRangeBarAction action, QMouseEvent* event) {
  const int x = static_cast<int>(event->position().x());
  switch (action) {
    case TRangeBarAction::Press:
      if (event->button() != Qt::LeftButton) return;
      RangePressed_ = true;
      break;
    case TRangeBarAction::Drag:
      if (!RangePressed_ || !(event->buttons() & Qt::LeftButton)) return;
      // The lower thumb follows x in proportion to the bar's width, but only while the marks are
      // more than 1 second apart. For example, x 419 on a bar 838 wide with a maximum of 120 gives
      // trunc(0.5 × 120) = 60.
      if (Marks_.End - Marks_.Start > 1 && Bar_.Width > 0)
        trcPosition->SetPositionL(static_cast<int>(std::trunc(static_cast<double>(x) / Bar_.Width * trcPosition->Max())));
      break;
    case TRangeBarAction::Release:
      if (event->button() != Qt::LeftButton || !RangePressed_) return;
      RangePressed_ = false;
      break;
  }
  ShowMarks(ApplyRangeBar(Marks_, Bar_, action, x, ExactDuration_));
  // The release seeks to the time the marker stands for; the position bar then follows
  // the playing time again.
  if (action == TRangeBarAction::Release) Panel_->SeekToBar();
}

// When both markers moved, the end is applied last, so the panel's bar is held at the end's time.
void TfrmTrim::ShowMarks(const TRangeBarMove& moved) {
  if (moved.Start) {
    edtStart->setText(QString::fromStdString(SecondsToClock(Marks_.Start)));
    Panel_->HoldBarAt(static_cast<int>(Marks_.Start));
  }
  if (moved.End) {
    edtTrimLength->setText(QString::fromStdString(SecondsToClock(Marks_.End)));
    Panel_->HoldBarAt(static_cast<int>(Marks_.End));
  }
  if (moved.Start || moved.End) trcPosition->update();
}

void TfrmTrim::DrawRange(QPainter& canvas) {
  // y: the line the bar lays its thumbs on.
  const int y = trcPosition->Geometry().LowerThumbRect().Top;
  const int width = trcPosition->width();
  // The band is 16 pixels tall, starting 6 above the thumb line.
  canvas.fillRect(QRect(0, y - 6, width, 16), kBandColour);
  // A disabled bar draws its range and markers at half opacity; opacity is reset to 1.0 at the
  // end.
  if (!trcPosition->isEnabled()) canvas.setOpacity(0.5);
  // The range rectangle runs from 10 pixels past the start marker to just past the end marker.
  // When the markers are close, for example StartX 100 and EndX 105, the left edge 110 lies past
  // the right edge 106, the rectangle is invalid, and no range is drawn.
  const QRect range(QPoint(Marks_.StartX + 10, y + 2), QPoint(Marks_.EndX + 1, y + 5));
  if (range.isValid()) canvas.fillRect(range, kRangeColour);
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  // Each marker is drawn only inside the bar. The start marker is drawn last, so it lies on top
  // when the two overlap.
  if (Marks_.EndX <= Bar_.Usable) canvas.drawPixmap(QPoint(Marks_.EndX, 0), imglistPosRight);
  if (Marks_.StartX >= 0) canvas.drawPixmap(QPoint(Marks_.StartX, 0), imglistPosLeft);
  canvas.setOpacity(1.0);
}

// Selects the whole source but writes nothing to the list; only OK stores it.
void TfrmTrim::btnDefaultClick() {
  Marks_ = WholeSourceMarks(DurationSeconds_, Bar_.Usable);
  edtStart->setText("00:00:00");
  // The length text is made from the exact duration, not from the rounded seconds.
  edtTrimLength->setText(QString::fromStdString(DurationToClock(ExactDuration_)));
  trcPosition->update();
}

void TfrmTrim::btnOkClick() {
  // TrimOk turns the marks into the entry's values, and the trimmed length comes with them only
  // when it is set.
  const TTrimResult result = TrimOk(Marks_.Start, Marks_.End, DurationSeconds_);
  // When the row has no entry, nothing is stored, but the dialog still closes as accepted.
  if (auto entry = Files_.CopyEntry(Row_)) {
    entry->TrimStart = result.TrimStart;
    entry->TrimLength = result.TrimLength;
    Files_.SetEntry(Row_, std::move(*entry));
    if (result.TrimmedSeconds) Files_.SetTrimmedLength(Row_, *result.TrimmedSeconds);
  }
  accept();
}

void TfrmTrim::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x18, 0x34, 0x5B));
  QLinearGradient title(0, 0, 0, kTitleBarHeight);
  title.setColorAt(0, QColor(0x2C, 0x52, 0x86));
  title.setColorAt(1, QColor(0x1D, 0x3C, 0x68));
  p.fillRect(QRect(0, 0, width(), kTitleBarHeight), title);
  // The player's area and the frame of its picture.
  p.setPen(QColor(0x3A, 0x62, 0x9A));
  p.setBrush(QColor(0x14, 0x2C, 0x4E));
  p.drawRoundedRect(QRect(14, 39, width() - 28, 499), 4, 4);
  p.setBrush(Qt::NoBrush);
  // The frame surrounds the player's picture rectangle (28, 46, 845 × 387) by one pixel, so its
  // lines at x 27 and x 873 lie just outside the picture.
  p.drawRect(QRect(27, 45, 846, 388));
  p.setPen(QColor(0x0C, 0x1E, 0x38));
  // The window has no frame, so this border is its only outline.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmTrim::mousePressEvent(QMouseEvent* event) {
  // A press in the top 33 pixels tries to drag the window. When no drag starts, or the press is
  // lower down, the press gets the usual handling.
  if (event->position().y() < kTitleBarHeight && StartWindowDrag(*this, event)) return;
  QDialog::mousePressEvent(event);
}

}  // namespace quenza
