/*
 * Builds the crop dialog's right-hand picture and hands frames between threads. Render copies the
 * kept part of the frame into the reused Output_ and applies the effects; Paint draws both boxes.
 * TFrameMailbox rotates three owned bitmaps, copying only outside the lock.
 */
#include "app/CropPreview.h"

#include <algorithm>
#include <cstring>

#include "app/BitmapImage.h"
#include "app/ProgressRun.h"

namespace quenza {

const TBitmap& TCropPreview::Render(const TBitmap& frame, const TCropBands& crop, const TPictureEffectValues& effects) {
  // Left and top are held within the frame, and a negative right or bottom counts as 0. Example: a
  // 100-wide frame with Left 10 and Right 20 keeps 70 columns from column 10.
  const int left = std::clamp(crop.Left, 0, std::max(0, frame.Width()));
  const int top = std::clamp(crop.Top, 0, std::max(0, frame.Height()));
  const int width = std::max(0, frame.Width() - left - std::max(0, crop.Right));
  const int height = std::max(0, frame.Height() - top - std::max(0, crop.Bottom));
  Output_.SetSize(width, height);
  if (width <= 0 || height <= 0) return Output_;
  // Each row is copied at 3 bytes per pixel, starting left * 3 bytes into the source row.
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  const uint8_t* rows = frame.ConstRows(top, top + height);
  for (int y = 0; y < height; ++y)
    std::memcpy(Output_.RawScanLine(y), rows + static_cast<size_t>(y) * frame.Stride() + left * 3, rowBytes);
  // The effects change each pixel by itself: applying them to the part kept gives the
  // pixels of the whole frame's copy.
  ApplyPreviewEffects(Output_.RawScanLine(0), height > 1 ? Output_.RawScanLine(1) : nullptr, width, height, effects);
  return Output_;
}

TFittedRect TCropPreview::Paint(const TBitmap& frame, const TCropBands& crop, const TPictureEffectValues& effects,
                                QImage& left, QImage& right, const QColor& fill) {
  left.fill(fill);
  const TFittedRect shown = DrawFitted(left, BitmapAsImage(frame));
  // Render has to run before right is drawn, because it refreshes Output_.
  Render(frame, crop, effects);
  right.fill(fill);
  DrawFitted(right, BitmapAsImage(Output_));
  return shown;
}

TFrameMailbox::TFrameMailbox()
    : Spare_(std::make_unique<TBitmap>()), Posted_(std::make_unique<TBitmap>()), Front_(std::make_unique<TBitmap>()) {}

TFrameMailbox::~TFrameMailbox() = default;

void TFrameMailbox::Put(const TBitmap& picture) {
  CopyBitmap(picture, *Spare_);
  std::lock_guard guard(Lock_);
  // Posted_ now holds the new copy, and Spare_ holds the older buffer for the next Put to
  // overwrite.
  std::swap(Spare_, Posted_);
  Fresh_ = true;
}

bool TFrameMailbox::Take() {
  {
    std::lock_guard guard(Lock_);
    if (!Fresh_) return false;
    // The old front goes to Posted_, and clearing Fresh_ keeps it from being taken again.
    std::swap(Posted_, Front_);
    Fresh_ = false;
  }
  HasLatest_ = true;
  return true;
}

}  // namespace quenza
