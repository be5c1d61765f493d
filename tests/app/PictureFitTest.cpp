// FitRect and DrawFitted: a picture centred and aspect-correct in a box.

#include <gtest/gtest.h>

#include <QImage>

#include "app/PictureFit.h"

namespace quenza {
namespace {

TEST(PictureFit, FitRectInAPlacedBox) {
  // The crop dialog's box: a 720 x 480 picture spans the width, margins round(11.5) = 12.
  EXPECT_EQ(FitRect(720, 480, {0, 0, 420, 303}), (TFittedRect{0, 12, 420, 279}));
  EXPECT_EQ(FitRect(720, 480, {12, 42, 420, 303}), (TFittedRect{12, 54, 420, 279}));
  // Taller than the box: full height, margins at the sides.
  EXPECT_EQ(FitRect(480, 720, {10, 0, 420, 303}), (TFittedRect{10 + 109, 0, 202, 303}));
  EXPECT_EQ(FitRect(0, 720, {0, 0, 420, 303}), TFittedRect{});
  EXPECT_TRUE(FitRect(0, 720, {0, 0, 420, 303}).Empty());
}

TEST(PictureFit, DrawFittedStretchesAndReturnsTheInnerRectangle) {
  QImage canvas(420, 303, QImage::Format_RGB32);
  canvas.fill(QColor(166, 202, 240));
  QImage picture(720, 480, QImage::Format_BGR888);
  picture.fill(QColor(200, 30, 40));
  const TFittedRect inner = DrawFitted(canvas, picture);
  EXPECT_EQ(inner, (TFittedRect{1, 13, 418, 277}));
  EXPECT_EQ(canvas.pixelColor(0, 12), QColor(200, 30, 40)) << "the picture fills FitRect";
  EXPECT_EQ(canvas.pixelColor(419, 290), QColor(200, 30, 40));
  EXPECT_EQ(canvas.pixelColor(0, 11), QColor(166, 202, 240)) << "the margins stay";
  EXPECT_EQ(canvas.pixelColor(200, 291), QColor(166, 202, 240));

  // Nothing is drawn for an empty picture.
  const QImage before = canvas.copy();
  EXPECT_TRUE(DrawFitted(canvas, QImage()).Empty());
  EXPECT_EQ(canvas, before);
}

}  // namespace
}  // namespace quenza
