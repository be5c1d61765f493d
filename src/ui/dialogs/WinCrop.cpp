/*
 * Builds the crop dialog in a fixed order and, on its first non-spontaneous show, defers Opening.
 * Opening loads the entry's values into the controls, opens the source, then either places the
 * crop rectangle over the fitted picture or switches to a no-video or failure state; Ready is
 * emitted in every case. While frames are taken, the player's hook puts each frame into Frames_ on
 * the video thread, and Timer1Timer paints the newest one into both boxes. The rectangle's drag
 * handlers and the margin boxes both edit Crop_; Updating_ stops each from echoing the other. OK
 * writes an edited copy of the entry back to the model.
 */
#include "ui/dialogs/WinCrop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/BitmapImage.h"
#include "app/FileListModel.h"
#include "app/GlobalUnit.h"
#include "app/ProgressTexts.h"
#include "ui/WindowHelpers.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/widgets/RectTracker.h"
#include "ui/widgets/Tracker2.h"

namespace quenza {

namespace {

// Used both to paint the home-made title bar and to decide which presses start a window drag.
constexpr int kTitleBarHeight = 33;
const QColor kTitleBarColour(0x18, 0x34, 0x5B);
// Top-left corners of the two boxes in dialog coordinates; the preview's corner also offsets the
// crop rectangle in PlaceCrop.
const QPoint kPreviewAt(12, 42);
const QPoint kOutputAt(442, 42);
// Every effect's range and no-change value, as its bar and box show them.
struct TEffectRow {
  const char* Caption;
  const char* Bar;
  const char* Box;
  int Min, Max;
};
// The order matches the bars and boxes arrays in BuildEffectPage: row i goes to bars[i] and
// boxes[i].
const TEffectRow kEffectRows[] = {
    {"Brightness:", "trcBrightness", "spedtBrightness", 0, 512},
    {"Contrast:", "trcContrast", "spedtContrast", -100, 100},
    {"Saturation:", "trcSaturation", "spedtSaturation", 0, 512},
    {"Exposure:", "trcExposure", "spedtExposure", -255, 512},
};

// A right-aligned label; a caption without a name keeps Qt's empty object name.
QLabel* Caption(QWidget* parent, const QString& text, const QRect& rect, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  if (name) label->setObjectName(name);
  label->setGeometry(rect);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QSpinBox* SpinBox(QWidget* parent, const char* name, int min, int max, const QRect& rect) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  box->setRange(min, max);
  box->setGeometry(rect);
  return box;
}

// An effect's track bar: steps of 1, pages of 2, a plain track and a small thumb.
TTrackBar2* EffectBar(QWidget* parent, const char* name, int min, int max, const QRect& rect) {
  auto* bar = new TTrackBar2(parent);
  bar->setObjectName(name);
  bar->setGeometry(rect);
  bar->SetMin(min);
  bar->SetMax(max);
  bar->SetSmallChange(1);
  bar->SetLargeChange(2);
  bar->SetTickStyle(tiUserDrawn);  // no ticks
  bar->SetTrackSize(6);
  bar->SetThumbStyle(tsRaisedRectangle);
  bar->SetThumbSize(20);
  bar->SetTrackColor(QColor(0xD6, 0xE2, 0xF2));
  bar->SetThumbColor(QColor(0x76, 0x98, 0xCA));
  return bar;
}

}  // namespace

// If the row cannot be copied, HasEntry_ stays false: Opening then shows a failure and OK rejects.
TfrmCrop::TfrmCrop(TFileListModel& files, int row, TSettingsStore& settings, QWidget* parent)
    : QDialog(parent), Files_(files), Row_(row), Settings_(settings) {
  setObjectName("frmCrop");
  setWindowTitle("Crop");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kWidth, kHeight);
  if (auto entry = Files_.CopyEntry(Row_)) {
    Entry_ = std::move(*entry);
    HasEntry_ = true;
  }

  // BuildPages must run before BuildHiddenControls, which places its controls on tabEffect.
  BuildTitleBar();
  BuildBoxes();
  BuildPlayer();
  BuildPages();
  BuildButtons();
  BuildHiddenControls();

  Timer1 = new QTimer(this);
  Timer1->setInterval(kRefreshMs);
  connect(Timer1, &QTimer::timeout, this, &TfrmCrop::Timer1Timer);
  // The dialog is centred only when it has a parent; otherwise Qt's default placement is kept.
  if (parent) CenterOnScreen(*this, size());
}

TfrmCrop::~TfrmCrop() {
  // Set first, so handlers that may still fire during shutdown (PlayRequested, UpdateFrameIntake)
  // do nothing and keep intake off.
  Closing_ = true;
  TakeFrames_ = false;
  // The hook reaches into this dialog: the playback ends before the handler goes.
  Player_->Shutdown();
  TFFPlayer& player = Player_->Player();
  player.Close(true);
  player.SetHook(false);
  // The handler is cleared only after the hook has been turned off.
  player.OnHook = nullptr;
}

void TfrmCrop::BuildTitleBar() {
  btnClose = new QToolButton(this);
  btnClose->setObjectName("btnClose");
  btnClose->setGeometry(kWidth - 32, 5, 24, 24);
  btnClose->setIcon(QIcon(":/pictures/title_close.svg"));
  btnClose->setAutoRaise(true);
  btnClose->setFocusPolicy(Qt::NoFocus);
  btnClose->setToolTip("Close");
  // As the window system's close: nothing is written.
  connect(btnClose, &QToolButton::clicked, this, [this] { close(); });
}

void TfrmCrop::BuildBoxes() {
  imgPreview = new TPictureBox(this);
  imgPreview->setObjectName("imgPreview");
  imgPreview->setGeometry(QRect(kPreviewAt, QSize(kBoxWidth, kBoxHeight)));
  imgOutput = new TPictureBox(this);
  imgOutput->setObjectName("imgOutput");
  imgOutput->setGeometry(QRect(kOutputAt, QSize(kBoxWidth, kBoxHeight)));
  for (TPictureBox* box : {imgPreview, imgOutput}) {
    QImage canvas(kBoxWidth, kBoxHeight, QImage::Format_RGB32);
    canvas.fill(BoxColour());
    box->SetPicture(canvas);
  }
  imgPreview->setToolTip("The source: drag the rectangle or its handles to crop");
  imgOutput->setToolTip("The output: cropped, with the effects");

  RectTracker = new TRectTracker(this);
  RectTracker->setObjectName("RectTracker");
  RectTracker->hide();
  connect(RectTracker, &TRectTracker::OnMouseDown, this,
          [this](TRectTracker*, QMouseEvent* e) { RectTrackerMouseDown(e); });
  connect(RectTracker, &TRectTracker::OnMouseMove, this,
          [this](TRectTracker*, QMouseEvent*) { RectTrackerMouseMove(); });
  connect(RectTracker, &TRectTracker::OnMouseUp, this,
          [this](TRectTracker*, QMouseEvent* e) { RectTrackerMouseUp(e); });
}

void TfrmCrop::BuildPlayer() {
  // The player bar under the boxes; the player's own picture is a hidden 65 x 65 panel.
  const QPoint origin(12, 350);
  // Converts dialog coordinates into panel coordinates: at(12, 352, 39, 25) gives the play button
  // (0, 2) inside the panel.
  auto at = [&origin](int x, int y, int w, int h) { return QRect(QPoint(x, y) - origin, QSize(w, h)); };
  TPlayerPanelLayout layout;
  layout.Picture = at(12, 350, 65, 65);
  layout.PictureHidden = true;
  layout.PlayButton = at(12, 352, 39, 25);
  layout.PauseButton = at(51, 352, 39, 25);
  layout.StopButton = at(90, 352, 39, 25);
  layout.PositionBar = at(140, 355, 380, 20);
  layout.TimeLabel = at(526, 357, 54, 16);
  layout.LengthLabel = at(584, 357, 54, 16);
  layout.MuteButton = at(738, 352, 39, 25);
  layout.VolumeBar = at(777, 355, 83, 20);
  layout.PauseName = "imgbtnpause";
  Player_ = new TPlayerPanel(Settings_, layout, this);
  Player_->setObjectName("pnlPlayer");
  // The panel spans 874 - 12 - 2 = 860 px by 30 px.
  Player_->setGeometry(QRect(origin, QSize(kWidth - origin.x() - 2, 30)));
  // The volume and mute of the settings file, before the player opens and takes them.
  Player_->ReadSoundSettings();

  TFFPlayer& player = Player_->Player();
  // Runs on the video thread; null bitmaps are skipped, and frames are copied only while
  // TakeFrames_ is set.
  player.OnHook = [this](TCustomPlayer*, TBitmap* bitmap, int64_t) {
    if (bitmap && TakeFrames_.load()) Frames_.Put(*bitmap);
  };
  player.SetHook(true);
  // Every play, pause or stop change recomputes whether frames are taken.
  connect(Player_, &TPlayerPanel::StateChanged, this, &TfrmCrop::UpdateFrameIntake);
  // Records the stream count and the first video stream's size; both sizes become 0 when there is
  // no video stream or its info cannot be read, and Opening treats that as no video.
  connect(Player_, &TPlayerPanel::Opened, this, [this](int64_t, int, int) {
    TAVProbe& probe = Player_->Player().Probe();
    OpenedVideoStreams_ = probe.VideoStreamCount();
    TVideoStreamInfo info;
    if (OpenedVideoStreams_ > 0 && probe.GetVideoStreamInfo(probe.FirstVideoStream(), info)) {
      OpenedWidth_ = info.Width;
      OpenedHeight_ = info.Height;
    } else {
      OpenedWidth_ = OpenedHeight_ = 0;
    }
  });
  // Play while stopped opens the source again.
  connect(Player_, &TPlayerPanel::PlayRequested, this, [this] {
    // Ignored while closing, and in the Opening and Failed states.
    if (!Closing_ && (SourceState_ == TSourceState::Playable || SourceState_ == TSourceState::NoVideo)) OpenSource();
  });
}

void TfrmCrop::BuildPages() {
  pageEdit = new QTabWidget(this);
  pageEdit->setObjectName("pageEdit");
  pageEdit->setGeometry(12, 388, kWidth - 24, 150);
  tabCrop = new QWidget;
  tabCrop->setObjectName("tabCrop");
  tabEffect = new QWidget;
  tabEffect->setObjectName("tabEffect");
  pageEdit->addTab(tabCrop, "Crop");
  pageEdit->addTab(tabEffect, "Effect");
  BuildCropPage(tabCrop);
  BuildEffectPage(tabEffect);
  // The crop is set with the rectangle; its page only shows the margins.
  pageEdit->setTabEnabled(0, false);
  tabCrop->setEnabled(false);
  // The Effect page is the one shown, because the Crop tab is disabled.
  pageEdit->setCurrentWidget(tabEffect);
}

void TfrmCrop::BuildEffectPage(QWidget* page) {
  TTrackBar2** bars[] = {&trcBrightness, &trcContrast, &trcSaturation, &trcExposure};
  QSpinBox** boxes[] = {&spedtBrightness, &spedtContrast, &spedtSaturation, &spedtExposure};
  for (int i = 0; i < 4; ++i) {
    const TEffectRow& row = kEffectRows[i];
    // Rows 27 px apart: y = 8, 35, 62 and 89.
    const int y = 8 + i * 27;
    Caption(page, row.Caption, QRect(8, y, 80, 22));
    TTrackBar2* bar = EffectBar(page, row.Bar, row.Min, row.Max, QRect(94, y - 1, 520, 24));
    QSpinBox* box = SpinBox(page, row.Box, row.Min, row.Max, QRect(622, y, 66, 22));
    *bars[i] = bar;
    *boxes[i] = box;
    // Each mirrors the other; the preview takes the values on its next refresh.
    connect(bar, &TTrackBar2::OnChange, box, [box](TTrackBar2* sender) { box->setValue(sender->PositionL()); });
    connect(box, &QSpinBox::valueChanged, bar, [bar](int value) { bar->SetPositionL(value); });
  }
  // The design's positions; the entry's values replace them when the dialog opens.
  SetEffects({256, 0, 256, 0});
  btnEffectReset = MakeButton(page, "btnEffectReset", "Reset", QRect(712, 89, 100, 26));
  btnEffectReset->setToolTip("No effect: brightness 255, contrast 0, saturation 255, exposure 0");
  connect(btnEffectReset, &QPushButton::clicked, this, &TfrmCrop::btnEffectResetClick);
}

void TfrmCrop::BuildCropPage(QWidget* page) {
  struct TBox {
    QSpinBox** Box;
    const char* Name;
    const char* Caption;
    TCropSide Side;
    QRect Rect;
  };
  const TBox boxes[] = {
      {&spedUp, "spedUp", "Up:", TCropSide::Up, QRect(250, 10, 70, 22)},
      {&spedLeft, "spedLeft", "Left:", TCropSide::Left, QRect(130, 44, 70, 22)},
      {&spedRight, "spedRight", "Right:", TCropSide::Right, QRect(370, 44, 70, 22)},
      {&spedDown, "spedDown", "Down:", TCropSide::Down, QRect(250, 78, 70, 22)},
  };
  for (const TBox& b : boxes) {
    // Each caption sits 54 px left of its box, 50 px wide: the Up box at x 250 gets a caption from
    // 196 to 246.
    Caption(page, b.Caption, QRect(b.Rect.x() - 54, b.Rect.y(), 50, 22));
    // A margin can be 0 to 9999 in the box; Crop_ sets the actual limit when the value changes.
    QSpinBox* box = SpinBox(page, b.Name, 0, 9999, b.Rect);
    // Only the arrows change a margin.
    if (auto* text = box->findChild<QLineEdit*>()) text->setReadOnly(true);
    *b.Box = box;
    const TCropSide side = b.Side;
    // The box itself is passed so that the handler can write back the value Crop_ allows.
    connect(box, &QSpinBox::valueChanged, this, [this, side, box](int value) { MarginBoxChanged(side, box, value); });
  }
  btnCropReset = MakeButton(page, "btnCropReset", "Reset", QRect(712, 89, 100, 26));
  connect(btnCropReset, &QPushButton::clicked, this, &TfrmCrop::btnCropResetClick);
}

void TfrmCrop::BuildButtons() {
  lblZoom = Caption(this, "Zoom:", QRect(12, 551, 44, 24), "lblZoom");
  cmbZoom = new QComboBox(this);
  cmbZoom->setObjectName("cmbZoom");
  cmbZoom->setGeometry(60, 551, 130, 24);
  cmbZoom->addItems({"Full screen", "Letterbox"});
  cmbZoom->setToolTip("How the cropped picture fills the output frame");
  // A zoom the user picks stays with the file when the profile's zoom differs.
  connect(cmbZoom, &QComboBox::activated, this, [this] { ZoomPicked_ = true; });

  btnDefault = MakeButton(this, "btnDefault", "&Default", QRect(560, 550, 96, 27));
  btnDefault->setToolTip("The whole picture: no crop");
  btnOk = MakeButton(this, "btnOk", "Ok", QRect(666, 550, 96, 27));
  btnCancel = MakeButton(this, "btnCancel", "Cancel", QRect(772, 550, 90, 27));
  // Default does the same as the crop page's Reset: the rectangle covers the whole picture again.
  connect(btnDefault, &QPushButton::clicked, this, &TfrmCrop::btnCropResetClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmCrop::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmCrop::BuildHiddenControls() {
  auto* lblAutoadjust = Caption(tabEffect, "Auto adjust:", QRect(8, 116, 80, 22), "lblAutoadjust");
  trcAutoadjust = EffectBar(tabEffect, "trcAutoadjust", 0, 10, QRect(94, 116, 200, 24));
  spedtAutoadjust = SpinBox(tabEffect, "spedtAutoadjust", 0, 10, QRect(300, 116, 60, 22));
  rbAudioadjust = new QRadioButton("Audio adjust", tabEffect);
  rbAudioadjust->setObjectName("rbAudioadjust");
  chkProcessText = new QCheckBox("Process  Added Text", tabEffect);
  chkProcessText->setObjectName("chkProcessText");
  chkProcessImage = new QCheckBox("Process  Added Image", tabEffect);
  chkProcessImage->setObjectName("chkProcessImage");
  lbl2 = new QLabel("Source File:", this);
  lbl2->setObjectName("lbl2");
  lblSourceName = new QLabel(this);
  lblSourceName->setObjectName("lblSourceName");
  lblSourceName->setFixedWidth(290);
  // These controls are created but hidden; only the two check boxes' values reach the entry, on
  // OK.
  for (QWidget* w : std::initializer_list<QWidget*>{lblAutoadjust, trcAutoadjust, spedtAutoadjust, rbAudioadjust,
                                                    chkProcessText, chkProcessImage, lbl2, lblSourceName})
    w->hide();
}

void TfrmCrop::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs once: later shows and shows sent by the window system, such as a restore, do not reopen
  // the source.
  if (Opened_ || event->spontaneous()) return;
  Opened_ = true;
  Timer1->start();
  // Opening waits for the player while serving events: it runs once the window shows.
  QTimer::singleShot(0, this, &TfrmCrop::Opening);
}

void TfrmCrop::Opening() {
  // The dialog may have closed before the queued call ran.
  if (Closing_) return;
  if (!HasEntry_) {
    ShowFailure("The file list has no such row.");
    SourceState_ = TSourceState::Failed;
    emit Ready();
    return;
  }
  // Zoom: "full" and "lbox" are the box's items; the profile's other modes show none.
  cmbZoom->setCurrentIndex(Entry_.ZoomMode == "full" ? 0 : Entry_.ZoomMode == "lbox" ? 1 : -1);
  SetEffects(Entry_.EffectValues());
  chkProcessText->setChecked(Entry_.ProcessAddedText);
  chkProcessImage->setChecked(Entry_.ProcessAddedImage);
  const std::string& source = Entry_.SourceFile;
  const std::string shortName = ShortenSourcePath(source);
  // A shortened path gets two trailing spaces; an unchanged one is shown as it is.
  lblSourceName->setText(QString::fromStdString(shortName == source ? source : shortName + "  "));

  const bool opened = OpenSource();
  // OpenSource serves events while it waits, so the dialog may have closed meanwhile; then nothing
  // more is touched.
  if (Closing_) return;
  if (!opened) {
    ShowFailure("This file cannot be played:\n" + Player_->Player().LastError());
    // Nothing to play: the player's buttons stay off.
    Player_->Shutdown();
    SourceState_ = TSourceState::Failed;
    emit Ready();
    return;
  }
  // No video stream or a zero size means there is no picture to crop.
  if (OpenedVideoStreams_ < 1 || OpenedWidth_ <= 0 || OpenedHeight_ <= 0)
    ShowNoVideo();
  else
    PlaceCrop(OpenedWidth_, OpenedHeight_);
  emit Ready();
}

bool TfrmCrop::OpenSource() {
  TFFPlayer& player = Player_->Player();
  // The player's libraries are loaded on first use; if that fails, nothing is opened.
  if (!player.LibrariesLoaded() && !player.LoadLibraries("")) return false;
  // Frames are taken from the start: a source whose only picture comes while it opens
  // still shows it.
  TakeFrames_ = true;
  const bool opened = Player_->Open(Entry_.SourceFile);
  // Once open, intake narrows to busy or playing, as UpdateFrameIntake decides.
  UpdateFrameIntake();
  return opened;
}

void TfrmCrop::UpdateFrameIntake() {
  // Stopped and not busy gives false; paused and not busy gives false; playing gives true unless
  // closing.
  TakeFrames_ = !Closing_ && (Player_->Busy() || (!Player_->Stopped() && !Player_->Paused()));
}

void TfrmCrop::PlaceCrop(int videoWidth, int videoHeight) {
  // The picture's place comes from the stream's size, so it is known before the first
  // picture arrives; the picture follows with the first frame.
  const TFittedRect fitted = FitRect(videoWidth, videoHeight, {0, 0, kBoxWidth, kBoxHeight});
  // The fitted rectangle moves into dialog coordinates and shrinks by 1 px on each side: if
  // FitRect gave {0, 33, 420, 236}, the picture would be (13, 76) with size 418 x 234.
  const QRect picture(kPreviewAt.x() + fitted.X + 1, kPreviewAt.y() + fitted.Y + 1, fitted.Width - 2,
                      fitted.Height - 2);
  const TBitmap* first = Player_->Player().CurrentBitmap();
  // The player's current bitmap is drawn only if it has the stream's size, so a frame of another
  // size is not put into the box.
  if (first && first->Width() == videoWidth && first->Height() == videoHeight) {
    DrawFitted(imgPreview->Canvas(), BitmapAsImage(*first));
    imgPreview->Changed();
  }
  if (picture.width() < TRectTrackerModel::kMinSize || picture.height() < TRectTrackerModel::kMinSize) {
    // A picture too thin for the rectangle: it is shown, but not cropped.
    ShowNoVideo();
    // ShowNoVideo turned the bars off; they come back on here, so effects stay editable and the
    // state is Playable rather than NoVideo.
    for (TTrackBar2* bar : {trcBrightness, trcContrast, trcSaturation, trcExposure}) bar->setEnabled(true);
    SourceState_ = TSourceState::Playable;
    return;
  }
  Crop_.SetPicture(picture, {videoWidth, videoHeight});
  const QRect rect =
      Crop_.SetMargins({Entry_.CropUpPreview, Entry_.CropDownPreview, Entry_.CropLeftPreview, Entry_.CropRightPreview});
  RectTracker->SetBounds(rect);
  RectTracker->show();
  RectTracker->raise();
  for (QSpinBox* box : {spedUp, spedDown, spedLeft, spedRight}) box->setEnabled(true);
  ShowMargins();
  SourceState_ = TSourceState::Playable;
  // Makes the next tick paint even without a new frame.
  Repaint_ = true;
}

void TfrmCrop::ShowNoVideo() {
  RectTracker->hide();
  RectTracker->setEnabled(false);
  // An empty picture rectangle makes MarginBoxChanged and btnCropResetClick return early.
  Crop_.SetPicture({}, {});
  ShowMargins();
  for (QSpinBox* box : {spedUp, spedDown, spedLeft, spedRight}) box->setEnabled(false);
  for (TTrackBar2* bar : {trcBrightness, trcContrast, trcSaturation, trcExposure}) bar->setEnabled(false);
  SourceState_ = TSourceState::NoVideo;
}

void TfrmCrop::ShowFailure(const std::string& error) {
  // The error is drawn on the preview canvas inset by 16 px; the tooltip keeps the full text.
  QImage& canvas = imgPreview->Canvas();
  canvas.fill(BoxColour());
  QPainter p(&canvas);
  p.setPen(QColor(0x15, 0x24, 0x3A));
  p.drawText(canvas.rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
             QString::fromStdString(error));
  p.end();
  imgPreview->Changed();
  imgPreview->setToolTip(QString::fromStdString(error));
}

void TfrmCrop::ShowMargins() {
  const TCropMargins& m = Crop_.Margins();
  // Updating_ makes MarginBoxChanged ignore the valueChanged signals these setValue calls send.
  Updating_ = true;
  spedUp->setValue(m.Up);
  spedDown->setValue(m.Down);
  spedLeft->setValue(m.Left);
  spedRight->setValue(m.Right);
  Updating_ = false;
}

void TfrmCrop::SetEffects(const TPictureEffectValues& values) {
  trcBrightness->SetPositionL(values.Brightness);
  trcContrast->SetPositionL(values.Contrast);
  trcSaturation->SetPositionL(values.Saturation);
  trcExposure->SetPositionL(values.Exposure);
}

TPictureEffectValues TfrmCrop::Effects() const {
  return {trcBrightness->PositionL(), trcContrast->PositionL(), trcSaturation->PositionL(), trcExposure->PositionL()};
}

void TfrmCrop::RectTrackerMouseDown(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  RectTracker->update();
  // The flag is true when the whole rectangle is moved rather than one of its handles.
  Crop_.BeginDrag(RectTracker->Bounds(), RectTracker->ActiveZone() == tzMove);
}

void TfrmCrop::RectTrackerMouseMove() {
  if (!Crop_.Dragging()) return;
  // The tracker has moved or resized itself already; it is put back inside the picture.
  Updating_ = true;
  RectTracker->SetBounds(Crop_.Dragged(RectTracker->Bounds()));
  Updating_ = false;
  ShowMargins();
}

void TfrmCrop::RectTrackerMouseUp(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !Crop_.Dragging()) return;
  // Crop_ takes the final bounds; ShowMargins already ran on the last move.
  Crop_.EndDrag(RectTracker->Bounds());
}

void TfrmCrop::MarginBoxChanged(TCropSide side, QSpinBox* box, int value) {
  // A box change is ignored while the code itself sets the boxes, or when there is no picture.
  if (Updating_ || Crop_.PictureRect().isEmpty()) return;
  // Crop_ returns the value it allows and the rectangle that value gives; both are written back
  // under Updating_ so this handler does not run again for them.
  const TCropEditor::TMarginChange change = Crop_.MarginChanged(side, value, RectTracker->Bounds());
  Updating_ = true;
  box->setValue(change.Value);
  RectTracker->SetBounds(change.Rect);
  Updating_ = false;
}

void TfrmCrop::btnCropResetClick() {
  if (Crop_.PictureRect().isEmpty()) return;
  RectTracker->SetBounds(Crop_.Reset());
  ShowMargins();
}

void TfrmCrop::btnEffectResetClick() {
  // Default-constructed effect values; the two hidden check boxes are cleared too.
  SetEffects({});
  chkProcessText->setChecked(false);
  chkProcessImage->setChecked(false);
}

void TfrmCrop::btnOkClick() {
  if (!HasEntry_) {
    reject();
    return;
  }
  // The dialog edits a copy, so a failure part way leaves the model's entry untouched.
  TlvFilesRecord entry = Entry_;
  if (SourceState_ == TSourceState::Playable || SourceState_ == TSourceState::NoVideo) {
    // Margins as shown and the crop they give; a source without video crops nothing.
    const TCropMargins& m = Crop_.Margins();
    const TCropBands crop = Crop_.Crop();
    entry.CropUpPreview = m.Up;
    entry.CropLeftPreview = m.Left;
    entry.CropDownPreview = m.Down;
    entry.CropRightPreview = m.Right;
    entry.CropTop = crop.Top;
    entry.CropBottom = crop.Bottom;
    entry.CropLeft = crop.Left;
    entry.CropRight = crop.Right;
  }
  // A source that did not open keeps the crop it had: nothing was shown to change it.
  if (ZoomPicked_ && cmbZoom->currentIndex() >= 0) {
    // Written only when the user picked an item and one is selected; a profile mode that showed as
    // no item is kept.
    entry.ZoomMode = cmbZoom->currentIndex() == 0 ? "full" : "lbox";
    entry.ZoomModeChosen = true;
  }
  const TPictureEffectValues effects = Effects();
  entry.Brightness = effects.Brightness;
  entry.Contrast = effects.Contrast;
  entry.Saturation = effects.Saturation;
  entry.Exposure = effects.Exposure;
  entry.ProcessAddedText = chkProcessText->isChecked();
  entry.ProcessAddedImage = chkProcessImage->isChecked();
  // The model gets the entry before accept ends Execute.
  Files_.SetEntry(Row_, std::move(entry));
  accept();
}

void TfrmCrop::done(int result) {
  // A second call, for example a close after OK, does nothing; the player is shut down before
  // QDialog closes the window.
  if (Closing_) return;
  Closing_ = true;
  Timer1->stop();
  TakeFrames_ = false;
  Player_->Shutdown();
  QDialog::done(result);
}

void TfrmCrop::Timer1Timer() {
  // Take reports whether a new frame came since the last tick; Latest stays the last one taken.
  const bool fresh = Frames_.Take();
  const TBitmap* frame = Frames_.Latest();
  if (!frame) return;
  const TCropBands crop = Crop_.Crop();
  const TPictureEffectValues effects = Effects();
  // A paused or ended picture is painted again only when the crop or an effect changed.
  if (!fresh && !Repaint_ && crop == PaintedCrop_ && effects == PaintedEffects_) return;
  Preview_.Paint(*frame, crop, effects, imgPreview->Canvas(), imgOutput->Canvas(), BoxColour());
  imgPreview->Changed();
  imgOutput->Changed();
  // Remembered, so a paused picture is not painted again until the crop or an effect changes.
  PaintedCrop_ = crop;
  PaintedEffects_ = effects;
  Repaint_ = false;
}

void TfrmCrop::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  // The window has no frame, so the dialog paints its own title bar, icon and title.
  p.fillRect(0, 0, width(), kTitleBarHeight, kTitleBarColour);
  p.drawPixmap(12, 7, QIcon(":/pictures/app_icon.svg").pixmap(20, 20));
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(14);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(40, 0, 300, kTitleBarHeight), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
}

void TfrmCrop::mousePressEvent(QMouseEvent* event) {
  // A press in the title bar starts a window drag when StartWindowDrag accepts it; otherwise
  // QDialog handles it.
  if (event->position().y() < kTitleBarHeight && StartWindowDrag(*this, event)) return;
  QDialog::mousePressEvent(event);
}

}  // namespace quenza
