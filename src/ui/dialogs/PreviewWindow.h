#pragma once
// The conversion previewer's window on Qt: a stay-on-top tool window with only a close
// button, its picture area the size of the picture, centred on the screen when it first
// appears, titled with the picture's time and dragged by its picture. Closing it tells
// the previewer, which stops that task's previews; the window is removed when its task
// is freed.
//
// TPreviewWindowsInstall puts the Qt factory in place (GUI thread, after the
// QApplication and the main-thread dispatcher exist) and takes it away again.

#include <QImage>
#include <QWidget>
#include <functional>

#include "media/Previewer.h"

namespace quenza {

class TfrmPreviewWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmPreviewWindow(std::function<void()> onClosed);

  // Copies the picture and shows it with the caption; the first picture sizes and
  // centres the window.
  void ShowPicture(const QImage& picture, const QString& caption);
  const QImage& Picture() const { return picture_; }
  int PicturesShown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> onClosed_;
  QImage picture_;
  int shown_ = 0;
};

// Makes TfrmPreviewWindow windows; refuses (null) off the GUI thread.
class TQtPreviewWindowFactory : public TPreviewWindowFactory {
 public:
  std::unique_ptr<TPreviewWindow> CreatePreviewWindow(std::function<void()> onClosed) override;
};

class TPreviewWindowsInstall {
 public:
  TPreviewWindowsInstall() { SetPreviewWindowFactory(&factory_); }
  ~TPreviewWindowsInstall() { SetPreviewWindowFactory(nullptr); }
  TPreviewWindowsInstall(const TPreviewWindowsInstall&) = delete;
  TPreviewWindowsInstall& operator=(const TPreviewWindowsInstall&) = delete;

 private:
  TQtPreviewWindowFactory factory_;
};

}  // namespace quenza
