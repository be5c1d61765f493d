/*
 * Builds the list a colour box offers: a fixed table of 20 named colours, followed, when the
 * process runs a QGuiApplication, by 13 colours read by role from the application palette and made
 * opaque.
 */
#include "app/ColourList.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace quenza {

std::vector<TListedColour> ColourBoxColours() {
  // The order is fixed: the header's default positions index into it (Green is at 2, Blue at 12),
  // and kFixedColourCount counts these 20.
  std::vector<TListedColour> colours = {
      {"Black", QColor(0, 0, 0)},          {"Maroon", QColor(128, 0, 0)},      {"Green", QColor(0, 128, 0)},
      {"Olive", QColor(128, 128, 0)},      {"Navy", QColor(0, 0, 128)},        {"Purple", QColor(128, 0, 128)},
      {"Teal", QColor(0, 128, 128)},       {"Gray", QColor(128, 128, 128)},    {"Silver", QColor(192, 192, 192)},
      {"Red", QColor(255, 0, 0)},          {"Lime", QColor(0, 255, 0)},        {"Yellow", QColor(255, 255, 0)},
      {"Blue", QColor(0, 0, 255)},         {"Fuchsia", QColor(255, 0, 255)},   {"Aqua", QColor(0, 255, 255)},
      {"White", QColor(255, 255, 255)},    {"Money Green", QColor(192, 220, 192)},
      {"Sky Blue", QColor(166, 202, 240)}, {"Cream", QColor(255, 251, 240)},   {"Medium Gray", QColor(160, 160, 164)},
  };
  // qobject_cast gives null both when there is no application object and when it is a plain
  // QCoreApplication, so a console process gets only the 20 fixed colours, because the palette can
  // only be read from a QGuiApplication.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return colours;
  const QPalette palette = QGuiApplication::palette();
  struct TRole {
    const char* Name;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
  };
  // Every role is read from the Active group except Gray Text, which is the Disabled group's text
  // colour.
  const TRole roles[] = {
      {"Background", QPalette::Active, QPalette::Window},
      {"Button Face", QPalette::Active, QPalette::Button},
      {"Button Highlight", QPalette::Active, QPalette::Light},
      {"Button Shadow", QPalette::Active, QPalette::Mid},
      {"Button Text", QPalette::Active, QPalette::ButtonText},
      {"Gray Text", QPalette::Disabled, QPalette::Text},
      {"Highlight", QPalette::Active, QPalette::Highlight},
      {"Highlight Text", QPalette::Active, QPalette::HighlightedText},
      {"Info Background", QPalette::Active, QPalette::ToolTipBase},
      {"Info Text", QPalette::Active, QPalette::ToolTipText},
      {"Window", QPalette::Active, QPalette::Base},
      {"Window Frame", QPalette::Active, QPalette::Shadow},
      {"Window Text", QPalette::Active, QPalette::WindowText},
  };
  for (const TRole& r : roles) {
    QColor c = palette.color(r.Group, r.Role);
    // Palette colours can carry transparency; forcing alpha to 255 keeps every listed colour
    // opaque like the fixed ones.
    c.setAlpha(255);
    colours.push_back({QString::fromLatin1(r.Name), c});
  }
  return colours;
}

}  // namespace quenza
