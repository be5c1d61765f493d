#pragma once
// TFileListView: the main window's file list (lvFIles) over the file list model.
// Owner-drawn rows (alternating colours, selection fill and frame, the drawn check box),
// the empty list's picture, whole-row single selection, the header shown only while the
// model has columns, and files dropped from file managers.
//
// Signals: FilesDropped with the local paths of a drop (only while AcceptingFiles);
// RowDoubleClicked after a left double click on a row; SelectionChanged when the
// selected row changes. The context menu is QWidget::customContextMenuRequested.

#include <QStyledItemDelegate>
#include <QTreeView>

class QSvgRenderer;

namespace quenza {

class TFileListModel;

class TFileListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A press on the drawn check box toggles it.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

class TFileListView : public QTreeView {
  Q_OBJECT

 public:
  TFileListView(TFileListModel& model, QWidget* parent);

  // The selected row; -1 when none is.
  int SelectedRow() const;
  // Selects the row and makes it the current one; -1 (or a row outside the list) clears
  // the selection and the current row.
  void SelectRow(int row);
  // Clears the selection and the current row without touching anything else.
  void ClearSelection();
  // Whether drops of files are taken.
  void SetAcceptingFiles(bool accepting) { AcceptingFiles_ = accepting; }

 signals:
  void FilesDropped(const QStringList& paths);
  void RowDoubleClicked(int row);
  void SelectionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Sizes the columns and shows the header while the model has columns.
  void ColumnsChanged();
  bool TakesDrop(const QDropEvent* event) const;

  TFileListModel& Model_;
  QSvgRenderer* EmptyPicture_;
  bool AcceptingFiles_ = true;
};

}  // namespace quenza
