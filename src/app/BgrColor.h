#pragma once
// Colours stored as 0x00BBGGRR values (the settings, the entry records and the windows'
// colour tables use them) as Qt colours.

#include <QColor>
#include <cstdint>

namespace quenza {

inline QColor ColorFromBgr(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace quenza
