#pragma once
// The main window: its own title bar, menus and tool bar, the file list, the output
// profile box, the output folder and the preview panel. It puts the parts together and
// carries out the user's commands; the parts do their own work:
//   TFileListModel   the rows and their entries (every window goes through it)
//   TFileListView    the list on screen (lvFIles)
//   TFormatPicker    the profile box and its drop-down (edt1, imgbtn1, lst1)
//   TPlayerPanel     the preview player and its controls
//   TRunController   the conversion runs and the progress window
// Commands are enabled in one place (UpdateCommands), from the window's state.
//
// Threads: main thread; see TRunController for the conversion's threads.

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/FileListModel.h"
#include "app/FormatCatalogue.h"
#include "app/GlobalUnit.h"
#include "app/JobBuilder.h"
#include "app/Snapshot.h"
#include "ui/RunController.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quenza {

class TFFPlayer;
class TFileDialogs;
class TFileListView;
class TFormatPicker;
class TPlayerPanel;
class TQtMessageService;
class TUrlOpener;
class TfrmProgress;

// What the window uses of the desktop; tests pass their own.
struct TMainWindowServices {
  TMessageService* Messages = nullptr;
  TQuestionService* Questions = nullptr;
  TFileDialogs* Dialogs = nullptr;
  TUrlOpener* Opener = nullptr;
  TPowerOffService* PowerOff = nullptr;  // null: logind, reached when first needed
  TSleepInhibitor* Inhibitor = nullptr;  // null: logind, reached at the first run
  TDesktopNotifier* Notifier = nullptr;  // null: the session's notification server, when first needed
};

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  // Null services are replaced by the desktop's own.
  explicit TfrmMain(TMainWindowServices services = {}, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Adds files as Add does after its dialog (folders, duplicates and files that do not
  // open are left out). The window repaints between files.
  void AddFiles(const QStringList& paths);

  // State for tests and the application.
  TGlobalObject& Global() { return Global_; }
  TSettingsStore& Settings() { return *Settings_; }
  TFileListModel& Files() { return Files_; }
  TFFmpegVCL& Converter() { return Run_->Converter(); }
  const std::vector<int>& TaskMap() const { return Run_->TaskMap(); }
  bool Running() const { return Run_->Running(); }
  const TConversionRun& Run() const { return Run_->Run(); }
  // The last preview picture of the run (a copy of the converter's frame).
  const TBitmap* PreviewBitmap() const { return Run_->PreviewBitmap(); }
  // The progress window of the runs (created by the first Start).
  TfrmProgress* ProgressWindow() const { return Run_->ProgressWindow(); }
  const TFormatList& FormatList() const;
  TFFPlayer& Player();
  // The preview panel's state: nothing shown, paused by the user.
  bool PreviewStopped() const;
  bool PreviewPaused() const;
  QString LogText() const;

 signals:
  // After the final terminate event of a run has been handled.
  void RunFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // Construction (winMain.cpp).
  void BuildTitleBar();
  void BuildToolBar();
  void BuildBottom();
  QToolButton* MakeImageButton(const char* name, const QString& picture, const QString& text, const QRect& rect);
  void FirstShow();
  void AppendLog(const std::string& line);
  bool ConfirmExit();
  void ShutDown();

  // Menus and the enabling of commands (winMainMenus.cpp).
  void BuildMenus();
  void PopupMenu(QMenu* menu, QWidget* button, const QPoint& offset);
  void UpdateCommands();
  void btnBrowsClick();
  void btnOpenClick();
  // The preferences dialog and the video information window (of the selected row).
  void ShowPreferences();
  void ShowFileInformation();

  // File list (winMainList.cpp).
  void BuildFileList();
  void btnAddClick();
  void btnRemoveClick();
  void btnClearClick();
  bool AddOneFile(const std::string& path, const std::string& fileExt, const std::string& zoom);
  void ShowListContextMenu(const QPoint& pos);

  // Preview panel (winMainPreview.cpp).
  void BuildPreviewPanel();
  // Opens the selected row (row 0 when none is) in the player.
  void Play();
  void imgbtnPreClick();
  void imgbtnNextClick();
  void imgbtnSnapClick();
  void PlayerOpened(int64_t duration, int frameWidth, int frameHeight);

  // Profile box (winMainFormat.cpp).
  void BuildFormatPicker();
  void FillFormatList();

  // Conversion run.
  void btnStartClick();

  TGlobalObject Global_;
  std::unique_ptr<TSettingsStore> Settings_;
  std::unique_ptr<TIniFile> FormatFile_;
  std::unique_ptr<TQtMessageService> OwnMessages_;
  std::unique_ptr<TFileDialogs> OwnDialogs_;
  std::unique_ptr<TUrlOpener> OwnOpener_;
  TMainWindowServices Services_;
  std::unique_ptr<TFolderRules> Folders_;
  std::unique_ptr<TJobBuilder> Builder_;
  std::unique_ptr<TSnapshotWriter> Snapshots_;

  TFileListModel Files_;
  TRunController* Run_ = nullptr;
  TPlayerPanel* Preview_ = nullptr;
  TFormatPicker* Formats_ = nullptr;

  bool Shown_ = false;
  bool Closing_ = false;
  bool Adding_ = false;
  bool PlayAfterAdd_ = false;  // Play on an empty list asked for the next Add

  // Title bar and menus.
  QLabel* lbl_appname = nullptr;
  QPushButton* menubtnFile = nullptr;
  QPushButton* menubtnEdit = nullptr;
  QPushButton* menubtnPreference = nullptr;
  QPushButton* menubtnHelp = nullptr;
  QPushButton* menubtnWebsite = nullptr;
  QMenu* suiPopupMenuFile = nullptr;
  QMenu* suiPopupMenuEdit = nullptr;
  QMenu* suiPopupMenuHelp = nullptr;
  QMenu* ShownMenu_ = nullptr;
  struct {
    QAction *Add, *Remove, *Clear, *Start, *Settings, *Exit;
  } FileMenu_{};
  struct {
    QAction *Crop, *Trim, *Effect, *Add, *Remove, *Clear, *Start, *Information;
  } EditMenu_{};

  // Tool bar.
  QToolButton* btnAdd = nullptr;
  QToolButton* btnRemove = nullptr;
  QToolButton* btnClear = nullptr;
  QToolButton* btnSettings = nullptr;
  QToolButton* btnEdit = nullptr;
  QToolButton* btnStart = nullptr;
  QToolButton* btnStartBelow = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnResume = nullptr;

  TFileListView* lvFIles = nullptr;

  // Bottom.
  QPushButton* btnOptions = nullptr;
  QLineEdit* edDirectory = nullptr;
  QPushButton* btnBrows = nullptr;

  // The main window's own buttons in the preview panel.
  QToolButton* imgbtnPre = nullptr;
  QToolButton* imgbtnNext = nullptr;
  QToolButton* imgbtnSnap = nullptr;

  QPlainTextEdit* mmoLog = nullptr;
};

}  // namespace quenza
