#pragma once
// Desktop notifications: the end of a conversion run told to a user who is looking at
// another window.

#include <QDBusConnection>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/ConversionRun.h"
#include "ui/desktop/DesktopBus.h"

namespace quenza {

class TNotificationReceiver;

struct TNotification {
  std::string Summary;
  std::string Body;
  // One action, offered where the notification server supports actions; none when
  // the label is empty. OnAction runs on the main thread when the user takes it.
  std::string ActionLabel;
  std::function<void()> OnAction;
};

class TDesktopNotifier {
 public:
  virtual ~TDesktopNotifier() = default;
  // Shows the notification; failures are the notifier's own business.
  virtual void Notify(const TNotification& note) = 0;
};

// The notification at the end of a run: "Conversion finished", "Conversion finished
// with errors" or "Conversion stopped", and how many files converted and failed (and
// were stopped, when any were).
TNotification RunEndNotification(const TConversionRun::TCounts& counts);

// org.freedesktop.Notifications over D-Bus. Asks the server for its capabilities
// when a notification has an action and offers the action only where "actions" is
// among them; the action is taken by a click on the notification ("default") or on its
// button. All calls are asynchronous; why a notification could not be shown goes to the
// log, each reason once. Main thread only.
class TFreedesktopNotifier : public TDesktopNotifier {
 public:
  struct TIdentity {
    std::string AppName;       // shown by the server
    std::string Icon;          // icon name of the theme
    std::string DesktopEntry;  // desktop file name without ".desktop"
  };
  // The notification server on the session bus.
  TFreedesktopNotifier(TIdentity identity, TLogSink log);
  // The server on the given connection.
  TFreedesktopNotifier(TIdentity identity, TLogSink log, const QDBusConnection& connection);
  ~TFreedesktopNotifier() override;

  void Notify(const TNotification& note) override;
  // Notifications shown whose action has been neither taken nor closed.
  std::size_t WaitingActions() const { return Actions_.size(); }

 private:
  friend class TNotificationReceiver;
  void Send(const TNotification& note, bool withAction);
  void ActionInvoked(std::uint32_t id, const std::string& key);
  void Closed(std::uint32_t id);

  TIdentity Identity_;
  TOnceLog Log_;
  QDBusConnection Connection_;
  // Receives the server's signals and parents the pending calls.
  std::unique_ptr<TNotificationReceiver> Receiver_;
  std::map<std::uint32_t, std::function<void()>> Actions_;
};

}  // namespace quenza
