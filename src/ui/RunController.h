#pragma once
// TRunController: the main window's conversion runs. Start turns the checked rows of
// the file list into converter tasks (the job builder), shows the progress window,
// which starts them, and returns when the run is over; the converter's events write
// each row's progress and result (TRowState, and the temporary file it is written
// under while it converts) through the file list model and fill the progress window.
// Pause, Resume and Stop act on the run, the progress window's Skip on its current
// file. Each output is written under a temporary name and takes its final name only
// when it converted. Around a run the desktop is told: sleep is held off from Start
// to the end, a user looking elsewhere gets a notification, and when the run ends (its
// final event, whatever its files' results; not when the user stopped it) the output
// folder is opened and the computer shut down as the progress window asks.
//
// Threads. Everything runs on the main thread except the converter's frame hook, which
// runs on a conversion worker and reads the rows' entries (they do not change while a
// run is on: the list commands are disabled). Progress and preview pictures reach the
// main thread through the dispatcher (the worker waits); terminate events come from the
// converter's delivery thread, where the run's bookkeeping is done (the output renamed
// or its temporary removed), and the rest is queued to the main thread.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConversionHook.h"
#include "app/ConversionRun.h"
#include "app/ProgressRun.h"
#include "app/RunEstimate.h"
#include "media/FFmpegVCL.h"

class QTimer;
class QWidget;

namespace quenza {

class TDesktopNotifier;
class TFileListModel;
class TInhibitorLock;
class TJobBuilder;
class TMessageService;
class TPowerOffService;
class TSettingsStore;
class TSleepInhibitor;
class TSnapshotWriter;
class TUrlOpener;
class TfrmProgress;

// What a run uses of the desktop; null services are made when first needed.
struct TRunServices {
  TMessageService* Messages = nullptr;
  TUrlOpener* Opener = nullptr;
  TPowerOffService* PowerOff = nullptr;  // null: logind
  TSleepInhibitor* Inhibitor = nullptr;  // null: logind
  TDesktopNotifier* Notifier = nullptr;  // null: the session's notification server
};

class TRunController : public QObject {
  Q_OBJECT

 public:
  // window: the owner of the progress window, and what counts as "the user is looking".
  TRunController(QWidget* window, TFileListModel& files, TSettingsStore& settings, TJobBuilder& builder,
                 TSnapshotWriter& snapshots, TRunServices services);
  ~TRunController() override;

  // Converts the checked rows; returns when the run is over (or did not start: no row
  // checked, or no row could become a task; the user has been told why).
  void Start();
  void Pause();
  void Resume();
  // Stops the run, keeping what finished; returns when every task has ended.
  void Stop();
  // The window is closing: the events are no longer handled; a running run is stopped
  // and the output stopped half-way is removed.
  void Shutdown();

  bool Running() const { return Running_; }
  bool Paused() const { return Paused_; }
  // Stop was asked for and the run has not ended yet.
  bool Stopping() const { return Stopping_; }

  TFFmpegVCL& Converter() { return Converter_; }
  const TConversionRun& Run() const { return Run_; }
  const std::vector<int>& TaskMap() const { return TaskMap_; }
  // The last preview picture of the run (a copy of the converter's frame).
  const TBitmap* PreviewBitmap() const { return ProgressRun_.PreviewBitmap(); }
  // The progress window of the runs (made by the first Start).
  TfrmProgress* ProgressWindow() const { return frmProgress; }

 signals:
  // Rows are checked: the run's tasks are about to be made (the preview stops).
  void Starting();
  // Running, Paused or Stopping changed.
  void StateChanged();
  // After the final terminate event of a run has been handled.
  void RunFinished();
  // The run ended and "Open the output folder after conversion" is on.
  void OpenFolderRequested();
  void Log(const QString& line);

 private:
  void AttachConverterEvents();
  void ConverterProgress(PProgressInfo info);
  void ConverterTerminate(const TTerminateInfo& info);
  // Writes a file's result into its row: state, reason, what is left of its temporary.
  void ShowResult(const TConversionRun::TFile& file);
  // ended: the run reached its final event (the user did not stop it).
  void FinishRun(bool ended);
  void ShowRunTimes();
  double Now() const;
  void SetRunning(bool running);
  void BeginDesktopRun();
  void EndDesktopRun(bool notify);
  bool ActiveHere() const;
  TSleepInhibitor& Inhibitor();
  TDesktopNotifier& Notifier();
  TPowerOffService& PowerOff();
  void AppendLog(const std::string& line);
  std::function<void(const std::string&)> DesktopLog();

  QWidget* Window_;
  TFileListModel& Files_;
  TSettingsStore& Settings_;
  TJobBuilder& Builder_;
  TSnapshotWriter& Snapshots_;
  TRunServices Services_;
  std::unique_ptr<TPowerOffService> OwnPowerOff_;
  std::unique_ptr<TSleepInhibitor> OwnInhibitor_;
  std::unique_ptr<TDesktopNotifier> OwnNotifier_;

  TFFmpegVCL Converter_;
  TConversionHook Hook_;
  TConversionRun Run_;
  TConverterRun ProgressRun_{Converter_};
  TRunEstimate Estimate_;
  QElapsedTimer Clock_;
  QTimer* RunTimesTimer_ = nullptr;
  TfrmProgress* frmProgress = nullptr;
  std::vector<int> TaskMap_;
  std::unique_ptr<TInhibitorLock> SleepLock_;
  std::string RunFolder_;  // where the run's outputs go
  bool DesktopRunOpen_ = false;
  bool Running_ = false;
  bool Paused_ = false;
  bool Stopping_ = false;
  bool ShutDown_ = false;
};

}  // namespace quenza
