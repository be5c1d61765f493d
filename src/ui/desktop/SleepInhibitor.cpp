/*
 * Takes a logind sleep-and-idle inhibitor without blocking. Inhibit checks that the connection is
 * up and can pass file descriptors, sends Inhibit asynchronously, and returns a TLogindLock
 * wrapping the pending call. The lock owns the watcher whose reply holds the descriptor, so
 * destroying the lock releases the inhibitor whether or not the answer has come. The once-only log
 * is shared through shared_ptr, so locks can report after the inhibitor is gone.
 */
#include "ui/desktop/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace quenza {

namespace {

// The "what" and "mode" arguments of logind's Inhibit call.
constexpr const char* kWhat = "sleep:idle";
constexpr const char* kMode = "block";
constexpr const char* kFailure = "The system may suspend during conversions: ";

// Holds the pending call; once answered, its reply holds the inhibitor's descriptor.
// Destroying the watcher drops the reply, which closes the descriptor, or cancels the
// call, whose late answer is then discarded with its descriptor.
class TLogindLock : public TInhibitorLock {
 public:
  TLogindLock(const QDBusPendingCall& call, std::shared_ptr<TOnceLog> log)
      : Log_(std::move(log)), Watcher_(std::make_unique<QDBusPendingCallWatcher>(call)) {
    // The watcher is also the connection's context object. Since the lock owns it, destroying the
    // lock ends the connection, and the captured this is never used afterwards.
    QObject::connect(Watcher_.get(), &QDBusPendingCallWatcher::finished, Watcher_.get(),
                     [this](QDBusPendingCallWatcher* w) { Answered(*w); });
  }

  bool Held() const override { return Held_; }

 private:
  void Answered(const QDBusPendingCall& call) {
    // The answer is decoded as a Unix file descriptor; an error reply or an invalid descriptor
    // leaves Held_ false.
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply(call);
    if (reply.isError())
      Log_->Report(kFailure + ErrorText(reply.error()));
    else if (!reply.value().isValid())
      Log_->Report(std::string(kFailure) + "logind answered without a file descriptor");
    else
      Held_ = true;
  }

  std::shared_ptr<TOnceLog> Log_;
  std::unique_ptr<QDBusPendingCallWatcher> Watcher_;
  bool Held_ = false;
};

}  // namespace

// For example, SleepInhibitReason(1) gives "Converting 1 file" and SleepInhibitReason(4) gives
// "Converting 4 files".
std::string SleepInhibitReason(int files) {
  return "Converting " + std::to_string(files) + (files == 1 ? " file" : " files");
}

TLogindInhibitor::TLogindInhibitor(std::string who, TLogSink log)
    : TLogindInhibitor(std::move(who), std::move(log), QDBusConnection::systemBus()) {}

TLogindInhibitor::TLogindInhibitor(std::string who, TLogSink log, const QDBusConnection& connection)
    : Who_(std::move(who)), Log_(std::make_shared<TOnceLog>(std::move(log))), Connection_(connection) {}

std::unique_ptr<TInhibitorLock> TLogindInhibitor::Inhibit(const std::string& why) {
  if (!Connection_.isConnected()) {
    Log_->Report(kFailure + ConnectionFailure(Connection_));
    return nullptr;
  }
  // The inhibitor arrives as a file descriptor, so a connection without descriptor passing could
  // never hold one.
  if (!(Connection_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
    Log_->Report(std::string(kFailure) + "the D-Bus connection cannot pass file descriptors");
    return nullptr;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, "Inhibit");
  call << QString(kWhat) << QString::fromStdString(Who_) << QString::fromStdString(why) << QString(kMode);
  // Returns before logind answers; Held() stays false until the event loop delivers the reply.
  return std::make_unique<TLogindLock>(Connection_.asyncCall(call), Log_);
}

}  // namespace quenza
