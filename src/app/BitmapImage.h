#pragma once
// A 24-bit bitmap seen as a QImage without copying.

#include <QImage>

#include "engine/Bitmap.h"

namespace quenza {

// Shares the bitmap's pixels: valid while the bitmap keeps its size and is not freed.
// A bitmap without pixels gives a null image.
inline QImage BitmapAsImage(const TBitmap& bitmap) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0) return {};
  return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888);
}

}  // namespace quenza
