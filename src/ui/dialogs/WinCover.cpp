/*
 * Chooses the cover picture in the constructor and sizes the window to it. showEvent centres the
 * window and starts a two-second timer, and each tick closes the cover once the main window is
 * visible. ShowNow forces a paint before any event loop runs.
 */
#include "ui/dialogs/WinCover.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>

#include "app/JpegCodec.h"
#include "ui/WindowHelpers.h"
#include "ui/widgets/PictureBox.h"

namespace quenza {

QImage TfrmCover::BuiltInPicture() {
  return RenderSvgImage(QStringLiteral(":/pictures/cover.svg"), QSize(kWidth, kHeight), Qt::black);
}

TfrmCover::TfrmCover(QWidget* mainWindow, const QString& programFolder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), mainWindow_(mainWindow) {
  setObjectName("frmCover");
  imgCover = new TPictureBox(this);
  imgCover->setObjectName("imgCover");
  QImage picture;
  // An empty folder argument falls back to the executable's directory.
  const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
  const QString skin = folder + "/skin/xboxcover.jpg";
  if (QFileInfo::exists(skin)) {
    std::string error;
    // The error text is not used; a failed decode leaves picture null, so the built-in picture is
    // used.
    picture = LoadJpegFile(QFile::encodeName(skin).toStdString(), error);
  }
  if (picture.isNull()) picture = BuiltInPicture();
  imgCover->SetPicture(picture);
  imgCover->setGeometry(0, 0, picture.width(), picture.height());
  resize(picture.size());

  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  tmr1->setInterval(kCheckMs);
  connect(tmr1, &QTimer::timeout, this, &TfrmCover::tmr1Timer);
}

void TfrmCover::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const QSize size = imgCover->Picture().size();
  resize(size);
  CenterOnScreen(*this, size);
  tmr1->start();
}

QImage TfrmCover::Picture() const { return imgCover->Picture(); }

void TfrmCover::ShowNow() {
  show();
  repaint();
  // User input is excluded, so clicks and keys wait while the cover's paint is processed.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmCover::tmr1Timer() {
  // mainWindow_ is a QPointer, so it reads null if the main window was never set or has been
  // destroyed; the timer then keeps running and the cover stays open.
  if (mainWindow_ && mainWindow_->isVisible()) {
    tmr1->stop();
    close();
  }
}

}  // namespace quenza
