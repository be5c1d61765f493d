#pragma once
// The profile drop-down's list: category headers with their expand glyph and icon,
// format rows in navy, the row under the pointer highlighted.

#include <QListWidget>
#include <QStyledItemDelegate>

#include "app/FormatCatalogue.h"

namespace quenza {

class TFormatDropDown : public QListWidget {
  Q_OBJECT

 public:
  enum TRole { IsCategoryRole = Qt::UserRole + 1, CollapsedRole, CodeRole };

  explicit TFormatDropDown(QWidget* parent);

  // Rebuilds the rows from the list's model, keeping the current row.
  void SetRows(const TFormatList& formats);


 signals:
  // A left press on a row with its x within the row; a double click on a row.
  void OnRowPressed(int row, int x);
  void OnRowDoubleClicked(int row);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

class TFormatRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Picture of a category's icon; categories without their own picture share one.
QString CategoryPicture(int category);

}  // namespace quenza
