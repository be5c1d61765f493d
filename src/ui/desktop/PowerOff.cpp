/*
 * Asks systemd-logind to power the machine off with a blocking D-Bus call. ShutDown wraps
 * RequestPowerOff and, when the request fails, shows a warning with the reason through the message
 * service.
 */
#include "ui/desktop/PowerOff.h"

#include <QDBusError>
#include <QDBusMessage>

#include "ui/desktop/DesktopBus.h"

namespace quenza {

namespace {

// The main thread blocks for up to 25 seconds while waiting for logind.
constexpr int kTimeoutMs = 25000;

}  // namespace

TLogindPowerOff::TLogindPowerOff(TMessageService& messages)
    : TLogindPowerOff(messages, QDBusConnection::systemBus()) {}

TLogindPowerOff::TLogindPowerOff(TMessageService& messages, const QDBusConnection& connection)
    : Messages_(messages), Connection_(connection) {}

bool TLogindPowerOff::RequestPowerOff(std::string& error) {
  if (!Connection_.isConnected()) {
    error = ConnectionFailure(Connection_);
    return false;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, "PowerOff");
  call << false;  // not interactive
  const QDBusMessage reply = Connection_.call(call, QDBus::Block, kTimeoutMs);
  // Anything but a method reply is failure, including an error reply or no answer within the
  // timeout.
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  error = ErrorText(QDBusError(reply));
  // Used when the error reply has neither a message nor a name.
  if (error.empty()) error = "No answer from logind";
  return false;
}

void TLogindPowerOff::ShutDown() {
  std::string error;
  if (!RequestPowerOff(error)) Messages_.ShowMessage("Warning", "The computer could not be shut down: " + error);
}

}  // namespace quenza
