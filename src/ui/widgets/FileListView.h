#pragma once
// The file list's look: owner-drawn rows (alternating colours, selection fill and frame,
// the drawn check box) and the empty list's background picture.

#include <QStyledItemDelegate>
#include <QTreeWidget>

class QSvgRenderer;

namespace quenza {

class TFileListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // A press on the drawn check box toggles it.
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// The list widget: paints the empty-list picture while it has no rows and takes file
// drops from file managers (handed to the owner through a callback).
class TFileListWidget : public QTreeWidget {
 public:
  explicit TFileListWidget(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;

 private:
  QSvgRenderer* EmptyPicture_;
};

}  // namespace quenza
