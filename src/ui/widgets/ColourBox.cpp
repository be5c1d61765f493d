/*
 * Builds the colour drop-down from ColourBoxColours, one swatch icon per entry, and keeps each
 * QColor as its item data, which Colour reads back.
 */
#include "ui/widgets/ColourBox.h"

#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

#include "app/ColourList.h"

namespace quenza {
namespace {

// The 22 by 12 swatch matches the icon size and has a one-pixel black edge.
QIcon Swatch(const QColor& colour) {
  QPixmap swatch(22, 12);
  swatch.fill(colour);
  QPainter p(&swatch);
  p.setPen(Qt::black);
  p.drawRect(0, 0, 21, 11);
  return QIcon(swatch);
}

}  // namespace

TColourBox::TColourBox(QWidget* parent) : QComboBox(parent) {
  setIconSize(QSize(22, 12));
  setMaxVisibleItems(16);
  for (const TListedColour& c : ColourBoxColours()) addItem(Swatch(c.Colour), c.Name, c.Colour);
  // Only activated, which comes from the user, raises ColourChosen.
  connect(this, &QComboBox::activated, this, [this](int) { emit ColourChosen(Colour()); });
}

QColor TColourBox::Colour() const { return currentData().value<QColor>(); }

void TColourBox::SetColour(const QColor& colour) {
  const QSignalBlocker quiet(this);
  for (int i = 0; i < count(); ++i)
    if (itemData(i).value<QColor>().rgb() == colour.rgb()) {
      setCurrentIndex(i);
      return;
    }
  addItem(Swatch(colour), colour.name(), colour);
  setCurrentIndex(count() - 1);
}

}  // namespace quenza
