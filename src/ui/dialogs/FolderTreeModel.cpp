/*
 * Merges several QFileSystemModels, one per top row, into one tree. A top row's index has a null
 * internal pointer and its row is the root number. A deeper entry points at a TKey (root, source
 * node) kept in Keys_ for the model's lifetime. ToSource rebuilds the source index from that key
 * through TSource::Make. FromSource maps back only indexes at or below the root's own folder.
 * Connect relays each source's row, data, layout and reset signals after translating their
 * indexes, so the constructor must fill Sources_ and RootSources_ before connecting each root.
 */
#include "ui/dialogs/FolderTreeModel.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>

namespace quenza {

// A QFileSystemModel whose entries can be made from a row and a node.
class TFolderTreeModel::TSource : public QFileSystemModel {
 public:
  using QFileSystemModel::QFileSystemModel;
  // createIndex is protected in Qt models; this exposes it so the proxy can rebuild a source index
  // from the node pointer it stored.
  QModelIndex Make(int row, void* node) const { return createIndex(row, 0, node); }
};

namespace {

// The path is the folder or lies below it.
bool Holds(const QString& folder, const QString& path) {
  // "/" needs its own case, because folder + '/' would be "//". For folder "/home/a", the path
  // "/home/a/b" is held and "/home/ab" is not.
  if (folder == "/") return path.startsWith('/');
  return path == folder || path.startsWith(folder + '/');
}

}  // namespace

// Decided from the path kind alone, so listing never opens files.
QIcon TFolderIcons::icon(const QFileInfo& info) const {
  if (info.isRoot()) return icon(Drive);
  return icon(info.isDir() ? Folder : File);
}

QString TFolderIcons::type(const QFileInfo& info) const {
  if (info.isRoot()) return QStringLiteral("Drive");
  return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
}

TFolderTreeModel::TFolderTreeModel(std::vector<TRoot> roots, QObject* parent)
    : QAbstractItemModel(parent), Roots_(std::move(roots)) {
  for (int r = 0; r < static_cast<int>(Roots_.size()); ++r) {
    auto source = std::make_unique<TSource>();
    source->setIconProvider(&Icons_);
    source->setReadOnly(true);
    // Directories only, without "." and ".."; hidden folders stay out because QDir::Hidden is not
    // set.
    source->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    source->setRootPath(Roots_[r].Path);
    source->sort(0, Qt::AscendingOrder);
    // Kept as a persistent index so it follows the source through its own row changes; it is
    // rebuilt after a reset.
    RootSources_.emplace_back(source->index(Roots_[r].Path));
    Sources_.push_back(std::move(source));
    // Connected only after Sources_[r] and RootSources_[r] exist, since the handlers index both by
    // root.
    Connect(r);
  }
}

TFolderTreeModel::~TFolderTreeModel() {
  // Disconnects first so that no source signal emitted during teardown reaches this. The sources
  // are then cleared in the body, before the Icons_ member they use as icon provider is destroyed.
  for (auto& source : Sources_) source->disconnect(this);
  Sources_.clear();
}

void TFolderTreeModel::Connect(int root) {
  TSource* source = Sources_[root].get();
  // Rows of entries outside the branch (the folders above its own) are not shown. The
  // mapping of a parent does not change while its rows do, so the "about to" and the
  // "done" signal agree on whether the change is shown.
  connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this, root](const QModelIndex& parent, int first, int last) {
            QModelIndex mapped;
            // Rows under a parent outside the branch are not announced, because this model does
            // not show them.
            if (FromSource(parent, root, mapped)) beginInsertRows(mapped, first, last);
          });
  connect(source, &QAbstractItemModel::rowsInserted, this, [this, root](const QModelIndex& parent, int, int) {
    QModelIndex mapped;
    if (FromSource(parent, root, mapped)) endInsertRows();
  });
  connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this, root](const QModelIndex& parent, int first, int last) {
            QModelIndex mapped;
            if (FromSource(parent, root, mapped)) beginRemoveRows(mapped, first, last);
          });
  connect(source, &QAbstractItemModel::rowsRemoved, this, [this, root](const QModelIndex& parent, int, int) {
    QModelIndex mapped;
    if (FromSource(parent, root, mapped)) endRemoveRows();
  });
  connect(source, &QAbstractItemModel::dataChanged, this,
          [this, root](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
            QModelIndex first;
            // Only column 0 is shown, so changes confined to other source columns are dropped. The
            // bottom-right corner is mapped in column 0.
            if (topLeft.column() != 0 || !FromSource(topLeft, root, first)) return;
            QModelIndex last;
            if (!FromSource(bottomRight.siblingAtColumn(0), root, last)) return;
            emit dataChanged(first, last, roles);
          });
  // Before the source rearranges, records this branch's persistent entries with their source
  // indexes as persistent indexes, which the source keeps up to date. Top rows are skipped because
  // they never move.
  connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, [this, root] {
    emit layoutAboutToBeChanged();
    LayoutEntries_.clear();
    LayoutSources_.clear();
    for (const QModelIndex& entry : persistentIndexList()) {
      if (!entry.internalPointer() || RootOf(entry) != root) continue;
      LayoutEntries_.append(entry);
      LayoutSources_.emplace_back(root, QPersistentModelIndex(ToSource(entry)));
    }
  });
  // Maps each saved source index back. An entry whose folder vanished or left the branch becomes
  // invalid.
  connect(source, &QAbstractItemModel::layoutChanged, this, [this] {
    QModelIndexList moved;
    for (const auto& [root, source] : LayoutSources_) {
      QModelIndex mapped;
      moved.append(source.isValid() && FromSource(source, root, mapped) ? mapped : QModelIndex());
    }
    changePersistentIndexList(LayoutEntries_, moved);
    LayoutEntries_.clear();
    LayoutSources_.clear();
    emit layoutChanged();
  });
  // A reset of any one source resets the whole model, every branch included.
  connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(source, &QAbstractItemModel::modelReset, this, [this, root] {
    // The old persistent index is invalid after a reset, so the root folder is looked up again.
    RootSources_[root] = QPersistentModelIndex(Sources_[root]->index(Roots_[root].Path));
    endResetModel();
  });
  connect(source, &QFileSystemModel::directoryLoaded, this, &TFolderTreeModel::DirectoryLoaded);
}

// Creates at most one TKey per (root, node) and keeps it for the model's lifetime, so the pointer
// stored in an index stays valid. The map is mutable because index() is const.
TFolderTreeModel::TKey* TFolderTreeModel::KeyOf(int root, void* node) const {
  auto& key = Keys_[{root, node}];
  if (!key) key = std::make_unique<TKey>(TKey{root, node});
  return key.get();
}

int TFolderTreeModel::RootOf(const QModelIndex& index) const {
  if (!index.internalPointer()) return index.row();
  return static_cast<const TKey*>(index.internalPointer())->Root;
}

QModelIndex TFolderTreeModel::ToSource(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  if (!index.internalPointer()) return RootSources_[index.row()];
  const auto* key = static_cast<const TKey*>(index.internalPointer());
  return Sources_[key->Root]->Make(index.row(), key->Node);
}

QModelIndex TFolderTreeModel::MakeEntry(int root, const QModelIndex& source) const {
  return createIndex(source.row(), 0, KeyOf(root, source.internalPointer()));
}

// Walks up from the source's parent. Only the root folder itself and entries strictly below it
// map. The folders above it, which the source model also holds, do not. With root /home/u,
// /home/u/Music maps to an entry, and /home reaches an invalid parent and gives false.
bool TFolderTreeModel::FromSource(const QModelIndex& source, int root, QModelIndex& mapped) const {
  const QModelIndex top = RootSources_[root];
  if (!top.isValid() || !source.isValid()) return false;
  if (source == top) {
    mapped = index(root, 0);
    return true;
  }
  for (QModelIndex up = source.parent(); up.isValid(); up = up.parent()) {
    if (up == top) {
      mapped = MakeEntry(root, source);
      return true;
    }
  }
  return false;
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0) return {};
  // Top rows exist only for rows below the number of roots.
  if (!parent.isValid()) return row < static_cast<int>(Roots_.size()) ? createIndex(row, 0, nullptr) : QModelIndex();
  const int root = RootOf(parent);
  const QModelIndex source = ToSource(parent);
  if (!source.isValid()) return {};
  const QModelIndex child = Sources_[root]->index(row, 0, source);
  // Invalid when the row lies beyond the children the source has loaded.
  return child.isValid() ? MakeEntry(root, child) : QModelIndex();
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || !child.internalPointer()) return {};
  const int root = RootOf(child);
  const QModelIndex sourceParent = ToSource(child).parent();
  // A child of the root folder belongs under the top row, not under an entry for that folder.
  if (sourceParent == RootSources_[root]) return index(root, 0);
  return sourceParent.isValid() ? MakeEntry(root, sourceParent) : QModelIndex();
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(Roots_.size());
  const QModelIndex source = ToSource(parent);
  // Counts only children the source has already read; canFetchMore and fetchMore pass the lazy
  // loading through.
  return source.isValid() ? Sources_[RootOf(parent)]->rowCount(source) : 0;
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return !Roots_.empty();
  const QModelIndex source = ToSource(parent);
  return source.isValid() && Sources_[RootOf(parent)]->hasChildren(source);
}

// For the invalid parent, ToSource gives an invalid index, so the fixed top level never fetches.
bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  const QModelIndex source = ToSource(parent);
  return source.isValid() && Sources_[RootOf(parent)]->canFetchMore(source);
}

void TFolderTreeModel::fetchMore(const QModelIndex& parent) {
  const QModelIndex source = ToSource(parent);
  if (source.isValid()) Sources_[RootOf(parent)]->fetchMore(source);
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalPointer()) {
    const QModelIndex source = ToSource(index);
    // Entries show their full path as tooltip; other roles come straight from the source.
    if (role == Qt::ToolTipRole) return Sources_[RootOf(index)]->filePath(source);
    return Sources_[RootOf(index)]->data(source, role);
  }
  const TRoot& root = Roots_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return root.Caption;
    case Qt::ToolTipRole:
      return root.Path;
    case Qt::DecorationRole:
      // Home gets its folder's icon through TFolderIcons; the file system and volumes get the
      // drive icon.
      if (root.Place == TPlace::Home) return Icons_.icon(QFileInfo(root.Path));
      return Icons_.icon(QAbstractFileIconProvider::Drive);
    default:
      return {};
  }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QString TFolderTreeModel::FilePath(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  if (!index.internalPointer()) return Roots_[index.row()].Path;
  return Sources_[RootOf(index)]->filePath(ToSource(index));
}

// Picks the root with the longest path that holds the cleaned path. With roots "/" and "/home/u",
// "/home/u/Music/" cleans to "/home/u/Music", and both roots hold it. The longer "/home/u" wins,
// so the entry lies in the home branch. The result is invalid if the source has no index for the
// path.
QModelIndex TFolderTreeModel::IndexOfPath(const QString& path) const {
  const QString clean = QDir::cleanPath(path);
  int best = -1;
  for (int r = 0; r < static_cast<int>(Roots_.size()); ++r)
    if (Holds(Roots_[r].Path, clean) && (best < 0 || Roots_[r].Path.size() > Roots_[best].Path.size())) best = r;
  if (best < 0) return {};
  QModelIndex mapped;
  return FromSource(Sources_[best]->index(clean), best, mapped) ? mapped : QModelIndex();
}

}  // namespace quenza
