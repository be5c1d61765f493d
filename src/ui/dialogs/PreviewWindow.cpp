/*
 * Shows a converted bitmap in a small tool window that stays on top. A factory creates the window
 * only inside a QApplication on its GUI thread. TQtPreviewWindow adapts the TPreviewWindow
 * interface, turning each TBitmap into a QImage for the widget. ShowPicture copies the picture and
 * sizes the window to it; only the first picture centres and shows the window. Closing the window
 * runs the callback given at creation.
 */
#include "ui/dialogs/PreviewWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include "app/BitmapImage.h"
#include "ui/WindowHelpers.h"

namespace quenza {

namespace {

// Holds the widget by value, so destroying the adapter destroys the window.
class TQtPreviewWindow : public TPreviewWindow {
 public:
  explicit TQtPreviewWindow(std::function<void()> onClosed) : window_(std::move(onClosed)) {}
  void Draw(const TBitmap& bitmap, const std::string& caption) override {
    window_.ShowPicture(BitmapAsImage(bitmap), QString::fromStdString(caption));
  }

 private:
  TfrmPreviewWindow window_;
};

}  // namespace

TfrmPreviewWindow::TfrmPreviewWindow(std::function<void()> onClosed)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      onClosed_(std::move(onClosed)) {
  setObjectName("frmPreview");
  // paintEvent covers every pixel, with the image sized to the window or black, so Qt need not
  // clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TfrmPreviewWindow::ShowPicture(const QImage& picture, const QString& caption) {
  if (picture.isNull()) return;
  const bool first = shown_ == 0;
  // Takes a deep copy, so later changes to the caller's image data do not show.
  picture_ = picture.copy();
  ++shown_;
  setWindowTitle(caption);
  if (size() != picture_.size()) setFixedSize(picture_.size());
  // Only the first picture centres and shows the window; later ones leave it where the user
  // dragged it.
  if (first) {
    CenterOnScreen(*this, picture_.size());
    show();
  }
  update();
}

void TfrmPreviewWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (picture_.isNull()) p.fillRect(rect(), Qt::black);
  else p.drawImage(0, 0, picture_);
}

void TfrmPreviewWindow::mousePressEvent(QMouseEvent* event) {
  // Dragged by its picture, as by its title bar.
  if (!StartWindowDrag(*this, event)) QWidget::mousePressEvent(event);
}

void TfrmPreviewWindow::closeEvent(QCloseEvent* event) {
  // The callback runs before the close is accepted.
  if (onClosed_) onClosed_();
  event->accept();
}

std::unique_ptr<TPreviewWindow> TQtPreviewWindowFactory::CreatePreviewWindow(std::function<void()> onClosed) {
  const QCoreApplication* app = QCoreApplication::instance();
  // Returns null without a QApplication or off its thread, since widgets need both.
  if (!app || !app->inherits("QApplication") || QThread::currentThread() != app->thread()) return nullptr;
  return std::make_unique<TQtPreviewWindow>(std::move(onClosed));
}

}  // namespace quenza
