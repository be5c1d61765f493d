// The logind power-off request, against a login1 manager of our own served over a
// private peer-to-peer connection (no bus is involved and nothing is powered off).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QThread>
#include <atomic>

#include "DBusPeer.h"
#include "support/RecordingMessages.h"
#include "ui/desktop/PowerOff.h"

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

class PowerOffTest : public TCoreAppTest {};

TEST_F(PowerOffTest, NoConnectionIsReportedNotFatal) {
  TRecordingMessages messages;
  TLogindPowerOff power(messages, QDBusConnection("quenza-never-connected"));
  power.ShutDown();
  ASSERT_EQ(messages.Messages.size(), 1u);
  EXPECT_EQ(messages.Messages[0].Title, "Warning");
  EXPECT_EQ(messages.Messages[0].Text.rfind("The computer could not be shut down: ", 0), 0u);
}

TEST_F(PowerOffTest, AsksLogindWithoutInteraction) {
  // The manager lives and dies on the server thread, so that the caller's blocking call
  // can be answered.
  QThread serverThread;
  TLogin1State login1;
  auto* fake = new TFakeLogin1(login1);
  fake->moveToThread(&serverThread);
  QObject::connect(&serverThread, &QThread::finished, fake, &QObject::deleteLater);
  serverThread.start();
  {
    // The manager goes only after no connection can reach it any more.
    TDBusPeer peer("quenza-power-test");
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    ASSERT_TRUE(peer.Register("/org/freedesktop/login1", fake));

    TRecordingMessages messages;
    TLogindPowerOff power(messages, peer.Client());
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
  serverThread.quit();
  serverThread.wait();
}

}  // namespace
}  // namespace quenza::test

#include "PowerOffTest.moc"
