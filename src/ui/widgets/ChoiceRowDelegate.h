#pragma once
// The rows of the settings dialog's choice boxes, drawn by the dialog: the highlighted
// row light blue inside a darker blue frame (inset by 2 pixels) with black text, the
// other rows white; the text 3 pixels in from the left, on one line, vertically
// centred, cut with an ellipsis at the end.

#include <QStyledItemDelegate>

namespace quenza {

class TChoiceRowDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kRowHeight = 20;

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quenza
