/*
 * Shows the watermark items as fixed-height lines painted by a private delegate, with a line
 * editor that can be opened over one of them. Rows hold only their text and, under a custom role,
 * a kind that the delegate reads to pick the icon. QListWidget's row-change, click and
 * double-click signals are passed on as LineClicked and LineDoubleClicked with row numbers, while
 * RemoveLine, MoveLine and SetCurrentLine block the widget's signals during their changes. The
 * editor is a QLineEdit child of the viewport; Edited_ holds the row it edits and HideEditor
 * resets it to -1.
 */
#include "ui/widgets/WatermarkListBox.h"

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "app/FileEntry.h"

namespace quenza {
namespace {

// The role that carries each line's kind, read back by the delegate.
constexpr int kKindRole = Qt::UserRole + 1;
// Both the delegate's row height and the editor's height, so the editor covers one line exactly.
constexpr int kLineHeight = 20;
// The icon spans x + 2 to x + 16, so the text starts 3 pixels after it.
constexpr int kTextLeft = 19;
const QColor kCurrentFill(185, 204, 236);
const QColor kCurrentFrame(122, 160, 218);
const QColor kLineFill(246, 247, 248);

class TLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Width follows the view; height is fixed.
    return {option.rect.width(), kLineHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const QRect r = option.rect;
    const bool current = option.state.testFlag(QStyle::State_Selected);
    if (current) {
      painter->fillRect(r, kCurrentFill);
      painter->setPen(kCurrentFrame);
      // Shrunk by one pixel so the right and bottom edges of the 1-pixel frame stay inside the
      // cell.
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    } else {
      painter->fillRect(r, kLineFill);
    }
    // Any kind other than kImageKind gets the text icon.
    const bool image = index.data(kKindRole).toInt() == TWmRec::kImageKind;
    // Function-level statics: each icon is loaded once and shared by every delegate.
    static const QIcon textIcon(":/pictures/watermark_text.svg");
    static const QIcon imageIcon(":/pictures/watermark_image.svg");
    (image ? imageIcon : textIcon).paint(painter, QRect(r.left() + 2, r.top() + (r.height() - 14) / 2, 14, 14));
    painter->setPen(Qt::black);
    painter->setFont(option.font);
    const QRect textRect = r.adjusted(kTextLeft, 0, -2, 0);
    const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
  }
};

}  // namespace

TWatermarkListBox::TWatermarkListBox(QWidget* parent) : QListWidget(parent) {
  setObjectName("lsbox");
  setItemDelegate(new TLineDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  // A viewport child takes viewport coordinates, the same ones visualItemRect returns.
  edt1 = new QLineEdit(viewport());
  edt1->setObjectName("edt1");
  QFont font = edt1->font();
  font.setPointSize(11);
  edt1->setFont(font);
  edt1->hide();
  // The filter catches Esc and focus loss on the editor.
  edt1->installEventFilter(this);
  connect(edt1, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Edits that arrive after HideEditor has set Edited_ to -1, or for a row that no longer
    // exists, are dropped.
    if (Edited_ < 0 || Edited_ >= count()) return;
    item(Edited_)->setText(text);
    emit TextEdited(Edited_, text);
  });
  // The text already reached the line through textEdited, so finishing only closes the editor.
  connect(edt1, &QLineEdit::editingFinished, this, &TWatermarkListBox::HideEditor);

  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 (no current line) is not reported.
    if (row >= 0) emit LineClicked(row);
  });
  // Clicking the current line also reports it; a click that changes the row reports it twice, once
  // here and once through currentRowChanged.
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) { emit LineClicked(row(i)); });
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* i) { emit LineDoubleClicked(row(i)); });
}

int TWatermarkListBox::AddLine(const QString& text, int kind) {
  auto* line = new QListWidgetItem(text);
  line->setData(kKindRole, kind);
  addItem(line);
  return count() - 1;
}

void TWatermarkListBox::RemoveLine(int line) {
  if (line < 0 || line >= count()) return;
  // Rows shift, so an open editor would sit over the wrong line.
  if (Edited_ >= 0) HideEditor();
  // While the blocker is in scope, the current row changes caused by the removal raise no
  // LineClicked.
  const QSignalBlocker quiet(this);
  // takeItem hands the item over, so it is deleted here.
  delete takeItem(line);
}

void TWatermarkListBox::MoveLine(int line, int step) {
  const int to = line + step;
  // Moves past either end are ignored: moving row 0 with step -1 gives to = -1 and does nothing.
  if (line < 0 || line >= count() || to < 0 || to >= count()) return;
  if (Edited_ >= 0) HideEditor();
  const QSignalBlocker quiet(this);
  QListWidgetItem* moved = takeItem(line);
  insertItem(to, moved);
  // Still under the blocker, so keeping the moved line current raises no LineClicked.
  setCurrentRow(to);
}

void TWatermarkListBox::SetLineText(int line, const QString& text) {
  if (line >= 0 && line < count()) item(line)->setText(text);
}

QString TWatermarkListBox::LineText(int line) const {
  return line >= 0 && line < count() ? item(line)->text() : QString();
}

void TWatermarkListBox::SetCurrentLine(int line) {
  const QSignalBlocker quiet(this);
  setCurrentRow(line);
  viewport()->update();
}

void TWatermarkListBox::EditLine(int line) {
  if (line < 0 || line >= count()) return;
  Edited_ = line;
  // Scrolling first puts the line on screen before its rectangle is read.
  scrollToItem(item(line));
  // Over the line's text.
  const QRect r = visualItemRect(item(line));
  // The editor starts 2 pixels left of where the text starts and reaches the viewport's right
  // edge.
  edt1->setGeometry(kTextLeft - 2, r.top(), viewport()->width() - (kTextLeft - 2), kLineHeight);
  edt1->setText(item(line)->text());
  edt1->show();
  edt1->setFocus();
  // With all the text selected, typing replaces it.
  edt1->selectAll();
}

void TWatermarkListBox::HideEditor() {
  if (Edited_ < 0 && edt1->isHidden()) return;
  Edited_ = -1;
  edt1->hide();
}

bool TWatermarkListBox::eventFilter(QObject* watched, QEvent* event) {
  // Esc closes the editor without reverting, since each edit has already been applied, and gives
  // focus back to the list; returning true consumes the key.
  if (watched == edt1 && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    HideEditor();
    setFocus();
    return true;
  }
  // Focus loss closes the editor but is still passed on.
  if (watched == edt1 && event->type() == QEvent::FocusOut) HideEditor();
  return QListWidget::eventFilter(watched, event);
}

}  // namespace quenza
