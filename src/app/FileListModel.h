#pragma once
// TFileListModel: the rows of the main window's file list. Each row owns the entry
// record of one file and shows it in five columns ("Source" with the row's check box,
// "Length", "Trimmed Length", "Destination File", "Progress"). The list view, Add,
// Remove, Clear, Start, the run's handlers and the dialogs all go through it; nothing
// else keeps rows. A dialog edits a copy of an entry (CopyEntry) and hands it back on OK
// (SetEntry).
//
// The columns exist only while there are rows: the first row adds them, the last one
// takes them away again (the empty list shows a picture instead).
//
// Threads: main thread. During a run the conversion's frame hook reads entries (Entry)
// on a worker thread; rows do not change then (the list commands are disabled), and an
// entry keeps its address for as long as its row exists.

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FileEntry.h"

namespace quenza {

// What became of a row's file: waiting to be converted (a new row), converted, failed
// (with the reason) or stopped before its end.
enum class TRowState { Waiting, Done, Failed, Stopped };

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { colSource, colLength, colTrimmedLength, colDestination, colProgress, kColumnCount };
  static QString ColumnTitle(int column);
  static int ColumnWidth(int column);
  static Qt::Alignment ColumnAlignment(int column);

  explicit TFileListModel(QObject* parent = nullptr);
  ~TFileListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The check box of the first column.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  int Count() const { return static_cast<int>(Rows_.size()); }
  bool Empty() const { return Rows_.empty(); }

  // Appends a checked row for a file just added, whose source is durationUs long.
  // Returns the new row's index.
  int Add(TlvFilesRecord entry, std::int64_t durationUs);
  // False for a row outside the list.
  bool Remove(int row);
  void Clear();

  // The row's entry; null for a row outside the list.
  const TlvFilesRecord* Entry(int row) const;
  // A copy of the row's entry for a dialog to edit; nothing for a row outside the list.
  std::optional<TlvFilesRecord> CopyEntry(int row) const;
  // Replaces the row's entry (a dialog's OK). False for a row outside the list.
  bool SetEntry(int row, TlvFilesRecord entry);
  // The rows' source paths, in row order.
  std::vector<std::string> Captions() const;
  // The source's duration given when the row was added.
  std::int64_t Duration(int row) const;

  bool IsChecked(int row) const;
  void SetChecked(int row, bool checked);
  // The checked rows in list order.
  std::vector<int> CheckedRows() const;

  // "Trimmed Length": whole seconds.
  void SetTrimmedLength(int row, std::int64_t seconds);
  // The "Trimmed Length" text.
  std::string TrimmedLength(int row) const;
  // "Progress": the percentage followed by "%".
  void SetProgress(int row, int percent);

  // The row's state and, for a failed row, the reason; Waiting for a row outside the list.
  TRowState State(int row) const;
  std::string Reason(int row) const;
  void SetState(int row, TRowState state, std::string reason = {});
  // The temporary file the row's output is written under while a run converts it
  // (empty when there is none): what an interrupted run leaves behind. Setting it emits
  // EntryChanged. The saved list names it, so that a start after a crash removes it.
  std::string Partial(int row) const;
  void SetPartial(int row, std::string path);

 signals:
  // A row's entry, check state, state or temporary output changed (not its texts).
  void EntryChanged(int row);

 private:
  struct TRow {
    std::unique_ptr<TlvFilesRecord> Entry;
    std::int64_t Duration = 0;
    std::string TrimmedLength;
    std::string Progress;
    bool Checked = true;
    TRowState State = TRowState::Waiting;
    std::string Reason;
    std::string Partial;
  };
  bool Valid(int row) const { return row >= 0 && row < Count(); }
  void CellChanged(int row, int column, const QList<int>& roles = {Qt::DisplayRole});

  std::vector<TRow> Rows_;
  int Columns_ = 0;
};

}  // namespace quenza
