// The main window's file list: Add (dialog, command line, drops), Remove, Clear, the
// columns and the empty look.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QTreeWidget>

#include "app/FileListRules.h"
#include "ui/widgets/FileListView.h"
#include "ui/QtServices.h"
#include "ui/winMain.h"

namespace quenza {

namespace {

struct TColumn {
  const char* Title;
  int Width;
  Qt::Alignment Align;
};
const TColumn kColumns[] = {
    {"Source", 140, Qt::AlignLeft},        {"Length", 65, Qt::AlignRight},
    {"Trimmed Length", 90, Qt::AlignRight}, {"Destination File", 120, Qt::AlignLeft},
    {"Progress", 60, Qt::AlignRight},
};

}  // namespace

void TfrmMain::BuildFileList() {
  lvFIles = new TFileListWidget(this);
  lvFIles->setObjectName("lvFIles");
  lvFIles->setGeometry(21, 127, 479, 329);
  lvFIles->setColumnCount(0);
  lvFIles->setHeaderHidden(true);
  lvFIles->viewport()->installEventFilter(this);
  connect(lvFIles, &QTreeWidget::customContextMenuRequested, this, &TfrmMain::ShowListContextMenu);
  connect(lvFIles, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCommands(); });
}

void TfrmMain::SetColumns(bool shown) {
  if (!shown) {
    lvFIles->setHeaderHidden(true);
    lvFIles->setColumnCount(0);
    return;
  }
  if (lvFIles->columnCount() == static_cast<int>(std::size(kColumns))) return;
  QStringList titles;
  for (const TColumn& c : kColumns) titles << c.Title;
  lvFIles->setColumnCount(static_cast<int>(std::size(kColumns)));
  lvFIles->setHeaderLabels(titles);
  lvFIles->setHeaderHidden(false);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
    lvFIles->header()->resizeSection(i, kColumns[i].Width);
    lvFIles->headerItem()->setTextAlignment(i, kColumns[i].Align | Qt::AlignVCenter);
  }
}

int TfrmMain::SelectedRow() const {
  const auto items = lvFIles->selectedItems();
  return items.isEmpty() ? -1 : lvFIles->indexOfTopLevelItem(items.first());
}

void TfrmMain::SelectRow(int row) {
  if (row < 0 || row >= lvFIles->topLevelItemCount()) {
    lvFIles->clearSelection();
    lvFIles->setCurrentItem(nullptr);
    return;
  }
  QTreeWidgetItem* item = lvFIles->topLevelItem(row);
  lvFIles->setCurrentItem(item);
  item->setSelected(true);
}

std::vector<std::string> TfrmMain::Captions() const {
  std::vector<std::string> captions;
  for (int i = 0; i < lvFIles->topLevelItemCount(); ++i)
    captions.push_back(lvFIles->topLevelItem(i)->text(0).toStdString());
  return captions;
}

void TfrmMain::btnAddClick() {
  if (Running_ || Adding_) return;
  HideFormatList();
  if (!Converter_.LoadLibraries("")) return;
  const QStringList paths = Services_.Dialogs->GetOpenFileNames(
      this, "Add video or audio files", QString::fromStdString(QtFileFilterText(kAddFileFilter)));
  if (paths.isEmpty()) return;
  AddFiles(paths);
}

void TfrmMain::AddFiles(const QStringList& paths) {
  if (Running_ || Adding_ || paths.isEmpty()) return;
  if (!Converter_.LoadLibraries("")) return;
  Adding_ = true;
  UpdateCommands();
  Converter_.ClearTasks();
  const int code = Settings_->FormatCode();
  const std::string fileExt = ReadCatalogueProfile(*FormatFile_, code).FileExt;
  const std::string zoom = ReadProfileZoom(Settings_->Ini(), code);
  Builder_->BeginRun();
  for (const QString& path : paths) {
    if (Closing_) break;
    AddOneFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), fileExt, zoom);
    // Repaints between probes; user input waits until the files are in.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  Builder_->BeginRun();
  Adding_ = false;
  UpdateCommands();
  lvFIles->viewport()->update();
  // Play on an empty list asked for this Add; it plays the first row once there is one
  // (a run that added nothing does not ask again).
  if (PlayAfterAdd_ && !Closing_) {
    PlayAfterAdd_ = false;
    if (lvFIles->topLevelItemCount() > 0) Play(false);
  }
}

bool TfrmMain::AddOneFile(const QString& qpath, const std::string& fileExt, const std::string& zoom) {
  const std::string path = qpath.toStdString();
  if (CheckAddPath(path, Captions()) != TAddCheck::Add) return false;
  const std::string dest = Builder_->MakeOutputName(path, "_ipod." + fileExt);
  TInputOptions options;
  options.FileName = path;
  const int task = Converter_.AddTask(path, &options);
  if (task < 0) {
    AppendLog(path + ": " + Converter_.LastError());
    return false;
  }
  int64_t duration = 0;
  TFileStreamInfo info;
  if (TAVProbe* probe = Converter_.TaskProbe(task, 0); probe && probe->GetFileStreamInfo(info))
    duration = info.Duration;
  Converter_.RemoveTask(task);
  Converter_.ClearTasks();

  const bool first = Entries_.Empty();
  Entries_.Add(MakeFileRecord(path, dest, zoom));
  if (first) SetColumns(true);
  auto* item = new QTreeWidgetItem(lvFIles);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setText(0, qpath);
  item->setToolTip(0, qpath);
  const QString length = QString::fromStdString(LengthColumnText(duration));
  item->setText(1, length);
  item->setText(2, length);
  item->setText(3, QString::fromStdString(DestinationColumnText(dest)));
  item->setText(4, QString());
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    item->setTextAlignment(i, kColumns[i].Align | Qt::AlignVCenter);
  item->setCheckState(0, Qt::Checked);
  lvFIles->clearSelection();
  lvFIles->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
  UpdateCommands();
  return true;
}

void TfrmMain::btnRemoveClick() {
  if (Running_ || Adding_) return;
  const int row = SelectedRow();
  if (row < 0) return;
  Entries_.Remove(static_cast<std::size_t>(row));
  delete lvFIles->takeTopLevelItem(row);
  SelectRow(SelectionAfterRemove(row, lvFIles->topLevelItemCount()));
  if (Entries_.Empty()) {
    SetColumns(false);
    StopPreview();
  }
  UpdateCommands();
  lvFIles->viewport()->update();
}

void TfrmMain::btnClearClick() {
  if (Running_ || Adding_ || lvFIles->topLevelItemCount() == 0) return;
  Converter_.ClearTasks();
  Entries_.Clear();
  lvFIles->clear();
  SetColumns(false);
  StopPreview();
  UpdateCommands();
  lvFIles->viewport()->update();
}

void TfrmMain::ShowListContextMenu(const QPoint& pos) {
  UpdateEditMenu();
  suiPopupMenuEdit->popup(lvFIles->viewport()->mapToGlobal(pos));
}

void TfrmMain::HandleDrop(QEvent* event) {
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    auto* e = static_cast<QDragMoveEvent*>(event);
    if (!Running_ && !Adding_ && e->mimeData()->hasUrls()) {
      e->setDropAction(Qt::CopyAction);
      e->accept();
    } else {
      e->ignore();
    }
    return;
  }
  auto* e = static_cast<QDropEvent*>(event);
  QStringList paths;
  for (const QUrl& url : e->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  e->setDropAction(Qt::CopyAction);
  e->accept();
  AddFiles(paths);
}

}  // namespace quenza
