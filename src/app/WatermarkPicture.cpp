/*
 * Draws watermark items into Qt pictures and blends them onto 24-bit bitmaps. A text item is
 * measured and drawn at a fixed 96 dots per inch into a transparent premultiplied picture, then
 * optionally flattened onto its opaque background colour. CompositeOver lays such a layer over a
 * bitmap pixel by pixel with the shared rounding of Over. Image items are read into Format_BGR888
 * and scaled to their drawn size in a separate step, so a read picture can be rescaled without
 * reading the file again. Running out of memory while drawing, reading or scaling gives a null
 * picture rather than an exception.
 */
#include "app/WatermarkPicture.h"

#include <QColor>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstring>
#include <new>

#include "app/BgrColor.h"

namespace quenza {
namespace {

// 96 dots per inch.
constexpr int kDotsPerMeter = 3780;

// False with no application at all, or with one that is not a QGuiApplication. In that case the
// text functions give null pictures or a 1 x 1 box.
bool HasGuiApplication() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A transparent premultiplied picture at 96 dots per inch; null when it cannot be made.
QImage TransparentPicture(int width, int height) {
  // A zero or negative size gives a null picture.
  if (width <= 0 || height <= 0) return {};
  QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
  // The QImage is null when its pixels could not be allocated.
  if (picture.isNull()) return {};
  picture.setDotsPerMeterX(kDotsPerMeter);
  picture.setDotsPerMeterY(kDotsPerMeter);
  // The fill is needed because a new QImage's pixels are not initialised.
  picture.fill(Qt::transparent);
  return picture;
}

// d = s + d * (255 - a) / 255 for one channel of a premultiplied source.
inline uint8_t Over(unsigned s, unsigned d, unsigned k) { return static_cast<uint8_t>(s + (d * k + 127) / 255); }

}  // namespace

QFont WatermarkFont(const TWmFont& f) {
  QFont font(QString::fromStdString(f.Name));
  // A size of 0 or below becomes 1 point.
  font.setPointSize(std::max(1, f.Size));
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  return font;
}

QSize WatermarkTextBoxSize(const TWmFont& font, const std::string& text) {
  if (!HasGuiApplication()) return {1, 1};
  // Measured on a picture of the resolution the text is drawn at.
  QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  // The 1 x 1 picture only lends its 96 dots per inch to the metrics; nothing is drawn on it.
  device.setDotsPerMeterX(kDotsPerMeter);
  device.setDotsPerMeterY(kDotsPerMeter);
  const QFontMetrics metrics(WatermarkFont(font), &device);
  // horizontalAdvance measures how far the pen travels. An empty text therefore gives width 2 and
  // the font's line height.
  return {std::max(1, metrics.horizontalAdvance(QString::fromStdString(text)) + 2), std::max(1, metrics.height())};
}

QImage RenderWatermarkText(const TWmRec& item) {
  if (item.Text.empty() || !HasGuiApplication()) return {};
  try {
    // The box comes from the stored TextWidth and TextHeight, so text wider than the box is cut at
    // the picture's right edge.
    QImage layer = TransparentPicture(item.TextWidth, item.TextHeight);
    if (layer.isNull()) return {};
    QPainter painter;
    // If the painter cannot start on the picture, the null result means nothing is drawn.
    if (!painter.begin(&layer)) return {};
    painter.setFont(WatermarkFont(item.Font));
    painter.setPen(ColorFromBgr(item.Font.Color));
    painter.drawText(QRect(0, 0, layer.width(), layer.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(item.Text));
    // A failed end also gives null rather than a half-drawn layer.
    if (!painter.end()) return {};
    return layer;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

QImage WatermarkTextLayer(const TWmRec& item) {
  QImage layer = RenderWatermarkText(item);
  // Without a background, the text stays premultiplied on transparent surroundings for
  // CompositeOver to blend.
  if (layer.isNull() || !item.HasBackground) return layer;
  const QColor back = ColorFromBgr(item.BackColor);
  const unsigned br = static_cast<unsigned>(back.red()), bg = static_cast<unsigned>(back.green()),
                 bb = static_cast<unsigned>(back.blue());
  for (int y = 0; y < layer.height(); ++y) {
    auto* p = reinterpret_cast<QRgb*>(layer.scanLine(y));
    for (int x = 0; x < layer.width(); ++x) {
      const QRgb s = p[x];
      // k is the share of the background that shows through. Where the text is fully transparent,
      // s is 0 and k is 255, so the pixel becomes exactly the background colour. Because
      // premultiplied s never exceeds alpha, s + d * k / 255 stays within 255.
      const unsigned k = 255 - static_cast<unsigned>(qAlpha(s));
      // qRgb sets alpha to 255, so the finished layer is opaque and is still valid premultiplied
      // data.
      p[x] = qRgb(Over(static_cast<unsigned>(qRed(s)), br, k), Over(static_cast<unsigned>(qGreen(s)), bg, k),
                  Over(static_cast<unsigned>(qBlue(s)), bb, k));
    }
  }
  return layer;
}

void CompositeOver(TBitmap& box, const QImage& layer) {
  // Only the overlap of the two sizes is blended. A larger layer is cropped, and a smaller one
  // leaves the rest of the box untouched.
  const int width = std::min(box.Width(), layer.width());
  const int height = std::min(box.Height(), layer.height());
  for (int y = 0; y < height; ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    uint8_t* d = box.ScanLine(y);
    for (int x = 0; x < width; ++x, d += 3) {
      const QRgb p = s[x];
      const unsigned a = static_cast<unsigned>(qAlpha(p));
      // Skipping fully transparent pixels gives the same result as blending them, since their
      // colour is 0 and Over would return d.
      if (a == 0) continue;
      const unsigned k = 255 - a;
      // The bitmap's bytes are read as blue, green, red per pixel, the reverse of the layer's
      // channels. Over adds 127 before dividing so the result rounds. Example: s 100, d 200, alpha
      // 128 gives 100 + 25527 / 255 = 200.
      d[0] = Over(static_cast<unsigned>(qBlue(p)), d[0], k);
      d[1] = Over(static_cast<unsigned>(qGreen(p)), d[1], k);
      d[2] = Over(static_cast<unsigned>(qRed(p)), d[2], k);
    }
  }
}

QImage ReadWatermarkPicture(const std::string& file) {
  if (file.empty()) return {};
  try {
    // A file that cannot be read, or is in a format Qt does not know, gives a null QImage.
    QImage picture(QString::fromStdString(file));
    if (picture.isNull()) return {};
    // Dropping the alpha channel keeps the colours under it.
    if (picture.hasAlphaChannel()) picture = picture.convertToFormat(QImage::Format_ARGB32);
    return picture.convertToFormat(QImage::Format_BGR888);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

QImage ScaleWatermarkPicture(const QImage& picture, int width, int height) {
  // Returns the input itself for a null picture, a non-positive target size or an equal size. A
  // null read therefore passes through LoadWatermarkPicture as null.
  if (picture.isNull() || width <= 0 || height <= 0 || picture.size() == QSize(width, height)) return picture;
  try {
    // The picture is scaled in a 32-bit format and converted back, so the result is Format_BGR888
    // like ReadWatermarkPicture's.
    return picture.convertToFormat(QImage::Format_RGB32)
        .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_BGR888);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

QImage LoadWatermarkPicture(const std::string& file, int width, int height) {
  return ScaleWatermarkPicture(ReadWatermarkPicture(file), width, height);
}

}  // namespace quenza
