#pragma once
// The main window: its own title bar, menus and tool bar, the file list with one entry
// record per row, the output profile drop-down, the output folder, the conversion run
// and the preview panel.
//
// Threads. Everything here runs on the main thread except the converter's frame hook,
// which runs on a conversion worker and only reads the entry records (they do not
// change while a run is on: the list commands are disabled). Progress and preview
// pictures reach the main thread through the dispatcher; terminate events are queued
// to it.

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/ConversionHook.h"
#include "app/ConversionRun.h"
#include "app/FileEntry.h"
#include "app/FormatCatalogue.h"
#include "app/GlobalUnit.h"
#include "app/JobBuilder.h"
#include "app/ProgressRun.h"
#include "app/Snapshot.h"
#include "media/FFmpegVCL.h"
#include "media/player/FFPlay.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QFrame;
class QPainter;
class QTimer;

namespace quenza {

class TFileDialogs;
class TUrlOpener;
class TQtMessageService;
class TPowerOffService;
class TSleepInhibitor;
class TInhibitorLock;
class TDesktopNotifier;
class TfrmProgress;
class TPlayerView;
class TTrackBar2;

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

  // Commands.
  void btnAddClick();
  void btnRemoveClick();
  void btnClearClick();
  void btnStartClick();
  void btnStopClick();
  void btnPauseClick();
  void btnResumeClick();
  void btnBrowsClick();
  void btnOpenClick();
  // Preview panel.
  void imgbtnPlayClick();
  void imgbtnPauseClick();
  void imgbtnStopClick();
  void imgbtnPreClick();
  void imgbtnNextClick();
  void imgbtnSnapClick();
  void imgbtnMuteClick();

  // State for tests and the application.
  TGlobalObject& Global() { return Global_; }
  TSettingsStore& Settings() { return *Settings_; }
  TFFmpegVCL& Converter() { return Converter_; }
  const TFileEntries& Entries() const { return Entries_; }
  const std::vector<int>& TaskMap() const { return TaskMap_; }
  bool Running() const { return Running_; }
  const TConversionRun& Run() const { return Run_; }
  // The last preview picture of the run (a copy of the converter's frame).
  const TBitmap* PreviewBitmap() const { return ProgressRun_.PreviewBitmap(); }
  // The progress window of the runs (created by the first Start).
  TfrmProgress* ProgressWindow() const { return frmProgress; }
  const TFormatList& FormatList() const { return Formats_; }
  TFFPlayer& Player() { return FFPlayer; }
  // The preview panel's state: nothing shown, paused by the user.
  bool PreviewStopped() const { return PreviewStopped_; }
  bool PreviewPaused() const { return PreviewPaused_; }
  QString LogText() const;

 signals:
  // After the final terminate event of a run has been handled.
  void RunFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Construction (winMain.cpp).
  void BuildTitleBar();
  void BuildMenus();
  void BuildToolBar();
  void BuildBottom();
  void BuildPreviewPanel();
  QToolButton* MakeImageButton(const char* name, const QString& picture, const QString& text, const QRect& rect);
  void FirstShow();
  void AppendLog(const std::string& line);
  bool ConfirmExit();
  void ShutDown();

  // Preview panel (winMainPreview.cpp).
  void AttachPlayerEvents();
  void PreviewFirstShow();
  // Opens the selected row (row 0 when none is) in the player; with resume, a paused
  // playback is resumed instead.
  void Play(bool resume);
  // Stops the preview (before Start, dialogs, an empty list and closing).
  void StopPreview();
  void PlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void PlayerPosition(int64_t pts);
  void PlayerState(TPlayState state);
  void SetPlayerButtons(bool play, bool pause, bool stop, bool snap);
  void ShowIdleClock();
  void UpdatePrevNext();
  bool PreviewBarEvent(QObject* watched, QEvent* event);
  void DrawPreviewTrack(TTrackBar2& bar, QPainter& canvas);
  void DrawPreviewThumb(TTrackBar2& bar, QPainter& canvas, int x);
  void ShowMuted(bool muted);

  // Menus (winMainMenus.cpp).
  void PopupMenu(QMenu* menu, QWidget* button, const QPoint& offset);
  void UpdateEditMenu();
  void UpdateCommands();

  // File list (winMainList.cpp).
  void BuildFileList();
  bool AddOneFile(const QString& path, const std::string& fileExt, const std::string& zoom);
  void SetColumns(bool shown);
  int SelectedRow() const;
  void SelectRow(int row);
  std::vector<std::string> Captions() const;
  void ShowListContextMenu(const QPoint& pos);
  void HandleDrop(QEvent* event);

  // Conversion run (winMainRun.cpp).
  void StartRun();
  void AttachConverterEvents();
  void DetachConverterEvents();
  void ConverterProgress(PProgressInfo info);
  void ConverterPreviewBitmap(const TPreviewInfo& info);
  void ConverterTerminate(const TTerminateInfo& info);
  void FinishRun();
  void RunFinishedTask(int taskIndex);
  void SetRunButtons(bool running);
  // The desktop's part of a run: sleep is held off from Start to the run's end, and a
  // user looking elsewhere is told how it went. Ending is done once per run, by the
  // final terminate event or by whatever ends the run first.
  void BeginDesktopRun();
  void EndDesktopRun(bool notify);
  // The main window or one of its dialogs is the active window.
  bool ActiveHere() const;
  TSleepInhibitor& Inhibitor();
  TDesktopNotifier& Notifier();

  // Profile drop-down (winMainFormat.cpp).
  void BuildFormatDropDown();
  void FillFormatList();
  void ShowFormatList(bool movePointer);
  void HideFormatList();
  void PlaceFormatList();
  void FormatListPressed(int row, int x);
  bool FormatListVisible() const;

  TGlobalObject Global_;
  std::unique_ptr<TSettingsStore> Settings_;
  std::unique_ptr<TIniFile> FormatFile_;
  std::unique_ptr<TQtMessageService> OwnMessages_;
  std::unique_ptr<TFileDialogs> OwnDialogs_;
  std::unique_ptr<TUrlOpener> OwnOpener_;
  std::unique_ptr<TPowerOffService> OwnPowerOff_;
  std::unique_ptr<TSleepInhibitor> OwnInhibitor_;
  std::unique_ptr<TDesktopNotifier> OwnNotifier_;
  TMainWindowServices Services_;
  std::unique_ptr<TFolderRules> Folders_;
  std::unique_ptr<TJobBuilder> Builder_;

  TFFmpegVCL Converter_;
  TConversionHook Hook_;
  TConversionRun Run_;
  TConverterRun ProgressRun_{Converter_};
  std::unique_ptr<TSnapshotWriter> Snapshots_;
  // The preview player; closed by ShutDown, before its panel pan1 goes.
  TFFPlayer FFPlayer;
  TfrmProgress* frmProgress = nullptr;
  std::unique_ptr<TInhibitorLock> SleepLock_;
  bool DesktopRunOpen_ = false;
  std::string RunFolder_;  // where the run's outputs go
  TFileEntries Entries_;
  std::vector<int> TaskMap_;
  TFormatList Formats_;
  bool Running_ = false;
  bool Paused_ = false;
  bool Shown_ = false;
  bool Closing_ = false;
  bool Adding_ = false;

  // Preview panel state (main thread).
  bool PreviewStopped_ = true;
  bool PreviewPaused_ = false;
  bool Seeking_ = false;       // the position bar is held or was just released
  bool SeekPressed_ = false;   // a left press on the position bar awaits its release
  bool PreviewBusy_ = false;   // inside Open or Close (they keep the event loop running)
  bool PlayAfterAdd_ = false;
  bool VideoPanelSet_ = false;
  bool Muted_ = false;
  int64_t Duration_ = 0;
  QTimer* SeekSettle_ = nullptr;
  struct TBarPictures {
    QPixmap Track, Thumb;
  };
  TBarPictures PositionPictures_, VolumePictures_;

  // Title bar and menus.
  QLabel* imgIcon = nullptr;
  QLabel* lbl_appname = nullptr;
  QToolButton* btnSmall = nullptr;
  QToolButton* btnClose = nullptr;
  QPushButton* menubtnFile = nullptr;
  QPushButton* menubtnEdit = nullptr;
  QPushButton* menubtnPreference = nullptr;
  QPushButton* menubtnHelp = nullptr;
  QPushButton* menubtnWebsite = nullptr;
  QMenu* suiPopupMenuFile = nullptr;
  QMenu* suiPopupMenuEdit = nullptr;
  QMenu* suiPopupMenuHelp = nullptr;
  QPointer<QMenu> ShownMenu_;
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

  // File list.
  QTreeWidget* lvFIles = nullptr;

  // Bottom.
  QLineEdit* edt1 = nullptr;
  QToolButton* imgbtn1 = nullptr;
  QPushButton* btnOptions = nullptr;
  QLineEdit* edDirectory = nullptr;
  QPushButton* btnBrows = nullptr;
  QPushButton* btnOpen = nullptr;
  QListWidget* lst1 = nullptr;

  // Preview panel.
  TPlayerView* pan1 = nullptr;
  TTrackBar2* trcPreview = nullptr;
  TTrackBar2* trcVolume = nullptr;
  QLabel* lblTime = nullptr;
  QLabel* lblPTS = nullptr;
  QToolButton* imgbtnPre = nullptr;
  QToolButton* imgbtnPlay = nullptr;
  QToolButton* imgbtnPause = nullptr;
  QToolButton* imgbtnStop = nullptr;
  QToolButton* imgbtnNext = nullptr;
  QToolButton* imgbtnSnap = nullptr;
  QToolButton* imgbtnMute = nullptr;

  QPlainTextEdit* mmoLog = nullptr;
};

}  // namespace quenza
