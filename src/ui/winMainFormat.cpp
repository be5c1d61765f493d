// The main window's profile drop-down: building, opening and closing, expanding and
// collapsing categories, and choosing a profile.

#include <QCursor>
#include <QLineEdit>
#include <QToolButton>

#include "ui/widgets/FormatDropDown.h"
#include "ui/winMain.h"

namespace quenza {

namespace {
// Left edge of a header row that toggles it.
constexpr int kToggleWidth = 20;
}  // namespace

void TfrmMain::BuildFormatDropDown() {
  auto* list = new TFormatDropDown(this);
  list->setObjectName("lst1");
  list->hide();
  list->OnRowPressed = [this](int row, int x) { FormatListPressed(row, x); };
  list->OnRowDoubleClicked = [this](int row) {
    if (row < Formats_.Count() && Formats_.Row(row).Info.IsCategory && Formats_.Toggle(row)) {
      static_cast<TFormatDropDown*>(lst1)->SetRows(Formats_);
      PlaceFormatList();
    }
  };
  lst1 = list;
  connect(imgbtn1, &QToolButton::clicked, this, [this] {
    if (FormatListVisible())
      HideFormatList();
    else
      ShowFormatList(false);
  });
}

void TfrmMain::FillFormatList() {
  Formats_.Build(*Settings_);
  static_cast<TFormatDropDown*>(lst1)->SetRows(Formats_);
  lst1->hide();
  const std::string name = Settings_->FormatName();
  edt1->setText(QString::fromStdString(name));
  edt1->setCursorPosition(0);
  lst1->setCurrentRow(Formats_.FindRow(name));
  PlaceFormatList();
}

bool TfrmMain::FormatListVisible() const { return lst1 && lst1->isVisible(); }

void TfrmMain::PlaceFormatList() {
  const int height = DropDownListHeight(Formats_.Count());
  lst1->setGeometry(edt1->x(), edt1->y() - height, edt1->width(), height);
}

void TfrmMain::ShowFormatList(bool movePointer) {
  const std::string name = Settings_->FormatName();
  const int row = Formats_.FindRow(name);
  if (row >= 0)
    lst1->setCurrentRow(row);
  else
    lst1->setCurrentRow(-1);
  PlaceFormatList();
  lst1->show();
  lst1->raise();
  if (row >= 0) {
    lst1->scrollToItem(lst1->item(row));
    if (movePointer) {
      const QRect r = lst1->visualItemRect(lst1->item(row));
      QCursor::setPos(lst1->viewport()->mapToGlobal(r.center()));
    }
  }
}

void TfrmMain::HideFormatList() {
  if (lst1) lst1->hide();
}

void TfrmMain::FormatListPressed(int row, int x) {
  if (row < 0 || row >= Formats_.Count()) return;
  const TFormatRow& r = Formats_.Row(row);
  if (r.Info.IsCategory) {
    if (x < kToggleWidth && Formats_.Toggle(row)) {
      static_cast<TFormatDropDown*>(lst1)->SetRows(Formats_);
      lst1->setCurrentRow(row);
      PlaceFormatList();
    }
    return;
  }
  if (Formats_.SelectProfile(row, *Settings_)) {
    edt1->setText(QString::fromStdString(r.Text));
    edt1->setCursorPosition(0);
    HideFormatList();
  }
}

}  // namespace quenza
