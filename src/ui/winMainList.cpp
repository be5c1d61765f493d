// The main window's file list: Add (dialog, command line, drops), Remove and Clear.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <utility>

#include "app/FileListRules.h"
#include "ui/QtServices.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::BuildFileList() {
  lvFIles = new TFileListView(Files_, this);
  lvFIles->setObjectName("lvFIles");
  lvFIles->setGeometry(21, 127, 479, 329);
  connect(lvFIles, &TFileListView::customContextMenuRequested, this, &TfrmMain::ShowListContextMenu);
  connect(lvFIles, &TFileListView::SelectionChanged, this, &TfrmMain::UpdateCommands);
  // Dropped files go straight to AddFiles, which ignores them while a run or another Add is under
  // way.
  connect(lvFIles, &TFileListView::FilesDropped, this, &TfrmMain::AddFiles);
  // A double click on a row plays it, once the click is over.
  connect(
      lvFIles, &TFileListView::RowDoubleClicked, this,
      [this] {
        // With no selected row the double click does nothing.
        if (lvFIles->SelectedRow() >= 0) Play();
      },
      Qt::QueuedConnection);
}

void TfrmMain::btnAddClick() {
  if (Running() || Adding_) return;
  Formats_->HideList();
  // The media libraries must load before the dialog is shown; if they cannot be loaded, the Add
  // ends with no dialog.
  if (!Converter().LoadLibraries("")) return;
  const QStringList paths = Services_.Dialogs->GetOpenFileNames(
      this, "Add video or audio files", QString::fromStdString(QtFileFilterText(kAddFileFilter)));
  if (paths.isEmpty()) return;
  AddFiles(paths);
}

void TfrmMain::AddFiles(const QStringList& paths) {
  if (Running() || Adding_ || paths.isEmpty()) return;
  if (!Converter().LoadLibraries("")) return;
  // Adding_ is set before the loop and the commands are updated, so while the files are probed the
  // buttons are disabled and drops and further Adds are refused.
  Adding_ = true;
  UpdateCommands();
  Converter().ClearTasks();
  const int code = Settings_->FormatCode();
  // The extension and zoom come from the current profile and are read once, so every file of this
  // batch gets the same ones.
  const std::string fileExt = ReadCatalogueProfile(*FormatFile_, code).FileExt;
  const std::string zoom = ReadProfileZoom(Settings_->Ini(), code);
  Builder_->BeginRun();
  std::vector<std::string> unreadable;
  for (const QString& path : paths) {
    // Closing_ is checked on each pass because processEvents lets a close request through between
    // files.
    if (Closing_) break;
    const std::string full = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString();
    if (const auto reason = AddOneFile(full, fileExt, zoom)) unreadable.push_back(full + ": " + *reason);
    // Repaints between probes; user input waits until the files are in.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  Builder_->BeginRun();
  Adding_ = false;
  UpdateCommands();
  lvFIles->viewport()->update();
  // A window that is closing shows no warning, does not play and adds no pending files.
  if (Closing_) return;
  // No file is left out without a word: those that cannot be read, together, once the
  // others are in.
  if (!unreadable.empty()) Services_.Messages->ShowMessage("Warning", UnreadableFilesMessage(unreadable));
  // Play on an empty list asked for this Add; it plays the first row once there is one
  // (a run that added nothing does not ask again).
  if (PlayAfterAdd_) {
    PlayAfterAdd_ = false;
    if (!Files_.Empty()) Play();
  }
  // Paths that OpenFiles queued while this Add ran are added now, as a new Add.
  AddPendingFiles();
}

void TfrmMain::OpenFiles(const QStringList& paths) {
  if (Closing_) return;
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  // Paths are appended, so several deliveries before the timer fires all end up in one Add.
  PendingFiles_ << paths;
  // Not inside the handler of the socket that brought them.
  QTimer::singleShot(0, this, [this] { AddPendingFiles(); });
}

void TfrmMain::AddPendingFiles() {
  if (Running() || Adding_ || Closing_ || PendingFiles_.isEmpty()) return;
  // exchange empties the queue before AddFiles runs, so paths that arrive during that Add are
  // queued for the next one.
  AddFiles(std::exchange(PendingFiles_, QStringList()));
}

// Returns a reason only for a file that cannot be read. Folders and duplicates are only logged, so
// they stay out of the warning that AddFiles shows.
std::optional<std::string> TfrmMain::AddOneFile(const std::string& path, const std::string& fileExt,
                                                const std::string& zoom) {
  switch (CheckAddPath(path, Files_.Captions())) {
    case TAddCheck::Add:
    // A missing path falls through to UnreadableReason, which supplies the reason reported for it.
    case TAddCheck::Missing: break;
    case TAddCheck::Folder: AppendLog(path + ": a folder, left out"); return std::nullopt;
    case TAddCheck::Duplicate: AppendLog(path + ": already in the list"); return std::nullopt;
  }
  if (auto reason = UnreadableReason(path)) {
    AppendLog(path + ": " + *reason);
    return reason;
  }
  // The output name ends in "_ipod." plus the profile's extension, for example "_ipod.mp4" for the
  // extension mp4.
  const std::string dest = Builder_->MakeOutputName(path, "_ipod." + fileExt);
  TInputOptions options;
  options.FileName = path;
  TFFmpegVCL& converter = Converter();
  // The task exists only to probe the file. It is removed again straight away, and the duration
  // stays 0 when the probe gives no stream info.
  const int task = converter.AddTask(path, &options);
  if (task < 0) {
    AppendLog(path + ": " + converter.LastError());
    return NotMediaReason(path, converter.LastError());
  }
  int64_t duration = 0;
  TFileStreamInfo info;
  if (TAVProbe* probe = converter.TaskProbe(task, 0); probe && probe->GetFileStreamInfo(info))
    duration = info.Duration;
  converter.RemoveTask(task);
  converter.ClearTasks();

  Files_.Add(std::move(*MakeFileRecord(path, dest, zoom)), duration);
  lvFIles->ClearSelection();
  UpdateCommands();
  return std::nullopt;
}

void TfrmMain::btnRemoveClick() {
  if (Running() || Adding_) return;
  const int row = lvFIles->SelectedRow();
  if (row < 0) return;
  Files_.Remove(row);
  // SelectionAfterRemove picks the row to select next from the removed row and the new count.
  lvFIles->SelectRow(SelectionAfterRemove(row, Files_.Count()));
  // The preview keeps playing while other rows remain and is stopped only when the list becomes
  // empty.
  if (Files_.Empty()) Preview_->Stop();
  UpdateCommands();
  lvFIles->viewport()->update();
}

void TfrmMain::btnClearClick() {
  if (Running() || Adding_ || Files_.Empty()) return;
  Converter().ClearTasks();
  Files_.Clear();
  Preview_->Stop();
  UpdateCommands();
  lvFIles->viewport()->update();
}

void TfrmMain::ShowListContextMenu(const QPoint& pos) {
  UpdateCommands();
  suiPopupMenuEdit->popup(lvFIles->viewport()->mapToGlobal(pos));
}

int TfrmMain::DialogRow() {
  Formats_->HideList();
  int row = lvFIles->SelectedRow();
  // With no row selected, the first row is selected so the dialog has one to work on, and the
  // preview is stopped before the dialog opens.
  if (row < 0) {
    row = 0;
    lvFIles->SelectRow(row);
  }
  Preview_->Stop();
  return row;
}

}  // namespace quenza
