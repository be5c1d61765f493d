#pragma once
// The colours a colour box offers: the 16 standard colours, four more, then the
// desktop's colours by role (their RGB taken from the application's palette when
// asked for, so a choice always stores a plain 0x00BBGGRR value).

#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

namespace quenza {

struct TListedColour {
  QString Name;
  QColor Colour;
};

// Standard and extra colours, then the palette's colours; needs a QGuiApplication for
// the latter (without one only the first 20 are listed).
std::vector<TListedColour> ColourBoxColours();

// Positions of the defaults of the watermark dialog's boxes.
inline constexpr int kColourBlueIndex = 12;   // text colour
inline constexpr int kColourGreenIndex = 2;   // box colour, RGB (0, 128, 0)
inline constexpr int kFixedColourCount = 20;  // standard and extra colours

}  // namespace quenza
