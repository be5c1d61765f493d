#pragma once
// Helpers of the desktop services reached over D-Bus (sleep inhibitor, notifications).

#include <QDBusConnection>
#include <QDBusError>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace quenza {

// systemd-logind's manager on the system bus (the sleep inhibitor, the power-off).
inline constexpr const char* kLogindService = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

// Where a desktop service writes why it could not do its work.
using TLogSink = std::function<void(const std::string& line)>;

// Passes each distinct line to the sink once; a service that fails the same way on
// every run is reported at its first failure only. Thread-safe.
class TOnceLog {
 public:
  explicit TOnceLog(TLogSink sink) : Sink_(std::move(sink)) {}
  // True when the line went to the sink (it had not been seen before).
  bool Report(const std::string& line);

 private:
  TLogSink Sink_;
  std::mutex Lock_;
  std::set<std::string> Seen_;
};

// Why a connection is not usable: its last error, or a fixed text when it has none.
std::string ConnectionFailure(const QDBusConnection& connection);

// The text of an error reply: its message, else its name.
std::string ErrorText(const QDBusError& error);

}  // namespace quenza
