// The watermark dialog: its controls, opening the source, the player's frames, OK and
// closing.

#include "ui/dialogs/WinWaterMark.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "app/ColourList.h"
#include "app/FileListModel.h"
#include "app/GlobalUnit.h"
#include "app/MessageService.h"
#include "app/WatermarkPicture.h"
#include "ui/QtServices.h"
#include "ui/WindowHelpers.h"
#include "ui/widgets/ColourBox.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/widgets/Tracker2.h"
#include "ui/widgets/WatermarkItems.h"
#include "ui/widgets/WatermarkListBox.h"
#include "ui/widgets/WatermarkStage.h"

namespace quenza {
namespace {

// Fixed x offsets of the three columns. Every control is placed with setGeometry against these,
// and the dialog itself is fixed at kWidth × kHeight.
constexpr int kLeft = 12;          // the list's column
constexpr int kMiddle = 257;       // the text's column
constexpr int kRight = 469;        // the view's column
// Top row shared by the list, the first text caption and the stage.
constexpr int kTop = 34;
// SetDefaults fills the size list with one item per size from 7 to 70, so item 19 holds 7 + 19 =
// 26.
constexpr int kDefaultFontSizeItem = 19;  // "26" of "7" .. "70"
// Starting value of the transparency slider, whose range BuildPlacing sets to 0..255.
constexpr int kDefaultOpacity = 125;

// Returns the label so a caller that must change it later (lblPeriod) can keep it. Other callers
// drop the pointer; the Qt parent owns the label.
QLabel* Caption(QWidget* parent, const QString& text, const QRect& rect) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(rect);
  return label;
}

// NoFocus keeps these display-only boxes out of the tab order. Their text is written by the
// dialog's handlers, never typed.
QLineEdit* ReadOnlyBox(QWidget* parent, const char* name, const QRect& rect) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  box->setFocusPolicy(Qt::NoFocus);
  box->setGeometry(rect);
  return box;
}

// 0..100 is only a starting range. ProbeSource and PlayerOpened re-range the placing sliders to
// the frame size, and BuildPlacing gives the transparency slider 0..255.
QSlider* Slider(QWidget* parent, const char* name, const QRect& rect) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(name);
  slider->setGeometry(rect);
  slider->setRange(0, 100);
  return slider;
}

// Auto-repeat lets a held arrow step again and again. The icon takes the button's whole rectangle
// (18×11 here).
QToolButton* Arrow(QWidget* parent, const char* name, bool up, const QString& hint, const QRect& rect) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(QIcon(up ? ":/pictures/spin_up.svg" : ":/pictures/spin_down.svg"));
  b->setIconSize(rect.size());
  b->setToolTip(hint);
  b->setGeometry(rect);
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoRepeat(true);
  return b;
}

}  // namespace

// The build order matters: the stage must exist before BuildList connects to its signals, and
// SetDefaults fills controls made by BuildText and BuildPlacing.
TfrmWaterMark::TfrmWaterMark(TFileListModel& files, int row, TSettingsStore& settings,
                             const TWatermarkDialogServices& services, QWidget* parent)
    : QDialog(parent), Files_(files), Row_(row), Settings_(settings), Services_(services) {
  setObjectName("frmWaterMark");
  setWindowTitle("Water Mark");
  setFixedSize(kWidth, kHeight);
  lblTitle = new QLabel("Watermark", this);
  lblTitle->setObjectName("lblTitle");
  lblTitle->setGeometry(kLeft, 8, 300, 20);
  QFont bold = lblTitle->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 1);
  lblTitle->setFont(bold);

  // Created before BuildList, which connects Pressed, LayerDragged and PointerMoved from this
  // stage.
  ImgView = new TWatermarkStage(this);
  ImgView->setGeometry(kRight, kTop, 592, 427);
  BuildList();
  BuildPlacing();
  BuildText();
  BuildPlayer();
  BuildButtons();
  SetDefaults();
  // The dialog edits its own copy and writes back only on OK, through a fresh CopyEntry. A missing
  // row leaves Entry_ default, and ProbeSource reports its empty SourceFile as no such row.
  if (const TlvFilesRecord* entry = Files_.Entry(Row_)) Entry_ = *entry;
  UpdateEnabling();
}

// The hook captures this, so the player stops before members go. PlayerDown_ makes this a no-op
// when done() already shut it down.
TfrmWaterMark::~TfrmWaterMark() { ShutDownPlayer(); }

TFFPlayer& TfrmWaterMark::Player() { return Panel_->Player(); }

void TfrmWaterMark::BuildList() {
  lsbox = new TWatermarkListBox(this);
  lsbox->setGeometry(kLeft, kTop, 233, 124);
  btnAddText = MakeButton(this, "btnAddText", "Add Text", QRect(kLeft, 164, 78, 24));
  btnAddImage = MakeButton(this, "btnAddImage", "Add Image", QRect(kLeft + 82, 164, 82, 24));
  btnDelete = MakeButton(this, "btnDelete", "Delete", QRect(kLeft + 168, 164, 65, 24));
  btnUp = MakeButton(this, "btnUp", "Up", QRect(kLeft, 192, 60, 24));
  btnDown = MakeButton(this, "btnDown", "Down", QRect(kLeft + 64, 192, 60, 24));
  connect(btnAddText, &QPushButton::clicked, this, &TfrmWaterMark::btnAddTextClick);
  connect(btnAddImage, &QPushButton::clicked, this, &TfrmWaterMark::btnAddImageClick);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmWaterMark::btnDeleteClick);
  // The step is the direction in the list: -1 moves the current line up, +1 down.
  connect(btnUp, &QPushButton::clicked, this, [this] { MoveCurrentLine(-1); });
  connect(btnDown, &QPushButton::clicked, this, [this] { MoveCurrentLine(+1); });
  connect(lsbox, &TWatermarkListBox::LineClicked, this, &TfrmWaterMark::LineClicked);
  connect(lsbox, &TWatermarkListBox::LineDoubleClicked, this, &TfrmWaterMark::LineDoubleClicked);
  connect(lsbox, &TWatermarkListBox::TextEdited, this, &TfrmWaterMark::LineTextEdited);
  connect(ImgView, &TWatermarkStage::Pressed, this, &TfrmWaterMark::StagePressed);
  connect(ImgView, &TWatermarkStage::LayerDragged, this, &TfrmWaterMark::LayerDragged);
  connect(ImgView, &TWatermarkStage::PointerMoved, this, [this] { ShowPlaceInControls(ImgView->Selected()); });
}

void TfrmWaterMark::BuildPlacing() {
  Caption(this, "Horizontal Position:", QRect(kLeft, 226, 233, 16));
  trcTextHoriz = Slider(this, "trcTextHoriz", QRect(kLeft, 243, 180, 20));
  edtTextHoriz = ReadOnlyBox(this, "edtTextHoriz", QRect(kLeft + 185, 242, 48, 22));
  Caption(this, "Vertical Position:", QRect(kLeft, 270, 233, 16));
  trcTextVert = Slider(this, "trcTextVert", QRect(kLeft, 287, 180, 20));
  edtTextVert = ReadOnlyBox(this, "edtTextVert", QRect(kLeft + 185, 286, 48, 22));
  Caption(this, "Transparency:", QRect(kLeft, 314, 233, 16));
  trcTextTran = Slider(this, "trcTextTran", QRect(kLeft, 331, 180, 20));
  // Overrides Slider's 0..100 so the value can go straight to a layer's opacity.
  trcTextTran->setRange(0, 255);
  edtTextTran = ReadOnlyBox(this, "edtTextTran", QRect(kLeft + 185, 330, 48, 22));
  connect(trcTextHoriz, &QSlider::valueChanged, this, &TfrmWaterMark::HorizontalChanged);
  connect(trcTextVert, &QSlider::valueChanged, this, &TfrmWaterMark::VerticalChanged);
  connect(trcTextTran, &QSlider::valueChanged, this, &TfrmWaterMark::OpacityChanged);

  lblPeriod = Caption(this, "Set the period of time when a watermark will be show in the video",
                      QRect(kLeft, 358, 233, 34));
  lblPeriod->setObjectName("lblPeriod");
  lblPeriod->setWordWrap(true);
  // Starts with Max 1 and its thumbs at both ends; ProbeSource sets the real maximum once the
  // duration is known. The second thumb gives the lower (start) and upper (end) pair.
  trcRange = new TTrackBar2(this);
  trcRange->setObjectName("trcRange");
  trcRange->setGeometry(kLeft, 394, 233, 26);
  trcRange->SetSecondThumb(true);
  trcRange->SetTickStyle(tiUserDrawn);  // no ticks: a long file would have thousands
  trcRange->SetTrackSize(6);
  trcRange->SetMax(1);
  trcRange->SetPositionL(0);
  trcRange->SetPositionU(1);
  // The sender argument is not needed; RangeChanged reads both thumbs itself.
  connect(trcRange, &TTrackBar2::OnChange, this, [this](TTrackBar2*) { RangeChanged(); });

  Caption(this, "Start time:", QRect(kLeft, 428, 64, 22));
  edtStart = ReadOnlyBox(this, "edtStart", QRect(kLeft + 66, 428, 70, 22));
  btnStartUp1 = Arrow(this, "btnStartUp1", true, "One second later", QRect(kLeft + 138, 428, 18, 11));
  btnStartUpStartDown =
      Arrow(this, "btnStartUpStartDown", false, "One second earlier", QRect(kLeft + 138, 439, 18, 11));
  Caption(this, "End Time:", QRect(kLeft, 456, 64, 22));
  edtEnd = ReadOnlyBox(this, "edtEnd", QRect(kLeft + 66, 456, 70, 22));
  btnStartUpEndUp = Arrow(this, "btnStartUpEndUp", true, "One second later", QRect(kLeft + 138, 456, 18, 11));
  btnStartUpEndDown =
      Arrow(this, "btnStartUpEndDown", false, "One second earlier", QRect(kLeft + 138, 467, 18, 11));
  // StepRange's first argument picks the thumb: false is the start, true the end. The step is in
  // seconds, as the arrows' hints say.
  connect(btnStartUp1, &QToolButton::clicked, this, [this] { StepRange(false, +1); });
  connect(btnStartUpStartDown, &QToolButton::clicked, this, [this] { StepRange(false, -1); });
  connect(btnStartUpEndUp, &QToolButton::clicked, this, [this] { StepRange(true, +1); });
  connect(btnStartUpEndDown, &QToolButton::clicked, this, [this] { StepRange(true, -1); });
}

void TfrmWaterMark::BuildText() {
  Caption(this, "Font Color:", QRect(kMiddle, kTop, 200, 16));
  suiColorBoxcmb = new TColourBox(this);
  suiColorBoxcmb->setObjectName("suiColorBoxcmb");
  suiColorBoxcmb->setGeometry(kMiddle, 52, 200, 24);
  Caption(this, "Font:", QRect(kMiddle, 84, 200, 16));
  suiFontCmb = new QComboBox(this);
  suiFontCmb->setObjectName("suiFontCmb");
  suiFontCmb->setGeometry(kMiddle, 102, 200, 24);
  suiFontCmb->setMaxVisibleItems(16);
  Caption(this, "Font Size:", QRect(kMiddle, 134, 200, 16));
  suiFontSizeCmb = new QComboBox(this);
  suiFontSizeCmb->setObjectName("suiFontSizeCmb");
  suiFontSizeCmb->setGeometry(kMiddle, 152, 80, 24);
  suiFontSizeCmb->setEditable(true);
  // Typed sizes from 1 to 1000 are accepted, beyond the list's 70. NoInsert keeps a typed value
  // out of the list.
  suiFontSizeCmb->setValidator(new QIntValidator(1, 1000, suiFontSizeCmb));
  suiFontSizeCmb->setInsertPolicy(QComboBox::NoInsert);
  Caption(this, "Font Style:", QRect(kMiddle, 186, 200, 16));
  suiChkBold = new QCheckBox("Bold", this);
  suiChkBold->setObjectName("suiChkBold");
  suiChkBold->setGeometry(kMiddle, 204, 95, 20);
  suiChkItalic = new QCheckBox("Italic", this);
  suiChkItalic->setObjectName("suiChkItalic");
  suiChkItalic->setGeometry(kMiddle + 100, 204, 95, 20);
  suiChkUnderline = new QCheckBox("Underline", this);
  suiChkUnderline->setObjectName("suiChkUnderline");
  suiChkUnderline->setGeometry(kMiddle, 226, 95, 20);
  suiChkStrikeOut = new QCheckBox("Strikeout", this);
  suiChkStrikeOut->setObjectName("suiChkStrikeOut");
  suiChkStrikeOut->setGeometry(kMiddle + 100, 226, 95, 20);

  grpBackground = new QGroupBox("Font background color", this);
  grpBackground->setObjectName("grpBackground");
  grpBackground->setGeometry(kMiddle, 258, 200, 106);
  rb1 = new QRadioButton("Background color", grpBackground);
  rb1->setObjectName("rb1");
  rb1->setGeometry(10, 22, 180, 20);
  rb2 = new QRadioButton("Transparent", grpBackground);
  rb2->setObjectName("rb2");
  rb2->setGeometry(10, 46, 180, 20);
  suiColorBoxbackground = new TColourBox(grpBackground);
  suiColorBoxbackground->setObjectName("suiColorBoxbackground");
  suiColorBoxbackground->setGeometry(10, 72, 180, 24);

  connect(suiColorBoxcmb, &TColourBox::ColourChosen, this, &TfrmWaterMark::TextColourChosen);
  connect(suiColorBoxbackground, &TColourBox::ColourChosen, this, &TfrmWaterMark::BackColourChosen);
  // textActivated fires only on a user's choice, so the setCurrentIndex in SetDefaults does not
  // reach FontNameChosen.
  connect(suiFontCmb, &QComboBox::textActivated, this, &TfrmWaterMark::FontNameChosen);
  // For an editable box, currentTextChanged fires on every keystroke as well as on picks, so
  // FontSizeChosen sees partial input.
  connect(suiFontSizeCmb, &QComboBox::currentTextChanged, this, &TfrmWaterMark::FontSizeChosen);
  // The flag says whether the text gets a coloured box: rb1 gives true, rb2 (Transparent) gives
  // false.
  connect(rb1, &QRadioButton::clicked, this, [this] { BackgroundChosen(true); });
  connect(rb2, &QRadioButton::clicked, this, [this] { BackgroundChosen(false); });
  // All four boxes share StyleChanged. clicked is emitted only by user action, never by
  // setChecked.
  for (QCheckBox* box : {suiChkBold, suiChkItalic, suiChkUnderline, suiChkStrikeOut})
    connect(box, &QCheckBox::clicked, this, &TfrmWaterMark::StyleChanged);
}

void TfrmWaterMark::BuildPlayer() {
  TPlayerPanelLayout layout;
  // The stage, not the panel, shows the frames; they reach it through the hook below.
  layout.Picture = QRect(0, 0, 592, 427);  // the size the player is told; never shown
  layout.PictureHidden = true;
  layout.PositionBar = QRect(0, 0, 592, 20);
  layout.PlayButton = QRect(0, 26, 39, 25);
  layout.PauseButton = QRect(39, 26, 39, 25);
  layout.PauseName = "imgbtnpause";
  layout.TimeLabel = QRect(470, 28, 58, 16);
  layout.LengthLabel = QRect(532, 28, 58, 16);
  Panel_ = new TPlayerPanel(Settings_, layout, this);
  Panel_->setObjectName("pnlPlayer");
  Panel_->setGeometry(kRight, 466, 592, 52);
  // Opened carries the duration and the player's frame size.
  connect(Panel_, &TPlayerPanel::Opened, this, &TfrmWaterMark::PlayerOpened);
  connect(Panel_, &TPlayerPanel::Ended, this, [this] {
    // The view keeps its last picture.
    FrameCopy_.Release();
  });
  // Ignored while busy or when the probe failed, so a play press cannot start a second open during
  // another operation.
  connect(Panel_, &TPlayerPanel::PlayRequested, this, [this] {
    if (!Busy_ && SourceOpened_) PlaySource();
  });

  TFFPlayer& player = Panel_->Player();
  // Put's result gates the queued call, so a burst of frames leaves at most one FrameArrived
  // pending, and that call takes whatever is newest. invokeMethod by name needs FrameArrived to be
  // a slot.
  player.OnHook = [this](TCustomPlayer*, TBitmap* bitmap, int64_t pts) {
    // Video thread: hand the frame over; the main thread does the rest.
    if (bitmap && FrameCopy_.Put(*bitmap, pts))
      QMetaObject::invokeMethod(this, "FrameArrived", Qt::QueuedConnection);
  };
}

void TfrmWaterMark::BuildButtons() {
  btnHelp = MakeButton(this, "btnHelp", "&Help", QRect(kLeft, 522, 80, 27));
  // Right-aligned with a 12 px margin and an 8 px gap: OK at 1073 − 12 − 90 − 8 − 90 = 873, Cancel
  // at 1073 − 102 = 971.
  btnOk = MakeButton(this, "btnOk", "Ok", QRect(kWidth - 12 - 90 - 8 - 90, 522, 90, 27));
  btnCancel = MakeButton(this, "btnCancel", "Cancel", QRect(kWidth - 12 - 90, 522, 90, 27));
  connect(btnHelp, &QPushButton::clicked, this, [this] {
    if (Services_.Opener) Services_.Opener->OpenUrl(kWatermarkHelpURL);
  });
  connect(btnOk, &QPushButton::clicked, this, &TfrmWaterMark::btnOkClick);
  // reject goes through done(), so a Cancel while busy is deferred like the close box.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmWaterMark::SetDefaults() {
  // The first installed font, 26 points, blue text on a green box, opacity 125.
  suiFontCmb->addItems(QFontDatabase::families());
  // Index 0 is the first family in the order QFontDatabase returns.
  suiFontCmb->setCurrentIndex(0);
  {
    // Blocked so filling the list and choosing item 19 do not run FontSizeChosen before any line
    // exists.
    const QSignalBlocker quiet(suiFontSizeCmb);
    for (int size = 7; size <= 70; ++size) suiFontSizeCmb->addItem(QString::number(size));
    suiFontSizeCmb->setCurrentIndex(kDefaultFontSizeItem);
  }
  // The text and background boxes start from fixed entries of the shared colour list.
  const auto colours = ColourBoxColours();
  suiColorBoxcmb->SetColour(colours[kColourBlueIndex].Colour);
  suiColorBoxbackground->SetColour(colours[kColourGreenIndex].Colour);
  {
    // Blocked so OpacityChanged does not run; the box beside the slider is filled by hand next.
    const QSignalBlocker quiet(trcTextTran);
    trcTextTran->setValue(kDefaultOpacity);
  }
  edtTextTran->setText(QString::number(kDefaultOpacity));
  // setChecked does not emit clicked, so BackgroundChosen is not called here.
  rb1->setChecked(true);
}

// ---- opening ----

void TfrmWaterMark::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system (for example, restoring a minimised
  // window). The flag makes the source open once per instance even if the dialog is hidden and
  // shown again.
  if (OpeningStarted_ || event->spontaneous()) return;
  OpeningStarted_ = true;
  // After the first paint: the window shows while the source opens.
  QTimer::singleShot(0, this, &TfrmWaterMark::OpenSource);
}

void TfrmWaterMark::OpenSource() {
  // The dialog may have closed, and its player been shut down, before the zero-delay timer fired.
  if (PlayerDown_) return;
  {
    // The busy scope ends before OpeningDone is emitted. A close asked for during opening is
    // therefore already queued by ~TBusy when listeners hear OpeningDone.
    TBusy busy(*this);
    std::string error;
    SourceOpened_ = ProbeSource(error);
    if (!SourceOpened_) {
      // Nothing will play. SourceOpened_ stays false, so PlayRequested is ignored and OK writes
      // nothing.
      Panel_->Shutdown();
      ShowWarning(error);
    } else {
      // Items are loaded before playing, so their layers exist when the first frame's ShowLayersAt
      // runs.
      LoadStoredItems();
      PlaySource();
    }
    // Set on both outcomes: Ready means the opening is over, not that it succeeded.
    Ready_ = true;
    UpdateEnabling();
  }
  emit OpeningDone();
}

bool TfrmWaterMark::ProbeSource(std::string& error) {
  const std::string& source = Entry_.SourceFile;
  if (source.empty()) {
    error = "The file list has no such row.";
    return false;
  }
  // The dialog's own converter only probes; the player loads its libraries separately in
  // PlaySource.
  if (!Converter_.LoadLibraries("")) {
    error = "Cannot load the media libraries: " + Converter_.LastError();
    return false;
  }
  Converter_.ClearTasks();
  const int task = Converter_.AddTask(source);
  if (task < 0) {
    error = "Cannot open " + source + ": " + Converter_.LastError();
    return false;
  }
  // Stream -1 is passed as given. Video counts only with a positive width and height.
  TAVProbe* probe = Converter_.TaskProbe(task, 0);
  TFileStreamInfo file;
  TVideoStreamInfo video;
  const bool hasVideo = probe && probe->VideoStreamCount() > 0 && probe->GetVideoStreamInfo(-1, video) &&
                        video.Width > 0 && video.Height > 0;
  // A negative duration becomes 0. If the file info cannot be read, Duration_ stays as it was and
  // PlayerOpened may fill it.
  if (probe && probe->GetFileStreamInfo(file)) Duration_ = std::max<int64_t>(0, file.Duration);
  // Cleared on both paths, so the converter holds no task after the probe.
  Converter_.ClearTasks();
  if (!hasVideo) {
    error = source + " has no picture to lay watermarks over.";
    return false;
  }
  ImgView->SetFrameSize(QSize(video.Width, video.Height));
  const TCropBands crop = Entry_.CropBands();
  // The crop bands are insets from each edge. For example, a 1920×1080 frame with Left 10 and
  // Right 20 gives the rectangle from (10, 0) to (1900, 1080).
  ImgView->SetCrop(QRectF(QPointF(crop.Left, crop.Top), QPointF(video.Width - crop.Right, video.Height - crop.Bottom)));
  {
    // setRange can clamp a slider's value and emit valueChanged, which would move the selected
    // layer; the blockers prevent that.
    const QSignalBlocker quietH(trcTextHoriz);
    const QSignalBlocker quietV(trcTextVert);
    trcTextHoriz->setRange(0, video.Width);
    trcTextVert->setRange(0, video.Height);
  }
  // Both thumbs are reset to span the whole bar for the probed duration.
  const TWmRangeBar bar = RangeBarFor(Duration_);
  {
    const QSignalBlocker quiet(trcRange);
    trcRange->SetMax(bar.Max);
    trcRange->SetPositionL(0);
    trcRange->SetPositionU(bar.Max);
  }
  return true;
}

void TfrmWaterMark::LoadStoredItems() {
  // Runs once per instance, so a second call cannot list the stored items twice.
  if (ItemsLoaded_) return;
  ItemsLoaded_ = true;
  for (const auto& stored : Entry_.Watermarks) {
    // An item that draws nothing (a text item without text) is not listed.
    if (!stored || !DrawsSomething(*stored)) continue;
    TLine line;
    line.Item = *stored;
    const TWmPlace place = PlaceOfItem(*stored);
    // Image items keep the file's picture at its own size; RenderLayer scales it to the layer's
    // rectangle.
    if (stored->IsImage()) line.Source = ReadWatermarkPicture(stored->ImageFile);
    AddLine(std::move(line), place.Rect, place.Opacity);
  }
  // The last line is selected, so the controls show the topmost stored item.
  if (!Lines_.empty()) SelectLine(static_cast<int>(Lines_.size()) - 1);
}

bool TfrmWaterMark::PlaySource() {
  if (PlayerDown_) return false;
  TBusy busy(*this);
  TFFPlayer& player = Panel_->Player();
  // The libraries are loaded only on the first play.
  bool played = player.LibrariesLoaded() || player.LoadLibraries("");
  if (played) {
    // The hook is enabled before Open, so the first decoded frames already reach the dialog.
    player.SetHook(true);
    played = Panel_->Open(Entry_.SourceFile);
  }
  // No warning once the player is down: the dialog is closing.
  if (!played && !PlayerDown_) ShowWarning("Cannot play " + Entry_.SourceFile + ": " + player.LastError());
  return played;
}

void TfrmWaterMark::PlayerOpened(int64_t duration, int frameWidth, int frameHeight) {
  // Raised inside Open on the main thread. The player's frames are the authority for
  // the frame size (they are what the conversion gets too).
  if (frameWidth > 0 && frameHeight > 0 && QSize(frameWidth, frameHeight) != ImgView->FrameSize()) {
    ImgView->SetFrameSize(QSize(frameWidth, frameHeight));
    const QSignalBlocker quietH(trcTextHoriz);
    const QSignalBlocker quietV(trcTextVert);
    trcTextHoriz->setRange(0, frameWidth);
    trcTextVert->setRange(0, frameHeight);
    ShowPlaceInControls(ImgView->Selected());
  }
  // The player's duration only fills a missing probe duration and never overrides it.
  if (duration > 0 && Duration_ <= 0) Duration_ = duration;
  // The frame copy is opened after any SetFrameSize above, so it takes the stage's final fitted
  // size.
  FrameCopy_.Open(ImgView->FittedSize());
}

void TfrmWaterMark::FrameArrived() {
  auto frame = FrameCopy_.Take();
  // Take gives nothing when no new frame is waiting, for example after Release.
  if (!frame) return;
  ImgView->ShowFrame(frame->Full, frame->Fitted);
  ShownPts_ = frame->Pts;
  ++FramesShown_;
  ShowLayersAt(frame->Pts);
  emit FrameShown(frame->Pts);
}

// A negative pts is the -1 that ShownPts_ holds before any frame arrives.
void TfrmWaterMark::ShowLayersAt(int64_t pts) {
  // Before the first frame every layer shows.
  for (const TLine& line : Lines_) line.Layer->setVisible(pts < 0 || line.Item.IsShownAt(pts));
}

QImage TfrmWaterMark::StagePicture() { return ImgView->RenderFrame(); }

QImage TfrmWaterMark::ShownFrame() const { return ImgView->Frame(); }

// ---- closing ----

void TfrmWaterMark::btnOkClick() {
  // Ignored while busy, since OK rebuilds the items that a pending operation may still change.
  if (Busy_) return;
  // The inline editor is hidden before the items are collected.
  lsbox->HideEditor();
  if (SourceOpened_) {
    // A fresh copy of the row as it is now. When the row has gone, nothing is written, but the
    // dialog still accepts.
    if (std::optional<TlvFilesRecord> entry = Files_.CopyEntry(Row_)) {
      std::vector<TWmRec> items;
      items.reserve(Lines_.size());
      for (const TLine& line : Lines_) {
        TWmRec item = line.Item;
        // The layer is the authority for the place and the opacity; its rectangle and opacity are
        // stored into the item copy.
        StorePlace({line.Layer->Rect(), line.Layer->LayerOpacity()}, item);
        items.push_back(std::move(item));
      }
      // The entry's watermark list is written from the collected items.
      WriteWatermarks(items, entry->Watermarks);
      Files_.SetEntry(Row_, std::move(*entry));
    }
  }
  // Accepts even when the source failed to open; only the write is skipped.
  accept();
}

void TfrmWaterMark::done(int result) {
  if (Busy_) {
    // Closed once the operation that keeps the event loop running has returned.
    CloseAsked_ = result;
    return;
  }
  // The player is shut down before QDialog::done ends the modal loop.
  ShutDownPlayer();
  QDialog::done(result);
}

void TfrmWaterMark::ShutDownPlayer() {
  if (PlayerDown_) return;
  // Set first, so OpenSource, PlaySource and later calls here see the player as gone.
  PlayerDown_ = true;
  TFFPlayer& player = Panel_->Player();
  // The hook is switched off before the shutdown, so no new frame is put while the threads are
  // being joined.
  player.SetHook(false);
  // Joins the player's threads: no hook runs or comes after this.
  Panel_->Shutdown();
  // Released only after the join, so no hook can put into the copy afterwards.
  FrameCopy_.Release();
}

void TfrmWaterMark::ShowWarning(const std::string& text) {
  // With no message service, the warning is dropped silently.
  if (!Services_.Messages) return;
  // A message box runs an event loop, so a close asked for meanwhile is deferred until it returns.
  TBusy busy(*this);
  Services_.Messages->ShowMessage("Warning", text);
}

TfrmWaterMark::TBusy::~TBusy() {
  // Restores the previous flag, so nested scopes stack. For example, ShowWarning inside OpenSource
  // leaves Busy_ true, and only OpenSource's own scope replays the pending close.
  Dialog_.Busy_ = Was_;
  if (Was_ || Dialog_.CloseAsked_ < 0) return;
  const int result = Dialog_.CloseAsked_;
  Dialog_.CloseAsked_ = -1;
  TfrmWaterMark* dialog = &Dialog_;
  // Deferred to the event loop so done() runs after the busy operation has fully unwound. With the
  // dialog as context, Qt drops the call if the dialog is destroyed first.
  QTimer::singleShot(0, dialog, [dialog, result] { dialog->done(result); });
}

}  // namespace quenza
