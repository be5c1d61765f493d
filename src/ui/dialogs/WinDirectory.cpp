/*
 * Builds and runs the modal folder chooser: a tree over a folder model whose top rows are home,
 * the root and the removable volumes. Execute clears the result, selects the start folder or its
 * nearest existing parent, and runs the dialog loop. Every change of current item or selection
 * checks again whether OK may be enabled. The folders on the way down to the start folder are
 * remembered, so that each time the model reads one of them the current row is scrolled into view
 * again. OK turns down folders the volume rules refuse and keeps the dialog open; otherwise it
 * stores the folder and accepts.
 */
#include "ui/dialogs/WinDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

#include "app/FolderVolumes.h"
#include "app/MessageService.h"
#include "ui/dialogs/FolderTreeModel.h"

namespace quenza {

namespace {

// Top rows in display order. Home comes first, and only when it is a folder other than the root,
// since a home of "/" would repeat the next row. The root always follows. Each removable volume
// folder that exists as a directory comes last, named by its last path part.
std::vector<TFolderTreeModel::TRoot> TopRows(const TVolumeQueries& volumes) {
  std::vector<TFolderTreeModel::TRoot> roots;
  const QString home = QDir::cleanPath(QDir::homePath());
  if (home != "/" && QFileInfo(home).isDir()) roots.push_back({"Home", home, TFolderTreeModel::TPlace::Home});
  roots.push_back({"File System", "/", TFolderTreeModel::TPlace::FileSystem});
  for (const std::string& folder : RemovableVolumeFolders(volumes.Mounts())) {
    const QString path = QString::fromStdString(folder);
    if (QFileInfo(path).isDir()) roots.push_back({QFileInfo(path).fileName(), path, TFolderTreeModel::TPlace::Volume});
  }
  return roots;
}

}  // namespace

TfmDirectory::TfmDirectory(TMessageService& messages, const TVolumeQueries& volumes, QWidget* parent)
    : QDialog(parent), Messages_(messages), Volumes_(volumes) {
  setObjectName("fmDirectory");
  setWindowTitle("Browse");
  setFixedSize(kWidth, kHeight);

  Label1 = new QLabel("Please select an output directory:", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(10, 8, kWidth - 20, 18);

  Folders_ = new TFolderTreeModel(TopRows(volumes), this);
  stview_selectdir = new QTreeView(this);
  stview_selectdir->setObjectName("stview_selectdir");
  stview_selectdir->setGeometry(10, 30, kWidth - 20, 274);
  stview_selectdir->setHeaderHidden(true);
  stview_selectdir->setSelectionMode(QAbstractItemView::SingleSelection);
  stview_selectdir->setUniformRowHeights(true);
  stview_selectdir->setModel(Folders_);
  stview_selectdir->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  stview_selectdir->header()->setStretchLastSection(false);
  // The selection keeps its colour when the tree loses the focus.
  QPalette palette = stview_selectdir->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  stview_selectdir->setPalette(palette);
  stview_selectdir->viewport()->installEventFilter(this);

  btnOk = new QPushButton("Ok", this);
  btnOk->setObjectName("btnOk");
  // Ok sits left of Cancel: 10 px margin, 80 px Cancel, an 8 px gap and 80 px Ok. With kWidth 322
  // that puts Ok at x 144 and Cancel at x 232.
  btnOk->setGeometry(kWidth - 10 - 80 - 8 - 80, 314, 80, 26);
  btnOk->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(kWidth - 10 - 80, 314, 80, 26);

  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfmDirectory::UpdateOk);
  connect(stview_selectdir->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfmDirectory::UpdateOk);
  // Folders are read lazily, so rows above the current one may grow after it was scrolled to. Once
  // a folder on the start path is loaded, the current row is brought back into view; loads of
  // other folders change nothing.
  connect(Folders_, &TFolderTreeModel::DirectoryLoaded, this, [this](const QString& path) {
    if (!StartPath_.contains(QDir::cleanPath(path))) return;
    const QModelIndex current = stview_selectdir->currentIndex();
    if (current.isValid()) stview_selectdir->scrollTo(current);
  });
  connect(btnOk, &QPushButton::clicked, this, &TfmDirectory::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfmDirectory::btnCancelClick);
  UpdateOk();
}

TfmDirectory::~TfmDirectory() {
  // The folder models read icons on their own threads: they go before the provider.
  stview_selectdir->setModel(nullptr);
  delete Folders_;
}

QString TfmDirectory::Execute(const QString& start) {
  setFixedSize(kWidth, kHeight);
  Result_.clear();
  SelectFolder(start);
  return exec() == QDialog::Accepted ? Result_ : QString();
}

void TfmDirectory::SelectFolder(const QString& start) {
  QString path = start.isEmpty() ? QDir::homePath() : QDir::cleanPath(QDir(start).absolutePath());
  while (!QFileInfo(path).isDir() && path != "/") path = QFileInfo(path).path();
  QModelIndex index = Folders_->IndexOfPath(path);
  if (!index.isValid()) index = Folders_->IndexOfPath(QDir::homePath());
  if (!index.isValid()) index = Folders_->index(0, 0);
  StartPath_.clear();
  // Records the path and every parent: /data/out gives /data/out, /data and /. The explicit stop
  // at "/" is needed because QFileInfo("/").path() is "/" again, and the loop would never end.
  for (QString up = path; !up.isEmpty(); up = up == "/" ? QString() : QFileInfo(up).path()) StartPath_.insert(up);
  // In single-selection mode this also selects the row, which is what SelectedFolder and so
  // UpdateOk read.
  stview_selectdir->setCurrentIndex(index);
  stview_selectdir->scrollTo(index);
  UpdateOk();
}

QString TfmDirectory::SelectedFolder() const {
  const QModelIndexList selected = stview_selectdir->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? QString() : Folders_->FilePath(selected.first());
}

void TfmDirectory::UpdateOk() {
  // Entries that are not folders (any more) cannot be chosen.
  const QString folder = SelectedFolder();
  btnOk->setEnabled(!folder.isEmpty() && QFileInfo(folder).isDir());
}

bool TfmDirectory::eventFilter(QObject* watched, QEvent* event) {
  // A right click selects the entry under the mouse as a left click does.
  if (watched == stview_selectdir->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      const QModelIndex index = stview_selectdir->indexAt(mouse->position().toPoint());
      if (index.isValid()) stview_selectdir->setCurrentIndex(index);
      // Every right press is consumed, even one beside the rows, so the view never acts on it; a
      // press on no row selects nothing.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmDirectory::btnOkClick() {
  // The state is checked again at the click, since the folder may have gone since the selection
  // last changed; a now disabled OK does nothing.
  const QString folder = SelectedFolder();
  UpdateOk();
  if (!btnOk->isEnabled()) return;
  // The path reaches the volume rules in the file system's encoding. A refused folder leaves the
  // result empty and the dialog open for another choice.
  if (RefusedAsOutputFolder(QFile::encodeName(folder).toStdString(), Volumes_)) {
    Result_.clear();
    Messages_.ShowInformation(QGuiApplication::applicationDisplayName().toStdString(), kOpticalFolderMessage);
    return;
  }
  Result_ = folder;
  accept();
}

void TfmDirectory::btnCancelClick() {
  Result_.clear();
  reject();
}

}  // namespace quenza
