// The logind power-off request, against a login1 manager of our own served over a
// private peer-to-peer connection (no bus is involved and nothing is powered off).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusServer>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <atomic>
#include <memory>

#include "app/PowerOff.h"
#include "support/RecordingMessages.h"
#include "support/TempFolder.h"

// Qt runs D-Bus on a thread of its own and hands messages, replies and wake-ups between
// threads inside libQt6DBus, libdbus-1, libQt6Core and GLib, none of them built with the
// thread checker, which therefore cannot see their synchronisation. These suppressions
// are compiled into this test alone; its own code shares nothing but atomics.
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

// Stands in for org.freedesktop.login1.Manager; lives on a thread of its own so that the
// caller's blocking call can be answered, and keeps what it saw in the test's state.
struct TLogin1State {
  std::atomic<int> Calls{0};
  std::atomic<bool> Interactive{true};
  std::atomic<bool> Refuse{false};
};

class TFakeLogin1 : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  explicit TFakeLogin1(TLogin1State& state) : State(state) {}

 public slots:
  void PowerOff(bool interactive) {
    ++State.Calls;
    State.Interactive = interactive;
    if (State.Refuse) sendErrorReply("org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
  }

 private:
  TLogin1State& State;
};

namespace {

class PowerOffTest : public ::testing::Test {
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
  static QCoreApplication* app_;
};
QCoreApplication* PowerOffTest::app_ = nullptr;

TEST_F(PowerOffTest, NoConnectionIsReportedNotFatal) {
  TRecordingMessages messages;
  TLogindPowerOff power(messages, QDBusConnection("quenza-never-connected"));
  power.ShutDown();
  ASSERT_EQ(messages.Messages.size(), 1u);
  EXPECT_EQ(messages.Messages[0].Title, "Warning");
  EXPECT_EQ(messages.Messages[0].Text.rfind("The computer could not be shut down: ", 0), 0u);
}

TEST_F(PowerOffTest, AsksLogindWithoutInteraction) {
  TTempFolder temp("quenza-dbus");
  ASSERT_TRUE(temp.Ok());
  QThread serverThread;
  // Lives and dies on the server thread.
  TLogin1State login1;
  auto* fake = new TFakeLogin1(login1);
  fake->moveToThread(&serverThread);
  QObject::connect(&serverThread, &QThread::finished, fake, &QObject::deleteLater);
  serverThread.start();
  std::atomic<bool> registered{false};
  QString serverSide;  // written before registered is set
  auto server = std::make_unique<QDBusServer>("unix:dir=" + QString::fromStdString(temp.Path()));
  ASSERT_TRUE(server->isConnected()) << server->lastError().message().toStdString();
  QObject::connect(server.get(), &QDBusServer::newConnection, [&](const QDBusConnection& peer) {
    QDBusConnection conn(peer);
    serverSide = conn.name();
    registered = conn.registerObject("/org/freedesktop/login1", fake, QDBusConnection::ExportAllSlots);
  });
  {
    QDBusConnection client = QDBusConnection::connectToPeer(server->address(), "quenza-power-test");
    ASSERT_TRUE(client.isConnected()) << client.lastError().message().toStdString();
    QDeadlineTimer deadline(20000);
    while (!registered && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(registered);

    TRecordingMessages messages;
    TLogindPowerOff power(messages, client);
    std::string error;
    EXPECT_TRUE(power.RequestPowerOff(error)) << error;
    EXPECT_EQ(login1.Calls, 1);
    EXPECT_FALSE(login1.Interactive);
    power.ShutDown();
    EXPECT_EQ(login1.Calls, 2);
    EXPECT_TRUE(messages.Messages.empty());

    login1.Refuse = true;
    power.ShutDown();
    EXPECT_EQ(login1.Calls, 3);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Text, "The computer could not be shut down: Permission denied");
  }
  // The manager goes only after no connection can reach it any more.
  QDBusConnection(serverSide).unregisterObject("/org/freedesktop/login1");
  QDBusConnection::disconnectFromPeer("quenza-power-test");
  QDBusConnection::disconnectFromPeer(serverSide);
  server.reset();
  serverThread.quit();
  serverThread.wait();
}

}  // namespace
}  // namespace quenza::test

#include "PowerOffTest.moc"
