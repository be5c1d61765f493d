/*
 * Takes pictures from the player's play thread and has the GUI thread show them. Present, Fill,
 * DrawWaveform and Close each build one picture or background and hand it to Post. Post stores it
 * under fLock, replacing any not yet shown, and queues at most one update. paintEvent and Snapshot
 * pull the newest stored picture with TakePosted and draw it over its background colour. The
 * widget size lives in atomics, so the play thread can read SurfaceSize while resizeEvent writes
 * it.
 */
#include "ui/widgets/PlayerView.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include "app/BgrColor.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace quenza {

TPlayerView::TPlayerView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(16, 16);
  // Records the starting size so SurfaceSize answers correctly before the first resize event.
  fWidth = width();
  fHeight = height();
}

TPlayerView::~TPlayerView() { sws_freeContext(fScaler); }

// The requested size is ignored; the display is always as large as the widget currently is.
TDisplaySize TPlayerView::Open(TDisplaySize) { return SurfaceSize(); }

TDisplaySize TPlayerView::SurfaceSize() const { return {fWidth.load(), fHeight.load()}; }

void TPlayerView::Present(const AVFrame* picture, const TDisplayRect& rect) {
  if (rect.Width <= 0 || rect.Height <= 0) return;
  // libswscale's fast YUV-to-RGB paths write whole groups of 8 pixels and leave the last
  // pixels of a row unwritten when the row has no room past its end (854 wide: 848), so
  // each row gets that room.
  const int stride = FFALIGN(rect.Width * 4, 64);
  auto* buffer = static_cast<uchar*>(av_malloc(static_cast<size_t>(stride) * rect.Height));
  if (!buffer) return;
  // The image owns the buffer: its cleanup function releases it with av_free when the image data
  // goes.
  QImage image(buffer, rect.Width, rect.Height, stride, QImage::Format_RGB32, [](void* p) { av_free(p); }, buffer);
  if (image.isNull()) {
    av_free(buffer);
    return;
  }
  // The cached context is reused while source size, format and target size stay the same;
  // otherwise a new one replaces it. Frames are scaled straight to the target rectangle's size.
  fScaler = sws_getCachedContext(fScaler, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                 rect.Width, rect.Height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!fScaler) return;
  uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  if (sws_scale(fScaler, picture->data, picture->linesize, 0, picture->height, dst, dstStride) <= 0) return;
  // The picture is painted at rect's top-left over black, so any area it leaves uncovered reads as
  // black.
  Post(std::move(image), QRect(rect.X, rect.Y, rect.Width, rect.Height), qRgb(0, 0, 0));
}

// Posts no picture, only a background converted from the player's BGR colour value.
void TPlayerView::Fill(uint32_t colour) { Post(QImage(), QRect(), ColorFromBgr(colour).rgb()); }

void TPlayerView::DrawWaveform(const TWaveformPicture& wave) {
  if (wave.Size.Empty()) return;
  QImage image(wave.Size.Width, wave.Size.Height, QImage::Format_RGB32);
  if (image.isNull()) return;
  RenderWaveform(wave, reinterpret_cast<uint32_t*>(image.bits()), static_cast<int>(image.bytesPerLine() / 4),
                 qRgb(0, 0, 0), qRgb(255, 255, 255));
  Post(std::move(image), QRect(0, 0, wave.Size.Width, wave.Size.Height), qRgb(0, 0, 0));
}

// Clears the widget to black; the previous picture is dropped.
void TPlayerView::Close() { Post(QImage(), QRect(), qRgb(0, 0, 0)); }

void TPlayerView::Post(QImage image, const QRect& rect, QRgb background) {
  {
    std::lock_guard guard(fLock);
    fPosted = std::move(image);
    fPostedRect = rect;
    fPostedBackground = background;
    fHasPosted = true;
  }
  // Only the first Post since the last repaint queues a call. Later posts just replace the stored
  // picture, so a fast play thread never floods the event queue, and the newest picture wins.
  if (!fUpdateQueued.exchange(true))
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The flag is cleared before update, so a Post arriving after this point queues another
          // repaint instead of being lost.
          fUpdateQueued = false;
          update();
        },
        Qt::QueuedConnection);
}

void TPlayerView::TakePosted() {
  std::lock_guard guard(fLock);
  // When nothing new was posted, the front picture stays and is painted again, as on an expose.
  if (!fHasPosted) return;
  fFront = std::move(fPosted);
  fPosted = QImage();
  fFrontRect = fPostedRect;
  fBackground = fPostedBackground;
  fHasPosted = false;
}

void TPlayerView::paintEvent(QPaintEvent*) {
  TakePosted();
  QPainter painter(this);
  // The background fills the whole widget first, which WA_OpaquePaintEvent relies on since Qt does
  // not clear it.
  painter.fillRect(rect(), QColor(fBackground));
  if (!fFront.isNull()) painter.drawImage(fFrontRect.topLeft(), fFront);
}

QImage TPlayerView::Snapshot() {
  TakePosted();
  // Builds the same composition as paintEvent, off screen and at the widget's size.
  QImage image(size(), QImage::Format_RGB32);
  image.fill(fBackground);
  if (!fFront.isNull()) {
    QPainter painter(&image);
    painter.drawImage(fFrontRect.topLeft(), fFront);
  }
  return image;
}

void TPlayerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fWidth = event->size().width();
  fHeight = event->size().height();
  // Passes the new size on so the player can lay out its picture for it.
  NotifyResized({fWidth.load(), fHeight.load()});
}

void TPlayerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Stored on show so WindowId can be read from any thread.
  fWindowId = static_cast<unsigned>(effectiveWinId());
}

}  // namespace quenza
