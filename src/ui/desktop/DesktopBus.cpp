/*
 * Passes each distinct line to a sink only once, and turns D-Bus errors into text, falling back to
 * fixed wording.
 */
#include "ui/desktop/DesktopBus.h"

namespace quenza {

bool TOnceLog::Report(const std::string& line) {
  {
    std::lock_guard<std::mutex> g(Lock_);
    // Checked under the lock; the sink runs outside it.
    if (!Seen_.insert(line).second) return false;
  }
  if (Sink_) Sink_(line);
  return true;
}

std::string ConnectionFailure(const QDBusConnection& connection) {
  const std::string reason = ErrorText(connection.lastError());
  return reason.empty() ? std::string("Not connected to D-Bus") : reason;
}

std::string ErrorText(const QDBusError& error) {
  std::string text = error.message().toStdString();
  if (text.empty()) text = error.name().toStdString();
  return text;
}

}  // namespace quenza
