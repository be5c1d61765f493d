/*
 * Paints the settings dialog's choice rows and fixes each row at kRowHeight pixels, keeping the
 * base delegate's width.
 */
#include "ui/widgets/ChoiceRowDelegate.h"

#include <QPainter>

namespace quenza {

void TChoiceRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect r = option.rect;
  // Saving and restoring the painter undoes these pen and font changes before the view paints on.
  p->save();
  if (option.state & QStyle::State_Selected) {
    p->fillRect(r, QColor(185, 204, 236));
    p->setPen(QColor(122, 160, 218));
    p->drawRect(r.adjusted(2, 2, -3, -3));
  } else {
    p->fillRect(r, Qt::white);
  }
  p->setFont(option.font);
  p->setPen(Qt::black);
  const QRect textRect = r.adjusted(3, 0, -3, 0);
  const QString text = index.data(Qt::DisplayRole).toString();
  p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
              option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
  p->restore();
}

QSize TChoiceRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
}

}  // namespace quenza
