/*
 * Draws and drives the converter's file list. TFileListDelegate paints each cell at a fixed height
 * with alternating row colours, a selection tint, and a drawn check box in column 0 that it
 * toggles itself. TFileListView shows the model, draws a frame over selected rows, shows a picture
 * when there are no rows, and shows a header only while the model has columns. It takes dropped
 * local files while AcceptingFiles_ is set, and reports drops, selection changes and
 * double-clicked rows through signals.
 */
#include "ui/widgets/FileListView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

#include "app/BgrColor.h"
#include "app/FileListModel.h"

namespace quenza {

namespace {
constexpr int kRowHeight = 20;
}  // namespace

void TFileListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  const bool focused = option.state & QStyle::State_HasFocus;
  QColor back = index.row() % 2 ? ColorFromBgr(0xF6E6E2) : QColor(Qt::white);
  // A selected row takes one tint when the cell has focus and another when it does not; odd rows
  // otherwise get the alternate back.
  if (selected) back = focused ? ColorFromBgr(0xECCCB9) : ColorFromBgr(0xF8ECE5);
  p->save();
  p->fillRect(r, back);

  QRect text = r.adjusted(4, 0, -4, 0);
  if (index.column() == 0) {
    // The drawn check box: a 2-pixel black square with a tick when checked.
    const int x = r.x(), y = r.y();
    // The box's bottom is capped at 16 pixels below the row's top. With 20-pixel rows the box
    // spans y+3 to y+14.
    const int bottom = r.y() + std::min(r.height(), 16);
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(QPen(Qt::black, 2));
    p->setBrush(Qt::white);
    p->drawRect(QRect(QPoint(x + 3, y + 3), QPoint(x + 14, bottom - 2)));
    if (index.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
      p->setRenderHint(QPainter::Antialiasing, true);
      p->drawPolyline(QPolygon({QPoint(x + 5, y + 8), QPoint(x + 7, y + 12), QPoint(x + 12, y + 5)}));
    }
    // The text starts at x+19, just past the 18-pixel hit area that editorEvent uses.
    text.setLeft(x + 19);
  }
  p->setPen(QColor(0x1A, 0x1A, 0x2E));
  p->setFont(option.font);
  const QString s = index.data(Qt::DisplayRole).toString();
  // Only the model's horizontal alignment is used; vertical centring is always added, and no
  // alignment means left.
  const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask);
  // Paths keep their file name in view.
  const QString shown =
      option.fontMetrics.elidedText(s, index.column() == 0 ? Qt::ElideMiddle : Qt::ElideRight, text.width());
  p->drawText(text, (align ? align : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  p->restore();
}

QSize TFileListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  // Fixes every row at one height, in line with the view's setUniformRowHeights.
  s.setHeight(kRowHeight);
  return s;
}

// Takes left-button clicks within the leftmost 18 pixels of column 0. The release flips the check
// state through the model's setData and returns its result. Other events, buttons and columns go
// to the base delegate.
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

// The empty-list picture is read from the resource once and owned by the view as a child. Editing
// is off, the view accepts drops only, and the header stays hidden until ColumnsChanged finds
// columns.
TFileListView::TFileListView(TFileListModel& model, QWidget* parent)
    : QTreeView(parent),
      Model_(model),
      EmptyPicture_(new QSvgRenderer(QStringLiteral(":/pictures/list_empty.svg"), this)) {
  setModel(&Model_);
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
  setHeaderHidden(true);
  connect(&Model_, &QAbstractItemModel::columnsInserted, this, &TFileListView::ColumnsChanged);
  connect(&Model_, &QAbstractItemModel::columnsRemoved, this, &TFileListView::ColumnsChanged);
  connect(&Model_, &QAbstractItemModel::modelReset, this, &TFileListView::ColumnsChanged);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit SelectionChanged(); });
}

void TFileListView::ColumnsChanged() {
  const bool shown = Model_.columnCount() > 0;
  setHeaderHidden(!shown);
  if (!shown) return;
  // Each section takes the model's fixed ColumnWidth for its column.
  for (int i = 0; i < Model_.columnCount(); ++i) header()->resizeSection(i, TFileListModel::ColumnWidth(i));
}

int TFileListView::SelectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  // With single selection, at most one row can be selected.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TFileListView::SelectRow(int row) {
  // Any row out of range, -1 included, clears the selection and the current index instead.
  if (row < 0 || row >= Model_.rowCount()) {
    ClearSelection();
    return;
  }
  const QModelIndex index = Model_.index(row, 0);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFileListView::ClearSelection() {
  selectionModel()->clearSelection();
  // Clears the current index too, with NoUpdate, so no row counts as current in drawRow's focus
  // test.
  selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void TFileListView::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const {
  // The base row is drawn first, so the frame lies over every cell's fill. The frame takes its
  // darker colour only when this row is current and the view has focus.
  QTreeView::drawRow(painter, options, index);
  // The selection frame is drawn over the whole row.
  if (selectionModel()->isRowSelected(index.row(), index.parent())) {
    const bool focused = currentIndex().row() == index.row() && hasFocus();
    painter->save();
    painter->setPen(ColorFromBgr(focused ? 0xDAA07A : 0xE2B598));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(options.rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
}

void TFileListView::paintEvent(QPaintEvent* event) {
  // With no rows, only a white viewport and the picture are painted. The picture is scaled to fit
  // with its aspect kept, at the top-left; an invalid picture leaves the viewport white.
  if (Model_.rowCount() > 0) {
    QTreeView::paintEvent(event);
    return;
  }
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), Qt::white);
  if (EmptyPicture_->isValid()) {
    const QSize size = EmptyPicture_->defaultSize().scaled(viewport()->size(), Qt::KeepAspectRatio);
    EmptyPicture_->render(&p, QRectF(QPointF(0, 0), size));
  }
}

void TFileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Base handling runs first. Only a left double click on an existing row emits RowDoubleClicked;
  // a click below the last row hits no index.
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) emit RowDoubleClicked(index.row());
}

bool TFileListView::TakesDrop(const QDropEvent* event) const {
  // Any list of URLs is taken here; non-local ones are dropped out only in dropEvent.
  return AcceptingFiles_ && event->mimeData()->hasUrls();
}

// Entering follows the same rule as moving.
void TFileListView::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TFileListView::dragMoveEvent(QDragMoveEvent* event) {
  if (TakesDrop(event)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

// Only local files are passed on. The drop is accepted as a copy even when none are local, so
// FilesDropped may carry an empty list.
void TFileListView::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit FilesDropped(paths);
}

}  // namespace quenza
