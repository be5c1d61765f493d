// The main window: construction, layout, title bar, first show and closing.

#include "ui/winMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/QueueSaver.h"
#include "ui/QtServices.h"
#include "ui/WindowHelpers.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/widgets/PlayerView.h"
#include "ui/widgets/ShareButtons.h"

namespace quenza {

namespace {

// The window's fixed client size; setFixedSize uses both values, so the window never resizes and
// every hand-placed geometry below stays in place.
constexpr int kClientWidth = 914;
constexpr int kClientHeight = 566;
// Height of the drawn title bar: paintEvent fills this band with a gradient, and mousePressEvent
// tries a window drag only for presses above it.
constexpr int kTitleBarHeight = 33;

}  // namespace

TfrmMain::TfrmMain(TMainWindowServices services, QWidget* parent) : QWidget(parent), Services_(services) {
  setObjectName("frmMain");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_StyledBackground, true);
  setFixedSize(kClientWidth, kClientHeight);

  // InitDefaults runs first because AppName, SettingsFile and FormatFile are read from Global_
  // right after it.
  Global_.InitDefaults();
  QGuiApplication::setApplicationDisplayName(QString::fromStdString(Global_.AppName()));
  setWindowTitle(QString::fromStdString(Global_.AppName()));
  setWindowIcon(QIcon(":/pictures/app_icon.svg"));
  Settings_ = std::make_unique<TSettingsStore>(Global_.SettingsFile());
  FormatFile_ = std::make_unique<TIniFile>(Global_.FormatFile());

  // One message service fills whichever of Messages and Questions is missing, and a given one is
  // kept. For example, passing only Messages creates OwnMessages_ and uses it just for Questions.
  if (!Services_.Messages || !Services_.Questions) {
    OwnMessages_ = std::make_unique<TQtMessageService>(this);
    if (!Services_.Messages) Services_.Messages = OwnMessages_.get();
    if (!Services_.Questions) Services_.Questions = OwnMessages_.get();
  }
  if (!Services_.Dialogs) {
    OwnDialogs_ = std::make_unique<TQtFileDialogs>();
    Services_.Dialogs = OwnDialogs_.get();
  }
  if (!Services_.Opener) {
    OwnOpener_ = std::make_unique<TDesktopUrlOpener>();
    Services_.Opener = OwnOpener_.get();
  }
  if (!Services_.Beeps) {
    OwnBeeps_ = std::make_unique<TQtBeep>();
    Services_.Beeps = OwnBeeps_.get();
  }
  // These objects hold references to the services, so the nulls must be replaced first. Folders_
  // must exist before Snapshots_ and Builder_, which take it.
  Folders_ = std::make_unique<TFolderRules>(*Settings_, *Services_.Messages);
  Snapshots_ = std::make_unique<TSnapshotWriter>(*Settings_, *Folders_, *Services_.Messages);
  Builder_ = std::make_unique<TJobBuilder>(*Settings_, *FormatFile_, *Folders_, *Services_.Questions);

  // The log is never shown; AppendLog writes to it and LogText reads it back.
  mmoLog = new QPlainTextEdit(this);
  mmoLog->setObjectName("mmoLog");
  mmoLog->setReadOnly(true);
  mmoLog->hide();

  // Run_ must exist before the Build calls, because BuildToolBar connects the Stop, Pause and
  // Resume buttons to its slots.
  Run_ = new TRunController(this, Files_, *Settings_, *Builder_, *Snapshots_,
                            TRunServices{Services_.Messages, Services_.Opener, Services_.PowerOff, Services_.Inhibitor,
                                         Services_.Notifier});
  connect(Run_, &TRunController::StateChanged, this, &TfrmMain::UpdateCommands);
  connect(Run_, &TRunController::RunFinished, this, &TfrmMain::RunFinished);
  // Files handed over during the run.
  connect(Run_, &TRunController::RunFinished, this, &TfrmMain::AddPendingFiles, Qt::QueuedConnection);
  connect(Run_, &TRunController::OpenFolderRequested, this, &TfrmMain::btnOpenClick);
  connect(Run_, &TRunController::Log, this, [this](const QString& line) { AppendLog(line.toStdString()); });

  // paintEvent dereferences Preview_ and closeEvent and btnStartClick dereference Formats_, so
  // both must be set before the window can paint, close or start.
  BuildTitleBar();
  BuildMenus();
  BuildToolBar();
  BuildFileList();
  BuildPreviewPanel();
  BuildBottom();
  BuildFormatPicker();
  RestoreQueue();

  // A failed library load does not stop construction; the converter's error only goes to the
  // hidden log.
  if (!Converter().LoadLibraries("")) AppendLog(Converter().LastError());
  UpdateCommands();
  // Centred on the desktop.
  CenterOnScreen(*this, size());
}

// ShutDown runs here even when closeEvent already called it, so Run_->Shutdown and
// Preview_->Shutdown can be called a second time.
TfrmMain::~TfrmMain() { ShutDown(); }

void TfrmMain::btnStartClick() {
  // Ignored while a run or an Add is under way. The profile drop-down is closed before the run
  // starts.
  if (Running() || Adding_) return;
  Formats_->HideList();
  Run_->Start();
}

void TfrmMain::RetryFailedClick() {
  if (Running() || Adding_) return;
  // Every row's check is overwritten: checked exactly when its state is Failed. If no row failed,
  // all rows end up unchecked and Start is still called.
  for (int row = 0; row < Files_.Count(); ++row) Files_.SetChecked(row, Files_.State(row) == TRowState::Failed);
  btnStartClick();
}

void TfrmMain::BuildTitleBar() {
  auto* imgIcon = new QLabel(this);
  imgIcon->setObjectName("imgIcon");
  // All title bar parts sit at fixed pixel positions in the frameless window.
  imgIcon->setGeometry(19, 7, 20, 20);
  imgIcon->setPixmap(QIcon(":/pictures/app_icon.svg").pixmap(20, 20));

  lbl_appname = new QLabel(this);
  lbl_appname->setObjectName("lbl_appname");
  lbl_appname->setGeometry(56, 7, 480, 20);
  // Clicks fall through to the window, which moves it.
  lbl_appname->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The icon lets clicks through as well, so a press on it also drags the window.
  imgIcon->setAttribute(Qt::WA_TransparentForMouseEvents);

  // Without text, the icon is the rect minus 4 pixels each way: 24 x 24 gives a 20 x 20 icon.
  auto* btnSmall = MakeImageButton("btnSmall", ":/pictures/title_minimise.svg", QString(), QRect(839, 5, 24, 24));
  btnSmall->setToolTip("Minimise");
  auto* btnClose = MakeImageButton("btnClose", ":/pictures/title_close.svg", QString(), QRect(863, 5, 24, 24));
  btnClose->setToolTip("Close");
  connect(btnSmall, &QToolButton::clicked, this, [this] { showMinimized(); });
  connect(btnClose, &QToolButton::clicked, this, [this] { close(); });
}

// The text chooses the layout: with text, a 30 x 30 icon sits above the label; without it, the
// icon fills the button less a 4-pixel margin.
QToolButton* TfrmMain::MakeImageButton(const char* name, const QString& picture, const QString& text,
                                       const QRect& rect) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setGeometry(rect);
  b->setIcon(QIcon(picture));
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  if (!text.isEmpty()) {
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(30, 30));
  } else {
    b->setIconSize(rect.size() - QSize(4, 4));
  }
  return b;
}

void TfrmMain::BuildToolBar() {
  // One row per tool button: object name, base name of the picture resource, label, x position,
  // and the field that receives the created button.
  struct Tool {
    const char* name;
    const char* picture;
    const char* text;
    int x;
    QToolButton** button;
  };
  const Tool tools[] = {
      {"btnAdd", "tool_add", "Add", 15, &btnAdd},
      {"btnRemove", "tool_remove", "Remove", 111, &btnRemove},
      {"btnClear", "tool_clear", "Clear", 207, &btnClear},
      {"btnSettings", "tool_settings", "Settings", 303, &btnSettings},
      {"btnEdit", "tool_edit", "Edit", 399, &btnEdit},
      {"btnStart", "tool_start", "Start", 495, &btnStart},
  };
  // Each button is 96 x 53 at y 67, and the x values step by 96 (15, 111, 207, and so on), so
  // neighbouring buttons touch without overlapping.
  for (const Tool& t : tools) {
    *t.button = MakeImageButton(t.name, QString(":/pictures/%1.svg").arg(t.picture), t.text, QRect(t.x, 67, 96, 53));
    (*t.button)->setProperty("toolButton", true);
  }
  btnAdd->setToolTip("Add video or audio files to the list");
  btnRemove->setToolTip("Remove the selected file from the list");
  btnClear->setToolTip("Remove every file from the list");
  btnSettings->setToolTip("Output settings of the profile");
  btnEdit->setToolTip("Edit the selected file");
  btnStart->setToolTip("Convert the checked files");
  connect(btnAdd, &QToolButton::clicked, this, [this] { btnAddClick(); });
  connect(btnRemove, &QToolButton::clicked, this, [this] { btnRemoveClick(); });
  connect(btnClear, &QToolButton::clicked, this, [this] { btnClearClick(); });
  connect(btnStart, &QToolButton::clicked, this, [this] { btnStartClick(); });
  connect(btnSettings, &QToolButton::clicked, this, [this] { ShowSettings(false); });
  // Edit opens the edit menu under its button, 4 pixels in from the left and 5 pixels above the
  // bottom edge.
  connect(btnEdit, &QToolButton::clicked, this,
          [this] { PopupMenu(suiPopupMenuEdit, btnEdit, QPoint(4, btnEdit->height() - 5)); });

  // Share buttons, in the services' order.
  int x = 666;
  // The share buttons start at x 666, y 75, and each one is placed 33 pixels right of the previous
  // one.
  for (QToolButton* b : CreateShareButtons(this, *Services_.Opener, [this] { return Global_.WebsiteURL(); })) {
    b->move(x, 75);
    b->setFocusPolicy(Qt::NoFocus);
    x += 33;
  }

  // The run's own buttons; hidden, their states mirror the run.
  btnStop = MakeButton(this, "btnStop", "Stop", QRect(0, 0, 60, 23));
  btnPause = MakeButton(this, "btnPause", "Pause", QRect(0, 0, 60, 23));
  btnResume = MakeButton(this, "btnResume", "Resume", QRect(0, 0, 60, 23));
  for (QPushButton* b : {btnStop, btnPause, btnResume}) {
    b->hide();
    b->setEnabled(false);
  }
  // The buttons call Run_'s slots directly; the window does not step in.
  connect(btnStop, &QPushButton::clicked, Run_, &TRunController::Stop);
  connect(btnPause, &QPushButton::clicked, Run_, &TRunController::Pause);
  connect(btnResume, &QPushButton::clicked, Run_, &TRunController::Resume);
}

void TfrmMain::BuildBottom() {
  auto* lblFormat = new QLabel("Output Format:", this);
  lblFormat->setObjectName("lblOutputFormat");
  lblFormat->setGeometry(21, 485, 82, 22);
  lblFormat->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  btnOptions = MakeButton(this, "btnOptions", "Settings", QRect(440, 485, 61, 23));
  btnOptions->setToolTip("Output settings of the profile");
  connect(btnOptions, &QPushButton::clicked, this, [this] { ShowSettings(true); });

  auto* lblDir = new QLabel("Output Directory:", this);
  lblDir->setObjectName("lblOutputDirectory");
  lblDir->setGeometry(11, 520, 92, 22);
  lblDir->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  edDirectory = new QLineEdit(this);
  edDirectory->setObjectName("edDirectory");
  edDirectory->setGeometry(104, 521, 277, 20);
  // The box is read-only, so the folder changes only through Browse; FirstShow fills it with the
  // stored output folder.
  edDirectory->setReadOnly(true);

  btnBrows = MakeButton(this, "btnBrows", "Browse", QRect(384, 519, 52, 23));
  auto* btnOpen = MakeButton(this, "btnOpen", "Open", QRect(440, 519, 61, 23));
  connect(btnBrows, &QPushButton::clicked, this, [this] { btnBrowsClick(); });
  connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });

  btnStartBelow = new QToolButton(this);
  btnStartBelow->setObjectName("btnStartBelow");
  btnStartBelow->setGeometry(647, 486, 129, 61);
  btnStartBelow->setIcon(QIcon(":/pictures/start_big.svg"));
  btnStartBelow->setIconSize(QSize(129, 61));
  btnStartBelow->setAutoRaise(true);
  btnStartBelow->setFocusPolicy(Qt::NoFocus);
  btnStartBelow->setToolTip("Convert the checked files");
  // This uses the same handler as the tool bar's Start, with the same guard against a run or Add
  // under way.
  connect(btnStartBelow, &QToolButton::clicked, this, [this] { btnStartClick(); });
}

// Painting goes back to front: base colour, bands, rounded panels, the video frame, and last the
// outer border so it stays on top.
void TfrmMain::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Title bar, menu bar and tool bar bands over the window's colour.
  const QColor base(0x18, 0x34, 0x5B);
  p.fillRect(rect(), base);
  QLinearGradient title(0, 0, 0, kTitleBarHeight);
  title.setColorAt(0, QColor(0x2C, 0x52, 0x86));
  title.setColorAt(1, QColor(0x1D, 0x3C, 0x68));
  p.fillRect(QRect(0, 0, width(), kTitleBarHeight), title);
  p.fillRect(QRect(0, 56, width(), 1), QColor(0x2F, 0x55, 0x8A));
  QLinearGradient tools(0, 60, 0, 124);
  tools.setColorAt(0, QColor(0x22, 0x45, 0x75));
  tools.setColorAt(1, QColor(0x18, 0x34, 0x5B));
  p.fillRect(QRect(0, 60, width(), 64), tools);
  // Panels behind the list and the preview.
  p.setPen(QColor(0x3A, 0x62, 0x9A));
  p.setBrush(QColor(0x14, 0x2C, 0x4E));
  p.drawRoundedRect(QRect(15, 121, 491, 341), 4, 4);
  p.drawRoundedRect(QRect(510, 128, 390, 334), 4, 4);
  p.drawRoundedRect(QRect(15, 475, 491, 80), 4, 4);
  // Frame of the video panel.
  p.setPen(QColor(0x3A, 0x62, 0x9A));
  p.setBrush(Qt::NoBrush);
  const QWidget* picture = Preview_->Picture();
  // The picture widget's rectangle is mapped into window coordinates and grown by one pixel up and
  // left, so the frame surrounds the picture without covering it.
  p.drawRect(QRect(picture->mapTo(this, QPoint(0, 0)), picture->size()).adjusted(-1, -1, 0, 0));
  p.setBrush(Qt::NoBrush);
  p.setPen(QColor(0x0C, 0x1E, 0x38));
  // Shrinking by one pixel keeps the border inside the widget, because a pen of width one draws
  // the right and bottom edges one pixel outside the rectangle.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmMain::mousePressEvent(QMouseEvent* event) {
  // A press in the title band is consumed only when StartWindowDrag reports it began a drag;
  // otherwise the base handler gets it.
  if (event->position().y() < kTitleBarHeight && StartWindowDrag(*this, event)) return;
  QWidget::mousePressEvent(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown_ makes FirstShow run only on the first show, not again when the window is shown after
  // being minimised.
  if (!Shown_) {
    Shown_ = true;
    FirstShow();
  }
}

void TfrmMain::FirstShow() {
  Global_.SetVersion(GetFileVersionString());
  // The name and version are joined and then trimmed, so leading or trailing whitespace from
  // either part is removed.
  lbl_appname->setText(QString::fromStdString(Global_.AppName() + Global_.Version()).trimmed());
  edDirectory->setText(QString::fromStdString(Folders_->CheckStored(TFolderKey::Output)));
  // The snapshot folder is checked here too, but its result is not shown anywhere.
  Folders_->CheckStored(TFolderKey::Snapshot);
  FillFormatList();
  Preview_->ReadSoundSettings();
}

void TfrmMain::AppendLog(const std::string& line) { mmoLog->appendPlainText(QString::fromStdString(line)); }

QString TfrmMain::LogText() const { return mmoLog->toPlainText(); }

bool TfrmMain::ConfirmExit() { return Services_.Questions->AskYesNo("Warning", "Do you really want to exit?"); }

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Once closing has begun, a close is accepted without asking again.
  if (Closing_) {
    event->accept();
    return;
  }
  // If the user declines, the event is ignored and the window stays open with nothing saved.
  if (!ConfirmExit()) {
    event->ignore();
    return;
  }
  Closing_ = true;
  // The drop-down's collapse states are saved before ShutDown runs.
  Formats_->SaveCollapseStates(*Settings_);
  ShutDown();
  event->accept();
}

void TfrmMain::ShutDown() {
  // Setting Closing_ here also covers the destructor path; CropClick refuses to open once it is
  // set.
  Closing_ = true;
  Run_->Shutdown();
  // The player draws into the panel: it ends before the panel goes.
  Preview_->Shutdown();
}

}  // namespace quenza
