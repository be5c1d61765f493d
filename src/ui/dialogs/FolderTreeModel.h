#pragma once
// TFolderTreeModel: the folder chooser's tree. Its top rows are the places a user
// starts from (home, the file system root, mounted volumes); below each lie that
// folder's sub-folders, read by a QFileSystemModel of the row's own (folders only,
// hidden ones left out, sorted by name, kept up to date as folders come and go). The
// same folder may appear under two top rows (home also lies below the root); each row
// is its own branch.
//
// An entry's index carries its branch: top rows have no internal pointer, entries
// below point at a key (branch, node of the branch's QFileSystemModel) that the model
// keeps while it lives. The source models' changes reach the view as this model's own.
//
// GUI thread only (the source models gather on threads of their own and report on the
// GUI thread).

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QPersistentModelIndex>
#include <QString>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QFileSystemModel;

namespace quenza {

// Icons and type names by kind only (drive, folder, file). A file's contents are never
// read: finding its type from them would read every file of a listed folder on the GUI
// thread, and reading some files (/proc/kmsg, devices) blocks for ever.
class TFolderIcons : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;
};

class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum class TPlace { Home, FileSystem, Volume };
  struct TRoot {
    QString Caption;
    QString Path;
    TPlace Place = TPlace::Volume;
  };

  explicit TFolderTreeModel(std::vector<TRoot> roots, QObject* parent = nullptr);
  ~TFolderTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const std::vector<TRoot>& Roots() const { return Roots_; }
  // The folder of an entry; empty for an invalid index.
  QString FilePath(const QModelIndex& index) const;
  // The entry of an existing folder in the branch of the deepest top row that holds it
  // (the top row itself for its own folder); invalid when no top row holds it.
  QModelIndex IndexOfPath(const QString& path) const;

 signals:
  // A source model has read the folder's entries.
  void DirectoryLoaded(const QString& path);

 private:
  class TSource;
  struct TKey {
    int Root;
    void* Node;
  };

  void Connect(int root);
  // The root of an index of this model (its branch).
  int RootOf(const QModelIndex& index) const;
  QModelIndex ToSource(const QModelIndex& index) const;
  // The entry of a source index of the root's model; false when it lies outside the
  // branch. The root's own folder maps to its top row.
  bool FromSource(const QModelIndex& source, int root, QModelIndex& mapped) const;
  QModelIndex MakeEntry(int root, const QModelIndex& source) const;
  TKey* KeyOf(int root, void* node) const;

  std::vector<TRoot> Roots_;
  std::vector<std::unique_ptr<TSource>> Sources_;
  std::vector<QPersistentModelIndex> RootSources_;
  mutable std::map<std::pair<int, void*>, std::unique_ptr<TKey>> Keys_;
  TFolderIcons Icons_;
  // Persistent entries across a source's layout change, with their source entries.
  QModelIndexList LayoutEntries_;
  std::vector<std::pair<int, QPersistentModelIndex>> LayoutSources_;
};

}  // namespace quenza
