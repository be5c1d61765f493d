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

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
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
class TQueueSaver;
class TUrlOpener;
class TfrmProgress;
class TfrmSettings;
class TfrmTrim;

// What the window uses of the desktop; tests pass their own.
struct TMainWindowServices {
  TMessageService* Messages = nullptr;
  TQuestionService* Questions = nullptr;
  TFileDialogs* Dialogs = nullptr;
  TUrlOpener* Opener = nullptr;
  TPowerOffService* PowerOff = nullptr;  // null: logind, reached when first needed
  TSleepInhibitor* Inhibitor = nullptr;  // null: logind, reached at the first run
  TDesktopNotifier* Notifier = nullptr;  // null: the session's notification server, when first needed
  TBeepService* Beeps = nullptr;
};

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  // Null services are replaced by the desktop's own.
  explicit TfrmMain(TMainWindowServices services = {}, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Adds files as Add does after its dialog: folders and duplicates are left out, and
  // files that cannot be read are named together in one warning after the others are
  // in. The window repaints between files.
  void AddFiles(const QStringList& paths);
  // Files another start of the program handed over: the window comes to the front and
  // adds them as Add does, once the run or the Add under way is over.
  void OpenFiles(const QStringList& paths);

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
  // Adds one file; the reason when it cannot be read (nothing when it was added, or left
  // out as a folder or a file already in the list).
  std::optional<std::string> AddOneFile(const std::string& path, const std::string& fileExt, const std::string& zoom);
  void ShowListContextMenu(const QPoint& pos);
  void AddPendingFiles();

  // The saved list (winMainQueue.cpp): the rows of the last session come back, and every
  // change is saved.
  void RestoreQueue();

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
  // Checks only the rows whose file failed and starts them.
  void RetryFailedClick();

  // Editing dialogs.
  // The row an editing dialog opens on: the selected one, or the first (then selected);
  // the profile list is closed and the preview stopped, as the dialog plays the source.
  int DialogRow();
  void CropClick();  // winMainCrop.cpp

  // The settings dialog (winMainSettings.cpp); the Settings button beside the profile
  // box saves the drop-down's collapse states first.
  void ShowSettings(bool saveCollapseStates);
  // The trim dialog for the selected row (winMainTrim.cpp).
  void ShowTrim();

  // The watermark dialog (winMainWatermark.cpp).
  void OpenWatermarkDialog();

  TGlobalObject Global_;
  std::unique_ptr<TSettingsStore> Settings_;
  std::unique_ptr<TIniFile> FormatFile_;
  std::unique_ptr<TQtMessageService> OwnMessages_;
  std::unique_ptr<TFileDialogs> OwnDialogs_;
  std::unique_ptr<TUrlOpener> OwnOpener_;
  std::unique_ptr<TBeepService> OwnBeeps_;
  TMainWindowServices Services_;
  std::unique_ptr<TFolderRules> Folders_;
  std::unique_ptr<TJobBuilder> Builder_;
  std::unique_ptr<TSnapshotWriter> Snapshots_;

  TFileListModel Files_;
  std::unique_ptr<TQueueSaver> QueueSaver_;  // goes before the rows it watches
  QStringList PendingFiles_;                 // handed over while the window was busy
  TRunController* Run_ = nullptr;
  TPlayerPanel* Preview_ = nullptr;
  TFormatPicker* Formats_ = nullptr;
  // Created on first use, kept for the run.
  TfrmSettings* SettingsDialog_ = nullptr;
  TfrmTrim* TrimDialog_ = nullptr;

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
    QAction *Crop, *Trim, *Effect, *Add, *Remove, *Clear, *Start, *Information, *RetryFailed;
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
