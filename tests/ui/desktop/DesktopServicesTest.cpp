// The logind sleep inhibitor and the desktop notifier against a login1 manager and a
// notification server of our own, served over a private peer-to-peer connection (no
// bus is involved), and without any connection at all.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <functional>
#include <string>
#include <vector>

#include "DBusPeer.h"
#include "ui/desktop/DesktopNotifier.h"
#include "ui/desktop/SleepInhibitor.h"

namespace quenza::test {

// Stands in for org.freedesktop.login1.Manager: hands out the write end of a pipe as the
// inhibitor and keeps the read end, which sees end-of-file once every copy of the write
// end is closed.
class TFakeLogin1 : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  // Closes only the read end kept here; each write end belongs to whoever received it.
  ~TFakeLogin1() override {
    if (ReadEnd >= 0) close(ReadEnd);
  }
  // One record per Inhibit call, with the arguments in the order they arrived.
  struct TCall {
    QString What, Who, Why, Mode;
  };
  std::vector<TCall> Calls;
  // When set, Inhibit answers with an AccessDenied error and makes no pipe.
  bool Refuse = false;
  bool HoldAnswer = false;  // keep the answer in Held for the test to send
  // The delayed reply built while HoldAnswer is set; it carries a copy of the write end, so the
  // read end sees no hang-up while this message lives.
  QDBusMessage Held;
  // Stays -1 until a call is granted; each granted call closes the previous read end and keeps the
  // new one.
  int ReadEnd = -1;

 public slots:
  // The call is recorded before any refusal, so refused calls are counted too: two refused asks
  // leave Calls.size() at 2.
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    Calls.push_back({what, who, why, mode});
    if (Refuse) {
      sendErrorReply("org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
      return {};
    }
    // O_CLOEXEC keeps the pipe out of any process this test program starts.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      sendErrorReply("org.freedesktop.DBus.Error.Failed", "pipe failed");
      return {};
    }
    if (ReadEnd >= 0) close(ReadEnd);
    ReadEnd = fds[0];
    const QDBusUnixFileDescriptor writeEnd(fds[1]);  // keeps a copy of its own
    // After this close, the descriptor object holds the only write end here; once the reply leaves
    // and the object is gone, only the client's copy keeps the pipe open.
    close(fds[1]);
    // setDelayedReply(true) stops Qt from sending the slot's return value; the reply is built now
    // and the test sends it later through the server connection.
    if (HoldAnswer) {
      setDelayedReply(true);
      Held = message().createReply(QVariant::fromValue(writeEnd));
      return {};
    }
    return writeEnd;
  }
};

// Stands in for org.freedesktop.Notifications.
class TFakeNotifications : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct TNote {
    QString AppName, Icon, Summary, Body;
    uint Replaces = 0;
    QStringList Actions;
    QVariantMap Hints;
    int Timeout = 0;
    uint Id = 0;
  };
  // The default list includes "actions", so notes with an action carry it unless a test narrows
  // the list.
  QStringList Capabilities{"body", "actions"};
  bool Refuse = false;
  // Counts GetCapabilities asks, which shows whether the notifier asks only for notes that have an
  // action.
  int CapabilityCalls = 0;
  std::vector<TNote> Notes;

 public slots:
  QStringList GetCapabilities() {
    ++CapabilityCalls;
    return Capabilities;
  }
  // Ids start at 40 and rise by one per stored note: the first is 40, the second 41; a refused
  // call stores nothing and its error reply stands in place of the 0.
  uint Notify(const QString& appName, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
    if (Refuse) {
      sendErrorReply("org.freedesktop.DBus.Error.ServiceUnknown", "No notification server");
      return 0;
    }
    Notes.push_back({appName, icon, summary, body, replaces, actions, hints, timeout, 40u + static_cast<uint>(Notes.size())});
    return Notes.back().Id;
  }
};

namespace {

// True when every write end of the pipe has been closed.
bool WriteEndsClosed(int readEnd) {
  // A zero timeout makes poll return at once; POLLHUP on the read end means no write end is left,
  // and a failed poll or data without hang-up gives false.
  pollfd p{readEnd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

class DesktopServices : public TCoreAppTest {
 protected:
  // Each logged line is appended to Log; the sink captures this, so it must not outlive the
  // fixture.
  TLogSink Sink() {
    return [this](const std::string& line) { Log.push_back(line); };
  }

  std::vector<std::string> Log;
};

TEST_F(DesktopServices, InhibitReasonCountsTheFiles) {
  EXPECT_EQ(SleepInhibitReason(1), "Converting 1 file");
  EXPECT_EQ(SleepInhibitReason(3), "Converting 3 files");
}

// Without a bus nothing is held, nothing fails, and the reason is logged once however
// often it is asked.
TEST_F(DesktopServices, WithoutABusTheReasonIsLoggedOnce) {
  // A connection under a name that never connected is disconnected, so every call fails at once.
  TLogindInhibitor inhibitor("Quenza", Sink(), QDBusConnection("quenza-never-connected"));
  EXPECT_EQ(inhibitor.Inhibit("Converting 2 files"), nullptr);
  EXPECT_EQ(inhibitor.Inhibit("Converting 1 file"), nullptr);
  TFreedesktopNotifier notifier({"Quenza", "quenza", "quenza"}, Sink(), QDBusConnection("quenza-never-connected"));
  notifier.Notify({"Conversion finished", "1 file converted, 0 failed.", {}, {}});
  notifier.Notify({"Conversion finished", "2 files converted, 0 failed.", {}, {}});
  // One line per service, although each was asked twice.
  ASSERT_EQ(Log.size(), 2u);
  // rfind with position 0 equals 0 only when the line starts with the prefix.
  EXPECT_EQ(Log[0].rfind("The system may suspend during conversions: ", 0), 0u) << Log[0];
  EXPECT_EQ(Log[1].rfind("Desktop notifications are not shown: ", 0), 0u) << Log[1];
}

TEST_F(DesktopServices, InhibitorIsHeldUntilTheLockGoes) {
  TFakeLogin1 login1;
  TDBusPeer peer("quenza-inhibit-test");
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  ASSERT_TRUE(peer.Register("/org/freedesktop/login1", &login1));
  TLogindInhibitor inhibitor("Quenza Video Converter", Sink(), peer.Client());

  auto lock = inhibitor.Inhibit("Converting 2 files");
  ASSERT_NE(lock, nullptr);
  // Inhibit returns before logind answers; Held turns true only once the event loop has delivered
  // the reply.
  ASSERT_TRUE(PumpUntil([&] { return lock->Held(); }));
  ASSERT_EQ(login1.Calls.size(), 1u);
  EXPECT_EQ(login1.Calls[0].What, "sleep:idle");
  EXPECT_EQ(login1.Calls[0].Who, "Quenza Video Converter");
  EXPECT_EQ(login1.Calls[0].Why, "Converting 2 files");
  EXPECT_EQ(login1.Calls[0].Mode, "block");
  // The client still holds its write end, so the read end has no hang-up.
  EXPECT_FALSE(WriteEndsClosed(login1.ReadEnd));
  // Dropping the lock must close the client's copy of the descriptor, which is the last write end.
  lock.reset();
  EXPECT_TRUE(PumpUntil([&] { return WriteEndsClosed(login1.ReadEnd); }));
  EXPECT_TRUE(Log.empty());
}

// A run that ends before logind answered leaves no inhibitor behind: the late answer is
// dropped with its descriptor.
TEST_F(DesktopServices, LockGivenUpBeforeTheAnswerHoldsNothing) {
  TFakeLogin1 login1;
  TDBusPeer peer("quenza-inhibit-late-test");
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  login1.HoldAnswer = true;
  ASSERT_TRUE(peer.Register("/org/freedesktop/login1", &login1));
  TLogindInhibitor inhibitor("Quenza", Sink(), peer.Client());

  auto lock = inhibitor.Inhibit("Converting 1 file");
  // Waits only for the call to arrive; its answer stays in Held.
  ASSERT_TRUE(PumpUntil([&] { return !login1.Calls.empty(); }));
  EXPECT_FALSE(lock->Held());
  lock.reset();
  // The reply arrives after the lock is gone, so the client must drop its descriptor instead of
  // holding it.
  ASSERT_TRUE(peer.Server().send(login1.Held));
  login1.Held = QDBusMessage();  // the fake's own copy of the descriptor
  EXPECT_TRUE(PumpUntil([&] { return WriteEndsClosed(login1.ReadEnd); }));
  EXPECT_TRUE(Log.empty());
}

TEST_F(DesktopServices, RefusedInhibitorIsLoggedOnce) {
  TFakeLogin1 login1;
  TDBusPeer peer("quenza-inhibit-refused-test");
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  login1.Refuse = true;
  ASSERT_TRUE(peer.Register("/org/freedesktop/login1", &login1));
  TLogindInhibitor inhibitor("Quenza", Sink(), peer.Client());
  auto first = inhibitor.Inhibit("Converting 1 file");
  auto second = inhibitor.Inhibit("Converting 1 file");
  // Waits for both calls and the first log line; the extra 200 ms gives a second log line time to
  // appear.
  ASSERT_TRUE(PumpUntil([&] { return login1.Calls.size() == 2 && !Log.empty(); }));
  PumpUntil([] { return false; }, 200);
  EXPECT_FALSE(first->Held());
  EXPECT_FALSE(second->Held());
  EXPECT_EQ(Log, (std::vector<std::string>{"The system may suspend during conversions: Permission denied"}));
}

TEST_F(DesktopServices, RunEndTexts) {
  struct TCase {
    TConversionRun::TCounts Counts;
    const char* Summary;
    const char* Body;
  };
  // Counts are converted, failed and stopped, in that order; "stopped" shows only when some were
  // stopped.
  const TCase cases[] = {
      {{3, 0, 0}, "Conversion finished", "3 files converted, 0 failed."},
      {{1, 2, 0}, "Conversion finished with errors", "1 file converted, 2 failed."},
      {{0, 1, 2}, "Conversion stopped", "0 files converted, 1 failed, 2 stopped."},
  };
  for (const TCase& c : cases) {
    const TNotification note = RunEndNotification(c.Counts);
    EXPECT_EQ(note.Summary, c.Summary);
    EXPECT_EQ(note.Body, c.Body);
  }
}

// Members are built in order: Server, Peer, then Notifier on Peer's client, with Log from the base
// class ready for Sink(); they go in reverse, so Notifier goes first and the peer unregisters
// Server before Server is destroyed.
class Notifications : public DesktopServices {
 protected:
  void SetUp() override {
    // The peer is built with the fixture, so its failure can only be reported here.
    ASSERT_TRUE(Peer.Ok()) << Peer.Error();
    ASSERT_TRUE(Peer.Register("/org/freedesktop/Notifications", &Server));
  }
  // Sends from the server side, at the notifications path, a signal carrying the id and one more
  // argument, as a notification server would.
  void Signal(const char* name, uint id, const QVariant& second) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", name);
    signal << id << second;
    ASSERT_TRUE(Peer.Server().send(signal));
  }
  // Running the note's action only counts it in Taken.
  TNotification WithAction() {
    return {"Conversion finished", "2 files converted, 0 failed.", "Open Folder", [this] { ++Taken; }};
  }

  TFakeNotifications Server;  // unregistered by the peer before it goes
  TDBusPeer Peer{"quenza-notify-test"};
  TFreedesktopNotifier Notifier{{"Quenza Video Converter", "com.quenzavideo.Quenza", "com.quenzavideo.Quenza"},
                                Sink(), Peer.Client()};
  int Taken = 0;
};

TEST_F(Notifications, ActionOpensOnceWhereTheServerHasActions) {
  Notifier.Notify(WithAction());
  // One action waits once the server has returned an id for a note that has one.
  ASSERT_TRUE(PumpUntil([&] { return Notifier.WaitingActions() == 1; }));
  ASSERT_EQ(Server.Notes.size(), 1u);
  const auto& note = Server.Notes[0];
  EXPECT_EQ(note.AppName, "Quenza Video Converter");
  EXPECT_EQ(note.Icon, "com.quenzavideo.Quenza");
  EXPECT_EQ(note.Summary, "Conversion finished");
  EXPECT_EQ(note.Body, "2 files converted, 0 failed.");
  EXPECT_EQ(note.Replaces, 0u);
  // Both the "default" and the "action" keys carry the same label, so a click on the note or on
  // its button opens the folder.
  EXPECT_EQ(note.Actions, (QStringList{"default", "Open Folder", "action", "Open Folder"}));
  EXPECT_EQ(note.Hints.value("desktop-entry").toString(), "com.quenzavideo.Quenza");
  EXPECT_EQ(note.Timeout, -1);

  // Id + 1 belongs to no note sent here, so it must run nothing.
  Signal("ActionInvoked", note.Id + 1, QString("action"));  // someone else's
  Signal("ActionInvoked", note.Id, QString("action"));
  ASSERT_TRUE(PumpUntil([&] { return Taken == 1; }));
  Signal("ActionInvoked", note.Id, QString("default"));
  Signal("NotificationClosed", note.Id, uint(2));
  // Gives any wrong second run 200 ms to happen before counting.
  PumpUntil([&] { return false; }, 200);
  EXPECT_EQ(Taken, 1);
  EXPECT_EQ(Notifier.WaitingActions(), 0u);
  EXPECT_TRUE(Log.empty());
}

TEST_F(Notifications, NoActionWithoutTheCapabilityOrAfterClosing) {
  // Without the "actions" capability the note goes without actions, and the later invoke for it
  // runs nothing.
  Server.Capabilities = {"body"};
  Notifier.Notify(WithAction());
  ASSERT_TRUE(PumpUntil([&] { return Server.Notes.size() == 1; }));
  EXPECT_TRUE(Server.Notes[0].Actions.isEmpty());
  Signal("ActionInvoked", Server.Notes[0].Id, QString("default"));

  Server.Capabilities = {"body", "actions"};
  Notifier.Notify(WithAction());
  ASSERT_TRUE(PumpUntil([&] { return Notifier.WaitingActions() == 1; }));
  // Closing the note ends its wait, so the invoke after it runs nothing.
  Signal("NotificationClosed", Server.Notes[1].Id, uint(1));
  ASSERT_TRUE(PumpUntil([&] { return Notifier.WaitingActions() == 0; }));
  Signal("ActionInvoked", Server.Notes[1].Id, QString("default"));
  // A notification without an action does not ask for the capabilities.
  Notifier.Notify({"Conversion finished", "1 file converted, 0 failed.", {}, {}});
  ASSERT_TRUE(PumpUntil([&] { return Server.Notes.size() == 3; }));
  PumpUntil([&] { return false; }, 200);
  EXPECT_EQ(Taken, 0);
  // One ask per note with an action; the third note has none and asks nothing.
  EXPECT_EQ(Server.CapabilityCalls, 2);
  EXPECT_TRUE(Log.empty());
}

TEST_F(Notifications, RefusalIsLoggedOnce) {
  Server.Refuse = true;
  Notifier.Notify(WithAction());
  Notifier.Notify({"Conversion stopped", "0 files converted, 0 failed, 1 stopped.", {}, {}});
  // Both notes are refused, but only the first has an action, so the capabilities are asked once.
  ASSERT_TRUE(PumpUntil([&] { return Server.CapabilityCalls == 1 && !Log.empty(); }));
  PumpUntil([&] { return false; }, 200);
  EXPECT_EQ(Log, (std::vector<std::string>{"Desktop notifications are not shown: No notification server"}));
  EXPECT_EQ(Notifier.WaitingActions(), 0u);
}

}  // namespace
}  // namespace quenza::test

#include "DesktopServicesTest.moc"
