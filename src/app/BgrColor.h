#pragma once
// Colours kept as 0x00BBGGRR values (watermark fonts and boxes, the list's rows).

#include <QColor>
#include <cstdint>

namespace quenza {

// The colour of a 0x00BBGGRR value; the top byte is not used.
inline QColor ColorFromBgr(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

// The 0x00BBGGRR value of a colour (its alpha is dropped).
inline std::uint32_t BgrFromColor(const QColor& color) {
  return static_cast<std::uint32_t>(color.red()) | (static_cast<std::uint32_t>(color.green()) << 8) |
         (static_cast<std::uint32_t>(color.blue()) << 16);
}

}  // namespace quenza
