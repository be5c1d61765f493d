// The main window's conversion run: Start, the converter's events, pause, resume, stop.

#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "app/FileListRules.h"
#include "app/ProgressTexts.h"
#include "ui/QtServices.h"
#include "ui/WinProgress.h"
#include "ui/desktop/PowerOff.h"
#include "ui/winMain.h"

namespace quenza {

namespace {
constexpr int kProgressColumn = 4;
}

void TfrmMain::AttachConverterEvents() {
  // Progress and preview pictures arrive on the main thread (the worker waits).
  Converter_.OnProgress = [this](TCustomFFmpegVCL*, PProgressInfo info) {
    if (!Closing_) ConverterProgress(info);
  };
  Converter_.OnPreviewBitmap = [this](TCustomFFmpegVCL*, const TPreviewInfo& info) {
    if (!Closing_) ConverterPreviewBitmap(info);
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
    return row < 0 ? nullptr : Entries_.At(static_cast<std::size_t>(row));
  });
}

void TfrmMain::DetachConverterEvents() { Closing_ = true; }

void TfrmMain::btnStartClick() {
  if (Running_ || Adding_) return;
  HideFormatList();
  if (const auto priority = PriorityFromSetting(Settings_->Priority())) Converter_.ThreadPriority = *priority;

  std::vector<int> checked;
  for (int i = 0; i < lvFIles->topLevelItemCount(); ++i)
    if (lvFIles->topLevelItem(i)->checkState(0) == Qt::Checked) checked.push_back(i);
  if (checked.empty()) {
    Services_.Messages->ShowMessage("Warning", "Please select a file by clicking the check box!");
    return;
  }

  TaskMap_.assign(checked.size(), -1);
  StopPreview();
  Converter_.ClearTasks();
  Converter_.SetPreview(true);
  Run_.Clear();
  Builder_->BeginRun();
  std::string refused;
  for (int row : checked) {
    TlvFilesRecord* entry = Entries_.At(static_cast<std::size_t>(row));
    TJobBuilder::TEntryTask task;
    try {
      task = Builder_->AddEntryTask(Converter_, *entry);
    } catch (const EConvertError& e) {
      Converter_.ClearTasks();
      Run_.Clear();
      TaskMap_.clear();
      Services_.Messages->ShowMessage("Warning", e.what());
      return;
    }
    if (task.TaskIndex < 0) {
      // Left out of this run; the other files still convert.
      Run_.AddFailed(row, entry->SourceFile, task.Error);
      refused += "\n" + entry->SourceFile + ": " + task.Error;
      continue;
    }
    Run_.AddTask(row, task.TaskIndex, entry->SourceFile, task.OutputFile);
    lvFIles->topLevelItem(row)->setText(3, QString::fromStdString(DestinationColumnText(entry->DestFile)));
  }
  TaskMap_ = Run_.TaskMap();
  if (!refused.empty())
    Services_.Messages->ShowMessage("Warning", "These files cannot be converted and are left out:" + refused);
  if (TaskMap_.empty()) {
    Converter_.ClearTasks();
    return;
  }

  if (!frmProgress) {
    frmProgress = new TfrmProgress(ProgressRun_, *Snapshots_, this);
    ProgressRun_.OnPausedChanged = [this](bool paused) {
      Paused_ = paused;
      btnPause->setEnabled(Running_ && !paused);
      btnResume->setEnabled(Running_ && paused);
    };
  }
  ProgressRun_.ClearPreview();
  SetRunButtons(true);
  Run_.Begin();
  BeginDesktopRun();
  // Opening the window starts the run; it closes when the run is over, or stops the
  // run (waiting for its tasks) when the user closes it.
  frmProgress->Execute();
  if (!Closing_) FinishRun();
}

void TfrmMain::FinishRun() {
  // Waits for the terminate events still on their way, so every result is known.
  if (!Converter_.Working() || Converter_.AllDone()) Converter_.ClearTasks();
  // The final event has ended the desktop's part already, unless the user stopped the
  // run here; then there is nobody elsewhere to tell (the window's activation may lag
  // behind the progress window's closing).
  EndDesktopRun(false);
  for (const auto& f : Run_.Files()) {
    if (f.Result == TConversionRun::TResult::Done && f.Row >= 0 && f.Row < lvFIles->topLevelItemCount())
      lvFIles->topLevelItem(f.Row)->setText(kProgressColumn, QString::fromStdString(ProgressColumnText(100)));
    if (f.Result == TConversionRun::TResult::Failed && !f.Message.empty()) AppendLog(f.Input + ": " + f.Message);
  }
  SetRunButtons(false);
  emit RunFinished();
}

void TfrmMain::SetRunButtons(bool running) {
  Running_ = running;
  Paused_ = false;
  btnStop->setEnabled(running);
  btnPause->setEnabled(running);
  btnResume->setEnabled(false);
  UpdateCommands();
}

void TfrmMain::btnPauseClick() {
  if (Running_ && !Paused_) ProgressRun_.PauseRun();
}

void TfrmMain::btnResumeClick() {
  if (Running_ && Paused_) ProgressRun_.ResumeRun();
}

void TfrmMain::btnStopClick() {
  if (!Running_) return;
  btnStop->setEnabled(false);
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  btnAdd->setEnabled(true);
  btnRemove->setEnabled(false);
  btnClear->setEnabled(false);
  btnStart->setEnabled(false);
  btnStartBelow->setEnabled(false);
  // Closing the progress window stops the tasks and waits for them.
  if (frmProgress && frmProgress->isVisible())
    frmProgress->done(QDialog::Rejected);
  else
    ProgressRun_.StopRun();
}

void TfrmMain::ConverterProgress(PProgressInfo info) {
  if (info->TaskIndex < 0 || info->TaskIndex >= static_cast<int>(TaskMap_.size())) return;
  const auto percent = Run_.Progress(*info);
  const int row = TaskMap_[static_cast<std::size_t>(info->TaskIndex)];
  if (row < 0 || row >= lvFIles->topLevelItemCount()) return;
  QTreeWidgetItem* item = lvFIles->topLevelItem(row);
  if (percent) item->setText(kProgressColumn, QString::fromStdString(ProgressColumnText(*percent)));
  if (frmProgress && frmProgress->isVisible())
    frmProgress->ShowProgress(
        MakeProgressTexts(*info, static_cast<int>(TaskMap_.size()), item->text(0).toStdString()));
}

void TfrmMain::ConverterPreviewBitmap(const TPreviewInfo& info) { ProgressRun_.KeepPreview(info); }

void TfrmMain::ConverterTerminate(const TTerminateInfo& info) {
  if (Closing_) return;
  if (info.TaskIndex < 0) {
    EndDesktopRun(true);
    // The run is over: closing the window returns to Start, which tidies up.
    if (frmProgress && frmProgress->isVisible()) frmProgress->done(QDialog::Accepted);
    return;
  }
  if (!info.Finished || info.Exception) return;  // stopped or failed: the row keeps its text
  RunFinishedTask(info.TaskIndex);
}

void TfrmMain::RunFinishedTask(int taskIndex) {
  if (taskIndex >= static_cast<int>(TaskMap_.size())) return;
  const int row = TaskMap_[static_cast<std::size_t>(taskIndex)];
  if (row >= 0 && row < lvFIles->topLevelItemCount())
    lvFIles->topLevelItem(row)->setText(kProgressColumn, QString::fromStdString(ProgressColumnText(100)));
  if (!frmProgress || !frmProgress->isVisible()) return;
  frmProgress->progbarFile->setValue(100);
  if (taskIndex + 1 != static_cast<int>(TaskMap_.size())) return;
  // The last task of the run.
  if (frmProgress->OpenFolderChecked()) btnOpenClick();
  if (frmProgress->ShutDownChecked()) {
    // The system bus is reached only when it is needed.
    if (!Services_.PowerOff) {
      OwnPowerOff_ = std::make_unique<TLogindPowerOff>(*Services_.Messages);
      Services_.PowerOff = OwnPowerOff_.get();
    }
    Services_.PowerOff->ShutDown();
  }
}

}  // namespace quenza
