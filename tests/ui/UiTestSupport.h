#pragma once
// Helpers of the widget tests: waiting while the event loop runs, and pictures of
// windows saved for a look (into the build tree's ui-shots folder).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QString>
#include <QThread>
#include <QWidget>
#include <functional>

namespace quenza::test {

// Runs the event loop until done() is true or the time is up; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Runs the event loop for a while.
inline void PumpFor(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// The widget as drawn, saved as <name>.png in the shots folder.
inline QImage Shoot(QWidget& widget, const QString& name) {
  QImage picture = widget.grab().toImage();
  QDir().mkpath(QStringLiteral(QUENZA_UI_SHOTS));
  picture.save(QStringLiteral(QUENZA_UI_SHOTS) + "/" + name + ".png");
  return picture;
}

}  // namespace quenza::test
