/*
 * Helpers for windows laid out by hand: centring on a screen, handing a drag to the window system,
 * drawing SVG files into pixmaps or images, and making buttons at fixed geometry.
 */
#include "ui/WindowHelpers.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QWidget>
#include <QWindow>

namespace quenza {

void CenterOnScreen(QWidget& window, const QSize& size) {
  const QScreen* screen = window.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // With the available area centred at (960,520) and a 400x300 size, the window moves to
  // (760,370).
  window.move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

bool StartWindowDrag(QWidget& window, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return false;
  QWindow* handle = window.windowHandle();
  // False when the window has no native handle yet or the platform refuses the move, leaving the
  // event unaccepted for the caller.
  if (!handle || !handle->startSystemMove()) return false;
  event->accept();
  return true;
}

QPixmap RenderSvgPixmap(const QString& path, const QSize& size) {
  QSvgRenderer renderer{path};
  // Twice the size in pixels, paired with device pixel ratio 2 below so it lays out at the
  // requested size.
  QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p);
  // The painter must end before the image is converted.
  p.end();
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(2.0);
  return pixmap;
}

QImage RenderSvgImage(const QString& path, const QSize& size, const QColor& background) {
  // RGB32 has no alpha channel, so the background shows wherever the picture draws nothing.
  QImage image(size, QImage::Format_RGB32);
  image.fill(background);
  QSvgRenderer renderer{path};
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
  return image;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& rect) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(rect);
  button->setAutoDefault(false);
  return button;
}

}  // namespace quenza
