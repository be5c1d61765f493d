#include "ui/RunController.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>

#include "app/FileListModel.h"
#include "app/FileListRules.h"
#include "app/GlobalUnit.h"
#include "app/JobBuilder.h"
#include "app/ProgressTexts.h"
#include "app/Snapshot.h"
#include "ui/QtServices.h"
#include "ui/desktop/DesktopNotifier.h"
#include "ui/desktop/PowerOff.h"
#include "ui/desktop/SleepInhibitor.h"
#include "ui/dialogs/WinProgress.h"

namespace quenza {

TRunController::TRunController(QWidget* window, TFileListModel& files, TSettingsStore& settings,
                               TJobBuilder& builder, TSnapshotWriter& snapshots, TRunServices services)
    : QObject(window),
      Window_(window),
      Files_(files),
      Settings_(settings),
      Builder_(builder),
      Snapshots_(snapshots),
      Services_(services) {
  Converter_.SetPreview(true);
  Converter_.SetPreviewBitmap(true);
  AttachConverterEvents();
  ProgressRun_.OnPausedChanged = [this](bool paused) {
    Paused_ = paused;
    if (paused)
      Estimate_.Pause(Now());
    else
      Estimate_.Resume(Now());
    if (frmProgress) frmProgress->ShowPaused(paused);
    emit StateChanged();
  };
  Clock_.start();
  RunTimesTimer_ = new QTimer(this);
  RunTimesTimer_->setInterval(1000);
  connect(RunTimesTimer_, &QTimer::timeout, this, &TRunController::ShowRunTimes);
}

double TRunController::Now() const { return static_cast<double>(Clock_.nsecsElapsed()) / 1e9; }

TRunController::~TRunController() { Shutdown(); }

void TRunController::AppendLog(const std::string& line) { emit Log(QString::fromStdString(line)); }

void TRunController::AttachConverterEvents() {
  // Progress and preview pictures arrive on the main thread (the worker waits).
  Converter_.OnProgress = [this](TCustomFFmpegVCL*, PProgressInfo info) {
    if (!ShutDown_) ConverterProgress(info);
  };
  Converter_.OnPreviewBitmap = [this](TCustomFFmpegVCL*, const TPreviewInfo& info) {
    if (!ShutDown_) ProgressRun_.KeepPreview(info);
  };
  // Terminate events come from the converter's delivery thread: the run's bookkeeping
  // is done there, the window's part is queued to the main thread.
  Converter_.OnTerminate = [this](TCustomFFmpegVCL* sender, const TTerminateInfo& info) {
    Run_.Terminated(*sender, info);
    QMetaObject::invokeMethod(
        this, [this, info] { ConverterTerminate(info); }, Qt::QueuedConnection);
  };
  // The frame hook runs on the worker; the entries do not change during a run.
  Converter_.OnCustomHook = Hook_.MakeCustomHookEvent([this](int taskIndex) -> const TlvFilesRecord* {
    const int row = Run_.RowOfTask(taskIndex);
    return row < 0 ? nullptr : Files_.Entry(row);
  });
}

void TRunController::Start() {
  if (Running_ || ShutDown_) return;
  if (const auto priority = PriorityFromSetting(Settings_.Priority())) Converter_.ThreadPriority = *priority;

  const std::vector<int> checked = Files_.CheckedRows();
  if (checked.empty()) {
    Services_.Messages->ShowMessage("Warning", "Please select a file by clicking the check box!");
    return;
  }

  TaskMap_.assign(checked.size(), -1);
  emit Starting();
  Converter_.ClearTasks();
  Converter_.SetPreview(true);
  Run_.Clear();
  Builder_.BeginRun();
  std::string refused;
  for (int row : checked) {
    // The builder names the output and takes the profile's zoom into the entry.
    TlvFilesRecord entry = *Files_.CopyEntry(row);
    TJobBuilder::TEntryTask task;
    try {
      task = Builder_.AddEntryTask(Converter_, entry);
    } catch (const EConvertError& e) {
      // Freeing the tasks removes the empty temporaries they opened.
      Converter_.ClearTasks();
      Run_.RemoveUnfinishedOutputs();
      Run_.Clear();
      TaskMap_.clear();
      Services_.Messages->ShowMessage("Warning", e.what());
      return;
    }
    if (task.TaskIndex < 0) {
      // Left out of this run; the other files still convert.
      Run_.AddFailed(row, entry.SourceFile, task.Error);
      refused += "\n" + entry.SourceFile + ": " + task.Error;
      continue;
    }
    Run_.AddTask(row, task.TaskIndex, entry.SourceFile, task.OutputFile, task.PartialFile);
    Files_.SetEntry(row, std::move(entry));
  }
  TaskMap_ = Run_.TaskMap();
  // Each row of the run waits for its result; the temporaries exist from here on.
  for (const auto& f : Run_.Files()) {
    if (f.TaskIndex < 0) {
      Files_.SetState(f.Row, TRowState::Failed, f.Message);
      continue;
    }
    Files_.SetState(f.Row, TRowState::Waiting);
    Files_.SetPartial(f.Row, f.Partial);
  }
  if (!refused.empty())
    Services_.Messages->ShowMessage("Warning", "These files cannot be converted and are left out:" + refused);
  if (TaskMap_.empty()) {
    Converter_.ClearTasks();
    return;
  }

  if (!frmProgress) frmProgress = new TfrmProgress(ProgressRun_, Snapshots_, Window_);
  ProgressRun_.ClearPreview();
  std::vector<int64_t> lengths;
  for (int task = 0; task < Converter_.TaskCount(); ++task)
    lengths.push_back(Converter_.Task(task)->ExpectedTotalDuration());
  Estimate_.Begin(std::move(lengths), Now());
  SetRunning(true);
  Run_.Begin();
  BeginDesktopRun();
  RunTimesTimer_->start();
  // Opening the window starts the run; the final event closes it with Accepted. Any
  // other close is the user's: it stops the run (waiting for its tasks).
  const bool ended = frmProgress->Execute() == QDialog::Accepted;
  RunTimesTimer_->stop();
  if (!ShutDown_) FinishRun(ended);
}

void TRunController::FinishRun(bool ended) {
  // Waits for the terminate events still on their way, so every result is known.
  if (!Converter_.Working() || Converter_.AllDone()) Converter_.ClearTasks();
  // Whatever a stop left behind goes (tasks that never ran keep an empty temporary).
  Run_.RemoveUnfinishedOutputs();
  // The final event has ended the desktop's part already, unless the user stopped the
  // run here; then there is nobody elsewhere to tell (the window's activation may lag
  // behind the progress window's closing).
  EndDesktopRun(false);
  // The terminate events queued here meanwhile are handled before the run is closed.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  for (const auto& f : Run_.Files()) {
    ShowResult(f);
    if (f.Result == TConversionRun::TResult::Failed && !f.Message.empty()) AppendLog(f.Input + ": " + f.Message);
  }
  SetRunning(false);
  // The run's end, not its last file's, brings the after-conversion actions; a run the
  // user stopped did not end, and nothing is done for it.
  if (ended && frmProgress) {
    if (frmProgress->OpenFolderChecked()) emit OpenFolderRequested();
    if (frmProgress->ShutDownChecked()) PowerOff().ShutDown();
  }
  emit RunFinished();
}

void TRunController::ShowResult(const TConversionRun::TFile& file) {
  using TResult = TConversionRun::TResult;
  if (!Files_.Entry(file.Row)) return;
  switch (file.Result) {
    case TResult::Done:
      Files_.SetProgress(file.Row, 100);
      Files_.SetState(file.Row, TRowState::Done);
      break;
    case TResult::Failed: Files_.SetState(file.Row, TRowState::Failed, file.Message); break;
    case TResult::Stopped: Files_.SetState(file.Row, TRowState::Stopped); break;
    case TResult::Queued:
    case TResult::Running: break;  // not ended yet
  }
  Files_.SetPartial(file.Row, file.Partial);
}

void TRunController::ShowRunTimes() {
  if (Running_ && frmProgress && frmProgress->isVisible())
    frmProgress->ShowRunTimes(MakeRunTimeTexts(Estimate_, Now()));
}

void TRunController::SetRunning(bool running) {
  Running_ = running;
  Paused_ = false;
  Stopping_ = false;
  emit StateChanged();
}

void TRunController::Pause() {
  if (Running_ && !Paused_ && !Stopping_) ProgressRun_.PauseRun();
}

void TRunController::Resume() {
  if (Running_ && Paused_ && !Stopping_) ProgressRun_.ResumeRun();
}

void TRunController::Stop() {
  if (!Running_ || Stopping_) return;
  Stopping_ = true;
  emit StateChanged();
  // Closing the progress window stops the tasks and waits for them.
  if (frmProgress && frmProgress->isVisible())
    frmProgress->done(QDialog::Rejected);
  else
    ProgressRun_.StopRun();
}

void TRunController::Shutdown() {
  if (ShutDown_) return;
  // The handlers ignore further events; the run's bookkeeping goes on.
  ShutDown_ = true;
  if (Running_) {
    // Closing the progress window stops the run and waits for it.
    if (frmProgress && frmProgress->isVisible()) frmProgress->done(QDialog::Rejected);
    Converter_.StopTasks(true);
    // Waits for the terminate events still queued, so every result is known.
    if (!Converter_.Working() || Converter_.AllDone()) Converter_.ClearTasks();
    // The temporaries of the files that did not convert go (the stopped ones went with
    // their terminate events already); the rows keep each file's result.
    for (const std::string& path : Run_.RemoveUnfinishedOutputs()) AppendLog("Removed unfinished " + path);
    for (const auto& f : Run_.Files()) ShowResult(f);
    Running_ = false;
    RunTimesTimer_->stop();
  }
  EndDesktopRun(false);
  ProgressRun_.ClearPreview();
  TaskMap_.clear();
}

void TRunController::ConverterProgress(PProgressInfo info) {
  if (info->TaskIndex < 0 || info->TaskIndex >= static_cast<int>(TaskMap_.size())) return;
  const auto percent = Run_.Progress(*info);
  const int row = TaskMap_[static_cast<std::size_t>(info->TaskIndex)];
  const TlvFilesRecord* entry = Files_.Entry(row);
  if (!entry) return;
  if (percent) Files_.SetProgress(row, *percent);
  Estimate_.Progress(info->TaskIndex, info->CurrentDuration, info->TotalDuration);
  if (frmProgress && frmProgress->isVisible()) {
    ProgressRun_.ShowingTask(info->TaskIndex);
    frmProgress->ShowProgress(MakeProgressTexts(*info, static_cast<int>(TaskMap_.size()), entry->SourceFile));
    ShowRunTimes();
  }
}

void TRunController::ConverterTerminate(const TTerminateInfo& info) {
  if (ShutDown_) return;
  if (info.TaskIndex < 0) {
    EndDesktopRun(true);
    // The run is over: closing the window with Accepted returns to Start, which tidies
    // up and carries out the after-conversion options.
    if (frmProgress && frmProgress->isVisible()) frmProgress->done(QDialog::Accepted);
    return;
  }
  // The run's bookkeeping has renamed the output or removed its temporary already.
  const std::optional<TConversionRun::TFile> file = Run_.FileOfTask(info.TaskIndex);
  if (!file) return;
  ShowResult(*file);  // a failed or stopped row keeps its progress text
  Estimate_.TaskEnded(info.TaskIndex);
  if (!frmProgress || !frmProgress->isVisible()) return;
  if (file->Result == TConversionRun::TResult::Done) frmProgress->ShowFileDone();
  // Skip goes on to the file that runs next.
  if (ProgressRun_.ShownTask() == info.TaskIndex && info.TaskIndex + 1 < static_cast<int>(TaskMap_.size()))
    ProgressRun_.ShowingTask(info.TaskIndex + 1);
}

// --- the desktop's part of a run ---

void TRunController::BeginDesktopRun() {
  RunFolder_.clear();
  for (const auto& f : Run_.Files())
    if (f.TaskIndex >= 0 && !f.Output.empty()) {
      RunFolder_ = std::filesystem::path(f.Output).parent_path().string();
      break;
    }
  SleepLock_ = Inhibitor().Inhibit(SleepInhibitReason(static_cast<int>(TaskMap_.size())));
  DesktopRunOpen_ = true;
}

void TRunController::EndDesktopRun(bool notify) {
  if (!DesktopRunOpen_) return;
  DesktopRunOpen_ = false;
  SleepLock_.reset();
  if (!notify || ActiveHere()) return;
  TNotification note = RunEndNotification(Run_.Counts());
  if (!RunFolder_.empty()) {
    note.ActionLabel = "Open Folder";
    note.OnAction = [self = QPointer<TRunController>(this), folder = RunFolder_] {
      if (self) self->Services_.Opener->OpenFolder(folder);
    };
  }
  Notifier().Notify(note);
}

bool TRunController::ActiveHere() const {
  for (const QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget())
    if (w == Window_) return true;
  return false;
}

TLogSink TRunController::DesktopLog() {
  // Why a desktop service failed: the log and standard error (the session's journal).
  return [this](const std::string& line) {
    AppendLog(line);
    std::fprintf(stderr, "quenza: %s\n", line.c_str());
  };
}

TSleepInhibitor& TRunController::Inhibitor() {
  if (!Services_.Inhibitor) {
    OwnInhibitor_ = std::make_unique<TLogindInhibitor>(kApplicationTitle, DesktopLog());
    Services_.Inhibitor = OwnInhibitor_.get();
  }
  return *Services_.Inhibitor;
}

TDesktopNotifier& TRunController::Notifier() {
  if (!Services_.Notifier) {
    OwnNotifier_ = std::make_unique<TFreedesktopNotifier>(
        TFreedesktopNotifier::TIdentity{kApplicationTitle, kDesktopId, kDesktopId},
        DesktopLog());
    Services_.Notifier = OwnNotifier_.get();
  }
  return *Services_.Notifier;
}

TPowerOffService& TRunController::PowerOff() {
  // The system bus is reached only when it is needed.
  if (!Services_.PowerOff) {
    OwnPowerOff_ = std::make_unique<TLogindPowerOff>(*Services_.Messages);
    Services_.PowerOff = OwnPowerOff_.get();
  }
  return *Services_.PowerOff;
}

}  // namespace quenza
