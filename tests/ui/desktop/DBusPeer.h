#pragma once
// A private D-Bus server in a temporary folder with one client connection to it: objects
// registered on the server side answer the client's calls and send it signals. No bus is
// involved. Include in one source file per test program: it carries the program's
// thread-checker suppressions.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServer>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "support/TempFolder.h"

// Qt runs D-Bus on a thread of its own and hands messages, replies and wake-ups between
// threads inside libQt6DBus, libdbus-1, libQt6Core and GLib, none of them built with the
// thread checker, which therefore cannot see their synchronisation. The suppressions are
// compiled into the D-Bus test programs alone.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6DBus.so.6\n"
         "race:libdbus-1.so.3\n"
         "called_from_lib:libdbus-1.so.3\n"
         "mutex:libQt6DBus.so.6\n"
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
#endif

namespace quenza::test {

// Runs the event loop until done() is true or the time is up; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// A test suite with an event loop: one QCoreApplication for the suite.
class TCoreAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

 private:
  static inline QCoreApplication* app_ = nullptr;
};

class TDBusPeer {
 public:
  // name: the client connection's name, unique within the program.
  explicit TDBusPeer(const QString& name) : Temp_("quenza-dbus"), ClientName_(name) {
    if (!Temp_.Ok()) {
      Error_ = "no temporary folder";
      return;
    }
    Server_ = std::make_unique<QDBusServer>("unix:dir=" + QString::fromStdString(Temp_.Path()));
    if (!Server_->isConnected()) {
      Error_ = Server_->lastError().message().toStdString();
      return;
    }
    QObject::connect(Server_.get(), &QDBusServer::newConnection, [this](const QDBusConnection& peer) {
      ServerName_ = peer.name();
      Accepted_ = true;
    });
    QDBusConnection client = QDBusConnection::connectToPeer(Server_->address(), ClientName_);
    if (!client.isConnected()) {
      Error_ = client.lastError().message().toStdString();
      return;
    }
    QDeadlineTimer deadline(20000);
    while (!Accepted_ && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!Accepted_) {
      Error_ = "the server did not see the client";
      return;
    }
    // Whether descriptors can be passed is known once both sides have authenticated.
    while (!(Client().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing) &&
           !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!(Client().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
      Error_ = "the connection cannot pass file descriptors";
  }

  // Objects registered are unregistered before the connections go.
  ~TDBusPeer() {
    for (const QString& path : Paths_) Server().unregisterObject(path);
    QDBusConnection::disconnectFromPeer(ClientName_);
    if (Accepted_) QDBusConnection::disconnectFromPeer(ServerName_);
    Server_.reset();
  }

  TDBusPeer(const TDBusPeer&) = delete;
  TDBusPeer& operator=(const TDBusPeer&) = delete;

  bool Ok() const { return Error_.empty(); }
  const std::string& Error() const { return Error_; }

  QDBusConnection Client() const { return QDBusConnection(ClientName_); }
  QDBusConnection Server() const { return QDBusConnection(ServerName_); }

  // Serves the object's slots at path to the client.
  bool Register(const QString& path, QObject* object) {
    if (!Server().registerObject(path, object, QDBusConnection::ExportAllSlots)) return false;
    Paths_.push_back(path);
    return true;
  }

 private:
  TTempFolder Temp_;
  QString ClientName_;
  QString ServerName_;  // written before Accepted_ is set
  std::atomic<bool> Accepted_{false};
  std::unique_ptr<QDBusServer> Server_;
  QStringList Paths_;
  std::string Error_;
};

}  // namespace quenza::test
