#include "ui/widgets/FileListView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace quenza {

namespace {

// Windows colour values (0x00BBGGRR) of the rows.
QColor WinColor(unsigned bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

constexpr int kRowHeight = 20;

}  // namespace

void TFileListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  const bool focused = option.state & QStyle::State_HasFocus;
  QColor back = index.row() % 2 ? WinColor(0xF6E6E2) : QColor(Qt::white);
  if (selected) back = focused ? WinColor(0xECCCB9) : WinColor(0xF8ECE5);
  p->save();
  p->fillRect(r, back);

  QRect text = r.adjusted(4, 0, -4, 0);
  if (index.column() == 0) {
    // The drawn check box: a 2-pixel black square with a tick when checked.
    const int x = r.x(), y = r.y();
    const int bottom = r.y() + std::min(r.height(), 16);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(QPen(Qt::black, 2));
    p->setBrush(Qt::white);
    p->drawRect(QRect(QPoint(x + 3, y + 3), QPoint(x + 14, bottom - 2)));
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
      p->setRenderHint(QPainter::Antialiasing, true);
      p->drawPolyline(QPolygon({QPoint(x + 5, y + 8), QPoint(x + 7, y + 12), QPoint(x + 12, y + 5)}));
    }
    text.setLeft(x + 19);
  }
  p->setPen(QColor(0x1A, 0x1A, 0x2E));
  p->setFont(option.font);
  const QString s = index.data(Qt::DisplayRole).toString();
  const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask);
  // Paths keep their file name in view.
  const QString shown =
      option.fontMetrics.elidedText(s, index.column() == 0 ? Qt::ElideMiddle : Qt::ElideRight, text.width());
  p->drawText(text, (align ? align : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  p->restore();
}

QSize TFileListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  s.setHeight(kRowHeight);
  return s;
}

bool TFileListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  const QEvent::Type type = event->type();
  if (index.column() == 0 &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick)) {
    auto* me = static_cast<QMouseEvent*>(event);
    const QRect box(option.rect.x(), option.rect.y(), 18, option.rect.height());
    if (me->button() == Qt::LeftButton && box.contains(me->position().toPoint())) {
      // The drawn box toggles on the release, as a check box does; the press and a
      // double click on it do nothing else.
      if (type != QEvent::MouseButtonRelease) return true;
      const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
      return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

TFileListWidget::TFileListWidget(QWidget* parent)
    : QTreeWidget(parent), EmptyPicture_(new QSvgRenderer(QStringLiteral(":/pictures/list_empty.svg"), this)) {
  setItemDelegate(new TFileListDelegate(this));
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setContextMenuPolicy(Qt::CustomContextMenu);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
}

void TFileListWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const {
  QTreeWidget::drawRow(painter, options, index);
  // The selection frame is drawn over the whole row.
  if (selectionModel()->isRowSelected(index.row(), index.parent())) {
    const bool focused = currentIndex().row() == index.row() && hasFocus();
    painter->save();
    painter->setPen(WinColor(focused ? 0xDAA07A : 0xE2B598));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(options.rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
}

void TFileListWidget::paintEvent(QPaintEvent* event) {
  if (topLevelItemCount() > 0) {
    QTreeWidget::paintEvent(event);
    return;
  }
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  if (EmptyPicture_->isValid()) {
    const QSize size = EmptyPicture_->defaultSize().scaled(viewport()->size(), Qt::KeepAspectRatio);
    EmptyPicture_->render(&p, QRectF(QPointF(0, 0), size));
  }
}

}  // namespace quenza
