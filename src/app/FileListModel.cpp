/*
 * Keeps the main window's file list as a Qt table model whose rows live in Rows_, each owning its
 * entry through a unique_ptr so the entry keeps its address while the vector grows. Columns_ is 0
 * while the list is empty: Add inserts the five columns before the first row, Remove takes them
 * away after the last, and Clear resets both at once. The setters check the row, change the stored
 * row and then tell the view through CellChanged (a dataChanged on one cell). Changes to the
 * entry, check state, state or temporary file also emit EntryChanged; text-only changes do not.
 */
#include "app/FileListModel.h"

#include <utility>

namespace quenza {

namespace {

// One look per column, indexed by TColumn, so the order of kColumns must follow
// colSource..colProgress.
struct TColumnLook {
  const char* Title;
  int Width;
  Qt::Alignment Align;
};
const TColumnLook kColumns[TFileListModel::kColumnCount] = {
    {"Source", 140, Qt::AlignLeft},         {"Length", 65, Qt::AlignRight},
    {"Trimmed Length", 90, Qt::AlignRight}, {"Destination File", 120, Qt::AlignLeft},
    {"Progress", 60, Qt::AlignRight},
};

// Guards the static lookups: a column outside 0..4 gets an empty title, width 0 and left
// alignment.
bool ValidColumn(int column) { return column >= 0 && column < TFileListModel::kColumnCount; }

// What became of the row's file, for its "Progress" cell's tool tip.
QVariant StateTip(TRowState state, const std::string& reason) {
  // Only a finished row has a tool tip; Waiting falls through to an empty QVariant, which shows
  // none.
  switch (state) {
    case TRowState::Done: return QStringLiteral("Converted");
    case TRowState::Stopped: return QStringLiteral("Stopped before its end");
    case TRowState::Failed:
      return reason.empty() ? QStringLiteral("Failed") : "Failed: " + QString::fromStdString(reason);
    case TRowState::Waiting: break;
  }
  return {};
}

}  // namespace

QString TFileListModel::ColumnTitle(int column) {
  return ValidColumn(column) ? QString::fromLatin1(kColumns[column].Title) : QString();
}

int TFileListModel::ColumnWidth(int column) { return ValidColumn(column) ? kColumns[column].Width : 0; }

Qt::Alignment TFileListModel::ColumnAlignment(int column) {
  return ValidColumn(column) ? kColumns[column].Align : Qt::AlignLeft;
}

TFileListModel::TFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

TFileListModel::~TFileListModel() = default;

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns_; }

// Row and column are checked before Rows_ is indexed. The Length text is rebuilt from Duration on
// each call, while Trimmed Length and Progress are stored strings written by their setters.
QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !Valid(index.row()) || !ValidColumn(index.column())) return {};
  const TRow& r = Rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case colSource:
          return QString::fromStdString(r.Entry->SourceFile);
        case colLength:
          return QString::fromStdString(LengthColumnText(r.Duration));
        case colTrimmedLength:
          return QString::fromStdString(r.TrimmedLength);
        case colDestination:
          return QString::fromStdString(DestinationColumnText(r.Entry->DestFile));
        case colProgress:
          return QString::fromStdString(r.Progress);
      }
      return {};
    case Qt::ToolTipRole:
      if (index.column() == colSource) return QString::fromStdString(r.Entry->SourceFile);
      return index.column() == colProgress ? StateTip(r.State, r.Reason) : QVariant();
    case Qt::CheckStateRole:
      return index.column() == colSource ? QVariant(r.Checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::TextAlignmentRole:
      // Each cell takes its column's horizontal alignment, centred vertically.
      return QVariant::fromValue(ColumnAlignment(index.column()) | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers get nothing, and neither does any section while the list is empty, since
  // Columns_ is then 0.
  if (orientation != Qt::Horizontal || section >= Columns_) return {};
  if (role == Qt::DisplayRole) return ColumnTitle(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section) | Qt::AlignVCenter);
  return {};
}

// Only the Source column gets a check box, which matches setData accepting only that column.
Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == colSource) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != colSource || !Valid(index.row()))
    return false;
  // A partially checked value (1) counts as unchecked. SetChecked does nothing when the state is
  // unchanged.
  SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

// Columns must exist before the first row is inserted, so they are added in their own insert step.
// The new row starts checked (TRow's default), and its Trimmed Length starts as the full length's
// text. The row index returned is the count before the insert.
int TFileListModel::Add(TlvFilesRecord entry, std::int64_t durationUs) {
  if (Columns_ == 0) {
    beginInsertColumns(QModelIndex(), 0, kColumnCount - 1);
    Columns_ = kColumnCount;
    endInsertColumns();
  }
  const int row = Count();
  beginInsertRows(QModelIndex(), row, row);
  TRow r;
  r.Entry = std::make_unique<TlvFilesRecord>(std::move(entry));
  r.Duration = durationUs;
  r.TrimmedLength = LengthColumnText(durationUs);
  Rows_.push_back(std::move(r));
  endInsertRows();
  return row;
}

bool TFileListModel::Remove(int row) {
  if (!Valid(row)) return false;
  beginRemoveRows(QModelIndex(), row, row);
  Rows_.erase(Rows_.begin() + row);
  endRemoveRows();
  // Mirrors Add: removing the last row also removes the columns, after the rows are gone.
  if (Rows_.empty() && Columns_ > 0) {
    beginRemoveColumns(QModelIndex(), 0, Columns_ - 1);
    Columns_ = 0;
    endRemoveColumns();
  }
  return true;
}

void TFileListModel::Clear() {
  // An already empty model returns early, so the view is not reset for nothing.
  if (Rows_.empty() && Columns_ == 0) return;
  beginResetModel();
  Rows_.clear();
  Columns_ = 0;
  endResetModel();
}

const TlvFilesRecord* TFileListModel::Entry(int row) const {
  return Valid(row) ? Rows_[static_cast<std::size_t>(row)].Entry.get() : nullptr;
}

// The copy lets a dialog edit freely; the row is not touched until SetEntry hands it back.
std::optional<TlvFilesRecord> TFileListModel::CopyEntry(int row) const {
  if (!Valid(row)) return std::nullopt;
  return *Rows_[static_cast<std::size_t>(row)].Entry;
}

bool TFileListModel::SetEntry(int row, TlvFilesRecord entry) {
  if (!Valid(row)) return false;
  *Rows_[static_cast<std::size_t>(row)].Entry = std::move(entry);
  // The new value is assigned through the existing pointer, so the entry's address stays the same.
  // Every column is marked changed because the Source and Destination texts come from the entry.
  emit dataChanged(index(row, 0), index(row, Columns_ - 1));
  emit EntryChanged(row);
  return true;
}

std::vector<std::string> TFileListModel::Captions() const {
  std::vector<std::string> captions;
  captions.reserve(Rows_.size());
  for (const TRow& r : Rows_) captions.push_back(r.Entry->SourceFile);
  return captions;
}

std::int64_t TFileListModel::Duration(int row) const {
  return Valid(row) ? Rows_[static_cast<std::size_t>(row)].Duration : 0;
}

bool TFileListModel::IsChecked(int row) const { return Valid(row) && Rows_[static_cast<std::size_t>(row)].Checked; }

void TFileListModel::SetChecked(int row, bool checked) {
  // An unchanged state returns before any signal is sent, so clicking a box twice emits twice, not
  // four times.
  if (!Valid(row) || Rows_[static_cast<std::size_t>(row)].Checked == checked) return;
  Rows_[static_cast<std::size_t>(row)].Checked = checked;
  CellChanged(row, colSource, {Qt::CheckStateRole});
  emit EntryChanged(row);
}

std::vector<int> TFileListModel::CheckedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < Count(); ++i)
    if (Rows_[static_cast<std::size_t>(i)].Checked) rows.push_back(i);
  return rows;
}

void TFileListModel::SetTrimmedLength(int row, std::int64_t seconds) {
  if (!Valid(row)) return;
  // Stored as plain decimal seconds (90 gives "90"), unlike the initial text that Add builds with
  // LengthColumnText.
  Rows_[static_cast<std::size_t>(row)].TrimmedLength = std::to_string(seconds);
  CellChanged(row, colTrimmedLength);
}

std::string TFileListModel::TrimmedLength(int row) const {
  return Valid(row) ? Rows_[static_cast<std::size_t>(row)].TrimmedLength : std::string();
}

void TFileListModel::SetProgress(int row, int percent) {
  if (!Valid(row)) return;
  std::string text = ProgressColumnText(percent);
  TRow& r = Rows_[static_cast<std::size_t>(row)];
  // Compares the formatted text, so repeated reports of the same percentage, such as 42 twice,
  // update the view only once.
  if (r.Progress == text) return;
  r.Progress = std::move(text);
  CellChanged(row, colProgress);
}

TRowState TFileListModel::State(int row) const {
  return Valid(row) ? Rows_[static_cast<std::size_t>(row)].State : TRowState::Waiting;
}

std::string TFileListModel::Reason(int row) const {
  return Valid(row) ? Rows_[static_cast<std::size_t>(row)].Reason : std::string();
}

void TFileListModel::SetState(int row, TRowState state, std::string reason) {
  if (!Valid(row)) return;
  TRow& r = Rows_[static_cast<std::size_t>(row)];
  r.State = state;
  r.Reason = std::move(reason);
  // Only the tool tip depends on State and Reason, so only that role of the Progress cell is
  // announced. EntryChanged is sent even when the state is unchanged.
  CellChanged(row, colProgress, {Qt::ToolTipRole});
  emit EntryChanged(row);
}

std::string TFileListModel::Partial(int row) const {
  return Valid(row) ? Rows_[static_cast<std::size_t>(row)].Partial : std::string();
}

void TFileListModel::SetPartial(int row, std::string path) {
  if (!Valid(row) || Rows_[static_cast<std::size_t>(row)].Partial == path) return;
  Rows_[static_cast<std::size_t>(row)].Partial = std::move(path);
  // The temporary path is not shown in any cell, so only EntryChanged is sent.
  emit EntryChanged(row);
}

// The range covers exactly one cell; the roles default to DisplayRole.
void TFileListModel::CellChanged(int row, int column, const QList<int>& roles) {
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, roles);
}

}  // namespace quenza
