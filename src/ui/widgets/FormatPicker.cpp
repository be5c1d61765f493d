/*
 * Puts a read-only box, an arrow button and a TFormatDropDown into a window, all three as children
 * of that window, and keeps the rows in a TFormatList that Build fills from the settings. The
 * picker filters events on the box and on the window; while the list is open it also filters every
 * event in the application, so a press outside the list closes it. Row presses come back from the
 * list as signals: on a header they toggle the category and the rows are rebuilt; on a profile
 * they show its name, close the list and emit ProfileChosen. Build must run before the list has
 * any rows to show.
 */
#include "ui/widgets/FormatPicker.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include "ui/widgets/FormatDropDown.h"

namespace quenza {

namespace {
// Left edge of a header row that toggles it.
constexpr int kToggleWidth = 20;
}  // namespace

TFormatPicker::TFormatPicker(QWidget* window, const QRect& box, TDirection direction)
    : QObject(window), Window_(window), Direction_(direction) {
  edt1 = new QLineEdit(window);
  edt1->setObjectName("edt1");
  edt1->setGeometry(box);
  edt1->setReadOnly(true);
  edt1->setFocusPolicy(Qt::NoFocus);
  edt1->setCursor(Qt::ArrowCursor);
  // The 20-pixel right margin keeps the name clear of the arrow button placed over the box's right
  // end.
  edt1->setTextMargins(2, 0, 20, 0);
  edt1->installEventFilter(this);

  imgbtn1 = new QToolButton(window);
  imgbtn1->setObjectName("imgbtn1");
  // For a box at (10, 10) that is 200 wide, right() is 209, so the arrow sits at x 192 and y 12
  // with a size of 16×18.
  imgbtn1->setGeometry(box.right() - 17, box.top() + 2, 16, 18);
  imgbtn1->setIcon(QIcon(":/pictures/dropdown_arrow.svg"));
  imgbtn1->setIconSize(QSize(12, 12));
  imgbtn1->setAutoRaise(true);
  imgbtn1->setFocusPolicy(Qt::NoFocus);
  // The arrow is created after the box, and raise keeps it drawn above the box's right end.
  imgbtn1->raise();
  connect(imgbtn1, &QToolButton::clicked, this, [this] {
    if (ListVisible())
      HideList();
    else
      ShowList(false);
  });

  lst1 = new TFormatDropDown(window);
  lst1->setObjectName("lst1");
  // The list stays hidden until ShowList places and shows it.
  lst1->hide();
  connect(lst1, &TFormatDropDown::OnRowPressed, this, &TFormatPicker::RowPressed);
  connect(lst1, &TFormatDropDown::OnRowDoubleClicked, this, &TFormatPicker::RowDoubleClicked);
  // The application losing the focus closes the list.
  window->installEventFilter(this);
}

// Removing the application filter covers a picker destroyed while its list is open; Qt ignores the
// request when no such filter is installed.
TFormatPicker::~TFormatPicker() { qApp->removeEventFilter(this); }

void TFormatPicker::Build(const TSettingsStore& settings, const std::string& name) {
  // The steps run in order: the rows exist before SetRows copies them, ShowName looks its name up
  // among them, and PlaceList sizes the list from their count.
  Formats_.Build(settings);
  lst1->SetRows(Formats_);
  HideList();
  ShowName(name);
  PlaceList();
}

bool TFormatPicker::SaveCollapseStates(TSettingsStore& settings) const { return Formats_.SaveCollapseStates(settings); }

void TFormatPicker::ShowName(const std::string& name) {
  edt1->setText(QString::fromStdString(name));
  edt1->setCursorPosition(0);
  lst1->setCurrentRow(Formats_.FindRow(name));
}

// Only the left and top margins change; the right margin stays 20 for the arrow.
void TFormatPicker::SetTextInset(int left, int top) { edt1->setTextMargins(left, top, 20, 0); }

std::string TFormatPicker::Name() const { return edt1->text().toStdString(); }

bool TFormatPicker::ListVisible() const { return lst1->isVisible(); }

void TFormatPicker::PlaceList() {
  const QRect box = edt1->geometry();
  // Upward, the list's bottom meets the box's top. Downward, it starts at box.bottom(), which is
  // top + height - 1: for a box at y 100 that is 22 high, the list starts at y 121.
  if (Direction_ == TDirection::Up) {
    const int height = DropDownListHeight(Formats_.Count());
    lst1->setGeometry(box.x(), box.y() - height, box.width(), height);
  } else {
    const int height = DropDownBelowListHeight(Formats_.Count());
    lst1->setGeometry(box.x(), box.bottom(), box.width(), height);
  }
}

void TFormatPicker::ShowList(bool movePointer) {
  // Opening is emitted before the name is read back, so a handler that updates the box is
  // reflected in the row that becomes current.
  emit Opening();
  const int row = Formats_.FindRow(Name());
  lst1->setCurrentRow(row);
  PlaceList();
  lst1->show();
  lst1->raise();
  // Presses anywhere are watched while the list is open.
  qApp->installEventFilter(this);
  if (row >= 0) {
    lst1->scrollToItem(lst1->item(row));
    if (movePointer) {
      const QRect r = lst1->visualItemRect(lst1->item(row));
      // The pointer goes to the centre of the current row, mapped from the list's viewport to
      // screen coordinates.
      QCursor::setPos(lst1->viewport()->mapToGlobal(r.center()));
    }
  }
}

void TFormatPicker::HideList() {
  lst1->hide();
  qApp->removeEventFilter(this);
}

// SetRows keeps the current row index, and PlaceList runs again because the list's height follows
// the row count; for an upward list its top moves too.
void TFormatPicker::RefreshRows() {
  lst1->SetRows(Formats_);
  PlaceList();
}

void TFormatPicker::RowPressed(int row, int x) {
  if (row < 0 || row >= Formats_.Count()) return;
  const TFormatRow& r = Formats_.Row(row);
  if (r.Info.IsCategory) {
    // A press on a header toggles it only inside the leftmost kToggleWidth pixels; elsewhere on a
    // header a press does nothing. After a toggle the pressed header is made current again.
    if (x < kToggleWidth && Formats_.Toggle(row)) {
      RefreshRows();
      lst1->setCurrentRow(row);
    }
    return;
  }
  // The name is shown and the list closed before ProfileChosen, so handlers of the signal see the
  // new name and a closed list.
  ShowName(r.Text);
  HideList();
  emit ProfileChosen(r.Info.Code, QString::fromStdString(r.Text));
}

void TFormatPicker::RowDoubleClicked(int row) {
  // A double click toggles a header wherever it lands in the row; on a profile row it does
  // nothing.
  if (row < Formats_.Count() && Formats_.Row(row).Info.IsCategory && Formats_.Toggle(row)) RefreshRows();
}

bool TFormatPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edt1) {
    // The left press is consumed, so the read-only box never takes it. Opening from here moves the
    // pointer to the current row.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (ListVisible())
        HideList();
      else
        ShowList(true);
      return true;
    }
    // A double click always opens the list, without moving the pointer.
    if (event->type() == QEvent::MouseButtonDblClick) {
      ShowList(false);
      return true;
    }
    return false;
  }
  // The window losing activation closes the list; the event still goes on to the window.
  if (watched == Window_ && event->type() == QEvent::ActivationChange && !Window_->isActiveWindow()) {
    HideList();
    return false;
  }
  // A press anywhere outside the list, its arrow and its box closes it.
  if (event->type() == QEvent::MouseButtonPress && ListVisible()) {
    // Presses on the list's own children, such as its viewport, count as inside through
    // isAncestorOf. The press is never consumed, so it still reaches its target after the list
    // closes.
    if (auto* w = qobject_cast<QWidget*>(watched)) {
      const bool inside = w == lst1 || lst1->isAncestorOf(w) || w == imgbtn1 || w == edt1;
      if (!inside) HideList();
    }
  }
  return false;
}

}  // namespace quenza
