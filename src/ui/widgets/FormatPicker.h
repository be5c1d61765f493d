#pragma once
// TFormatPicker: the output profile box with its drop-down: the read-only box edt1
// showing the current profile's name, its arrow imgbtn1 and the two-level list lst1
// (category headers that open and close, profiles under them). The three widgets are
// children of the window given; the list opens over the window's other controls,
// upward (the main window) or downward (the settings dialog).
//
// A click on the box or the arrow opens or closes the list (opening from the box moves
// the pointer to the current profile's row; a double click on the box opens it without
// moving the pointer); the row under the pointer is highlighted; a press within the
// leftmost 20 pixels of a header, or a double click on it, opens or closes that
// category; a press on a profile raises ProfileChosen and closes the list. A press
// anywhere else in the application, or the application losing the focus, closes it.
//
// The picker does not write the settings file: its owner decides what choosing a profile
// means (the main window stores it at once, the settings dialog on OK). GUI thread only.

#include <QObject>
#include <QRect>
#include <string>

#include "app/FormatCatalogue.h"

class QLineEdit;
class QToolButton;
class QWidget;

namespace quenza {

class TFormatDropDown;
class TSettingsStore;

class TFormatPicker : public QObject {
  Q_OBJECT

 public:
  enum class TDirection { Up, Down };

  // box: edt1's rectangle in the window; the arrow sits at its right end.
  TFormatPicker(QWidget* window, const QRect& box, TDirection direction);
  ~TFormatPicker() override;

  // Rebuilds the rows from the catalogue's categories and the collapse states stored in
  // section "lstformat", and shows the name in the box (the matching row becomes the
  // current one).
  void Build(const TSettingsStore& settings, const std::string& name);
  // Writes the collapse states to section "lstformat".
  bool SaveCollapseStates(TSettingsStore& settings) const;
  // Shows the name in the box.
  void ShowName(const std::string& name);
  // Where the name starts inside the box (2, 0 unless set).
  void SetTextInset(int left, int top);
  std::string Name() const;

  void ShowList(bool movePointer);
  void HideList();
  bool ListVisible() const;
  const TFormatList& Formats() const { return Formats_; }

 signals:
  // The box or its arrow is about to open the list: a chance to refresh the name shown.
  void Opening();
  // A profile row was pressed.
  void ProfileChosen(int code, const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceList();
  void RowPressed(int row, int x);
  void RowDoubleClicked(int row);
  void RefreshRows();

  QWidget* Window_;
  TDirection Direction_;
  TFormatList Formats_;
  QLineEdit* edt1 = nullptr;
  QToolButton* imgbtn1 = nullptr;
  TFormatDropDown* lst1 = nullptr;
};

}  // namespace quenza
