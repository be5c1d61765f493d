#pragma once
// TColourBox: a drop-down of colours with a swatch and a name each (ColourBoxColours):
// the standard colours, four more, the desktop's colours by role. A colour that is not
// listed (set from a stored item) is added at the end under its #RRGGBB name. Main
// thread.

#include <QColor>
#include <QComboBox>

namespace quenza {

class TColourBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TColourBox(QWidget* parent = nullptr);

  QColor Colour() const;
  // Shows the first entry of this colour (adding one when none has it), without
  // raising ColourChosen.
  void SetColour(const QColor& colour);

 signals:
  // The user chose a colour.
  void ColourChosen(const QColor& colour);
};

}  // namespace quenza
