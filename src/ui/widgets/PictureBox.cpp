/*
 * Holds a QImage and paints it unscaled at the top-left; a null image paints nothing.
 */
#include "ui/widgets/PictureBox.h"

#include <QPainter>

namespace quenza {

void TPictureBox::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void TPictureBox::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter p(this);
  p.drawImage(0, 0, picture_);
}

}  // namespace quenza
