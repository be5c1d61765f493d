/*
 * Builds the end-of-run notification text and shows notifications through
 * org.freedesktop.Notifications on a D-Bus connection. Notify first checks the connection. When
 * the note carries an action, Notify asks the server's capabilities asynchronously and only then
 * calls Send. Send issues the asynchronous Notify call and, once the server answers, stores the
 * action's callback under the id the server returned. The owned TNotificationReceiver takes the
 * server's ActionInvoked and NotificationClosed signals and hands them back, so the stored
 * callback is run or dropped. Pending-call watchers are children of the receiver, so they and
 * their lambdas go with the notifier.
 */
#include "ui/desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace quenza {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Prefix of every logged failure; the once-only log then drops any reason already reported.
constexpr const char* kFailure = "Desktop notifications are not shown: ";
// A click on the notification, and its button.
constexpr const char* kDefaultKey = "default";
// Both this key and kDefaultKey lead to the same stored callback; see ActionInvoked.
constexpr const char* kActionKey = "action";
// Actions kept for notifications the server never reported closed.
constexpr std::size_t kMaxWaitingActions = 16;

// Files(1) gives "1 file"; Files(0) and Files(3) give "0 files" and "3 files".
std::string Files(int n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

// Stopped outranks Failed in the summary. For Converted 3, Failed 1, Stopped 0 the summary is
// "Conversion finished with errors" and the body "3 files converted, 1 failed.". With Stopped 2
// the summary is "Conversion stopped" and the body ends ", 2 stopped.".
TNotification RunEndNotification(const TConversionRun::TCounts& counts) {
  TNotification note;
  note.Summary = counts.Stopped > 0  ? "Conversion stopped"
                 : counts.Failed > 0 ? "Conversion finished with errors"
                                     : "Conversion finished";
  note.Body = Files(counts.Converted) + " converted, " + std::to_string(counts.Failed) + " failed";
  if (counts.Stopped > 0) note.Body += ", " + std::to_string(counts.Stopped) + " stopped";
  note.Body += ".";
  return note;
}

// A QObject target so the D-Bus connection can deliver signals to slots named by their SLOT
// signature; it forwards them to the notifier's private handlers.
class TNotificationReceiver : public QObject {
  Q_OBJECT

 public:
  explicit TNotificationReceiver(TFreedesktopNotifier& owner) : Owner_(owner) {}

 public slots:
  void ActionInvoked(uint id, const QString& key) { Owner_.ActionInvoked(id, key.toStdString()); }
  // The close reason is ignored: any close forgets the action.
  void NotificationClosed(uint id, uint) { Owner_.Closed(id); }

 private:
  TFreedesktopNotifier& Owner_;
};

TFreedesktopNotifier::TFreedesktopNotifier(TIdentity identity, TLogSink log)
    : TFreedesktopNotifier(std::move(identity), std::move(log), QDBusConnection::sessionBus()) {}

TFreedesktopNotifier::TFreedesktopNotifier(TIdentity identity, TLogSink log, const QDBusConnection& connection)
    : Identity_(std::move(identity)),
      Log_(std::move(log)),
      Connection_(connection),
      Receiver_(std::make_unique<TNotificationReceiver>(*this)) {
  // Without a connection no signals are connected, and the destructor checks the same condition
  // before disconnecting.
  if (!Connection_.isConnected()) return;
  // Any sender: the server's unique name may change, and the ids are checked.
  Connection_.connect(QString(), kPath, kInterface, "ActionInvoked", Receiver_.get(),
                      SLOT(ActionInvoked(uint, QString)));
  Connection_.connect(QString(), kPath, kInterface, "NotificationClosed", Receiver_.get(),
                      SLOT(NotificationClosed(uint, uint)));
}

// Disconnects with the same arguments used to connect, while Receiver_ still exists, because it is
// only destroyed after this body.
TFreedesktopNotifier::~TFreedesktopNotifier() {
  if (!Connection_.isConnected()) return;
  Connection_.disconnect(QString(), kPath, kInterface, "ActionInvoked", Receiver_.get(),
                         SLOT(ActionInvoked(uint, QString)));
  Connection_.disconnect(QString(), kPath, kInterface, "NotificationClosed", Receiver_.get(),
                         SLOT(NotificationClosed(uint, uint)));
}

void TFreedesktopNotifier::Notify(const TNotification& note) {
  if (!Connection_.isConnected()) {
    Log_.Report(kFailure + ConnectionFailure(Connection_));
    return;
  }
  // Without both a label and a callback there is nothing to offer, so the capability round trip is
  // skipped.
  if (note.ActionLabel.empty() || !note.OnAction) {
    Send(note, false);
    return;
  }
  const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
  // The watcher's parent is the receiver: it is freed by deleteLater once finished, or with the
  // receiver if the notifier dies first, which also drops the lambda that captures this.
  auto* watcher = new QDBusPendingCallWatcher(Connection_.asyncCall(ask), Receiver_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, Receiver_.get(),
                   [this, note](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     // A server that cannot say is sent the notification without the action.
                     const QDBusPendingReply<QStringList> caps(*w);
                     // The note was captured by value, since the caller's copy may be gone by the
                     // time the answer arrives.
                     Send(note, !caps.isError() && caps.value().contains("actions"));
                   });
}

void TFreedesktopNotifier::Send(const TNotification& note, bool withAction) {
  const QString label = QString::fromStdString(note.ActionLabel);
  QStringList actions;
  // Actions are key/label pairs; both keys carry the same label.
  if (withAction) actions << kDefaultKey << label << kActionKey << label;
  QVariantMap hints;
  if (!Identity_.DesktopEntry.empty()) hints.insert("desktop-entry", QString::fromStdString(Identity_.DesktopEntry));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // Notify's arguments in order: application name, replaces-id 0 for a new notification, icon,
  // summary, body, actions, hints, and expire timeout -1 for the server's default.
  call << QString::fromStdString(Identity_.AppName) << uint(0) << QString::fromStdString(Identity_.Icon)
       << QString::fromStdString(note.Summary) << QString::fromStdString(note.Body) << actions << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(Connection_.asyncCall(call), Receiver_.get());
  // Left null when the action was not offered, so such a notification stores nothing.
  std::function<void()> onAction = withAction ? note.OnAction : nullptr;
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, Receiver_.get(),
                   [this, onAction](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     const QDBusPendingReply<uint> reply(*w);
                     if (reply.isError()) {
                       Log_.Report(kFailure + ErrorText(reply.error()));
                       return;
                     }
                     if (!onAction) return;
                     // Keyed by the server's id. std::map is ordered, so when the map holds more
                     // than 16 entries the lowest ids are removed first.
                     Actions_[reply.value()] = onAction;
                     while (Actions_.size() > kMaxWaitingActions) Actions_.erase(Actions_.begin());
                   });
}

// Signals from any sender arrive here. Other keys, and ids this notifier did not store (for
// example other applications' notifications), are ignored.
void TFreedesktopNotifier::ActionInvoked(std::uint32_t id, const std::string& key) {
  if (key != kDefaultKey && key != kActionKey) return;
  const auto it = Actions_.find(id);
  if (it == Actions_.end()) return;
  // An action runs once, whichever of its keys arrives first.
  const std::function<void()> action = std::move(it->second);
  Actions_.erase(it);
  action();
}

// Erasing an unknown id does nothing.
void TFreedesktopNotifier::Closed(std::uint32_t id) { Actions_.erase(id); }

}  // namespace quenza

#include "DesktopNotifier.moc"
