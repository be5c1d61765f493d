/*
 * Shows a two-level list of format rows: category headers and the formats under them. SetRows
 * rebuilds one item per row of a TFormatList and stores the header flag, collapsed state and code
 * in custom item roles, which TFormatRowDelegate reads back when it paints. Left presses and
 * double clicks on a row are not passed to the list's own handling; they become signals carrying
 * the row (and, for a press, the x within it). Mouse tracking makes the row under the pointer
 * current, and that current row is what the delegate draws highlighted.
 */
#include "ui/widgets/FormatDropDown.h"

#include <QFile>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

#include "app/BgrColor.h"

namespace quenza {

namespace {


}  // namespace

// The resource is checked on every call: category 3 gives ":/pictures/category_3.svg" when that
// resource exists, and otherwise the shared "other" picture.
QString CategoryPicture(int category) {
  const QString own = QString(":/pictures/category_%1.svg").arg(category);
  return QFile::exists(own) ? own : QString(":/pictures/category_other.svg");
}

TFormatDropDown::TFormatDropDown(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new TFormatRowDelegate(this));
  setMouseTracking(true);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::Box);
}

void TFormatDropDown::SetRows(const TFormatList& formats) {
  // clear() drops the current row, so it is read first. It is put back only while it still fits:
  // current 7 with 5 new rows leaves no current row.
  const int current = currentRow();
  clear();
  for (const TFormatRow& r : formats.Rows()) {
    auto* item = new QListWidgetItem(QString::fromStdString(r.Text), this);
    item->setData(IsCategoryRole, r.Info.IsCategory);
    item->setData(CollapsedRole, r.Info.Collapsed);
    item->setData(CodeRole, r.Info.Code);
    // Every item gets the same fixed height, matching the delegate's sizeHint and the uniform item
    // sizes set in the constructor.
    item->setSizeHint(QSize(0, kFormatRowHeight));
  }
  if (current >= 0 && current < count()) setCurrentRow(current);
}

void TFormatDropDown::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int row = indexAt(pos).row();
  // A left press on a row is accepted without the base handler, so the list's own selection does
  // not move on a press. Other buttons, and presses below the last row (row -1), go to
  // QListWidget.
  if (event->button() == Qt::LeftButton && row >= 0) {
    // x is made relative to the row's left edge. A press at viewport x 12 on a row starting at 0
    // sends 12, which the picker compares with its toggle strip.
    emit OnRowPressed(row, pos.x() - visualRect(indexAt(pos)).x());
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
}

void TFormatDropDown::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = indexAt(event->position().toPoint()).row();
  if (event->button() == Qt::LeftButton && row >= 0) {
    emit OnRowDoubleClicked(row);
    event->accept();
    return;
  }
  QListWidget::mouseDoubleClickEvent(event);
}

void TFormatDropDown::mouseMoveEvent(QMouseEvent* event) {
  // The row under the pointer becomes the current one.
  const int row = indexAt(event->position().toPoint()).row();
  // This runs without a button held because mouse tracking is on. The row is set only when it
  // differs, so moving within one row does no work.
  if (row >= 0 && row != currentRow()) setCurrentRow(row);
  QListWidget::mouseMoveEvent(event);
}

void TFormatRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect r = option.rect;
  // In single selection mode setCurrentRow also selects the row, so the current row is the one
  // that arrives here with State_Selected.
  const bool current = option.state & QStyle::State_Selected;
  // save/restore keeps the pen and font set below from leaking into the next row painted.
  p->save();
  if (current) {
    p->fillRect(r, ColorFromBgr(0xECCCB9));
    p->setPen(ColorFromBgr(0xDAA07A));
    // The frame is inset 2 pixels on each side; the extra -1 on the right and bottom allows for
    // drawRect with a 1-pixel pen reaching one pixel past the rectangle.
    p->drawRect(r.adjusted(2, 2, -3, -3));
  } else {
    p->fillRect(r, ColorFromBgr(0xF8F7F6));
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  if (index.data(TFormatDropDown::IsCategoryRole).toBool()) {
    const bool collapsed = index.data(TFormatDropDown::CollapsedRole).toBool();
    const int category = index.data(TFormatDropDown::CodeRole).toInt();
    const QIcon glyph(collapsed ? ":/pictures/expand_collapsed.svg" : ":/pictures/expand_expanded.svg");
    // The glyph is vertically centred: in a 24-pixel row it sits at y + 4. It spans x+1 to x+17,
    // and the category icon after it spans x+20 to x+40.
    glyph.paint(p, QRect(r.x() + 1, r.y() + (r.height() - 16) / 2, 16, 16));
    QIcon(CategoryPicture(category)).paint(p, QRect(r.x() + 20, r.y() + (r.height() - 20) / 2, 20, 20));
    QFont bold = option.font;
    bold.setBold(true);
    p->setFont(bold);
    p->setPen(QColor(0x10, 0x20, 0x40));
    // Header text starts at x+45, after the glyph and the icon, and is only clipped, not elided.
    p->drawText(QRect(r.x() + 45, r.y() + 2, r.width() - 47, r.height() - 4), Qt::AlignLeft | Qt::AlignVCenter, text);
  } else {
    p->setFont(option.font);
    p->setPen(ColorFromBgr(0x800000));
    // Format rows are indented to x+25 and elided with a trailing ellipsis to the row width minus
    // 27.
    p->drawText(QRect(r.x() + 25, r.y() + 2, r.width() - 27, r.height() - 4), Qt::AlignLeft | Qt::AlignVCenter,
                option.fontMetrics.elidedText(text, Qt::ElideRight, r.width() - 27));
  }
  p->restore();
}

QSize TFormatRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return QSize(0, kFormatRowHeight);
}

}  // namespace quenza
