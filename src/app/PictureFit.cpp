/*
 * Centres a picture inside a box at its own aspect ratio, rounding the margins half to even, and
 * paints it into a canvas at that place. DrawFitted asks FitRect where the picture goes within the
 * whole canvas, then scales the picture into that rectangle.
 */
#include "app/PictureFit.h"

#include <QPainter>

#include "app/Rounding.h"

namespace quenza {

TFittedRect FitRect(int pictureWidth, int pictureHeight, const TFittedRect& box) {
  // A zero or negative picture size or an empty box gives an all-zero rectangle instead of
  // dividing by zero below.
  if (pictureWidth <= 0 || pictureHeight <= 0 || box.Empty()) return {};
  const double a = static_cast<double>(pictureWidth) / box.Width;
  const double r = static_cast<double>(pictureHeight) / box.Height;
  // Example: a 200x100 picture in a 100x100 box gives a=2 and r=1, so it keeps the full width at
  // height 50, with margin 25, giving {0, 25, 100, 50}.
  if (a >= r) {
    const auto margin = static_cast<int>(RoundHalfToEven((box.Height - pictureHeight / a) / 2));
    // The height is the box height less both rounded margins, so the top and bottom margins are
    // always equal.
    return {box.X, box.Y + margin, box.Width, box.Height - 2 * margin};
  }
  const auto margin = static_cast<int>(RoundHalfToEven((box.Width - pictureWidth / r) / 2));
  return {box.X + margin, box.Y, box.Width - 2 * margin, box.Height};
}

TFittedRect DrawFitted(QImage& canvas, const QImage& picture) {
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return {};
  const TFittedRect r = FitRect(picture.width(), picture.height(), {0, 0, canvas.width(), canvas.height()});
  // A canvas without pixels gives an empty fit, so nothing is painted.
  if (r.Empty()) return {};
  QPainter p(&canvas);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(r.X, r.Y, r.Width, r.Height), picture);
  return {r.X + 1, r.Y + 1, r.Width - 2, r.Height - 2};
}

}  // namespace quenza
