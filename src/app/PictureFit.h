#pragma once
// Placing a picture centred and aspect-correct in a box: the progress window's picture,
// the crop dialog's two boxes and anything else that shows a frame fitted.

#include <QImage>

namespace quenza {

struct TFittedRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  bool operator==(const TFittedRect&) const = default;
};

// Where a picture of this size goes inside the box: the full width with equal top and
// bottom margins when it is relatively wider than the box (or as wide), else the full
// height with equal side margins. Margins are rounded half to even. An empty picture or
// box gives an empty rectangle.
TFittedRect FitRect(int pictureWidth, int pictureHeight, const TFittedRect& box);

// Stretches the picture into FitRect of the whole canvas (smoothly) and returns that
// rectangle shrunk by 1 pixel on every side. An empty picture draws nothing and gives an
// empty rectangle.
TFittedRect DrawFitted(QImage& canvas, const QImage& picture);

}  // namespace quenza
