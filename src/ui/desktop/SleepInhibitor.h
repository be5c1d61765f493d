#pragma once
// Keeping the system awake while a conversion runs.

#include <QDBusConnection>
#include <memory>
#include <string>

#include "ui/desktop/DesktopBus.h"

namespace quenza {

// A held inhibitor: the system does not suspend or go idle until it is destroyed.
class TInhibitorLock {
 public:
  virtual ~TInhibitorLock() = default;
  // True once the system has granted the inhibitor.
  virtual bool Held() const = 0;
};

class TSleepInhibitor {
 public:
  virtual ~TSleepInhibitor() = default;
  // Holds off sleep and idle until the returned lock is destroyed. why: the reason the
  // system shows. Null when nothing can be held; the caller goes on either way.
  virtual std::unique_ptr<TInhibitorLock> Inhibit(const std::string& why) = 0;
};

// "Converting 1 file", "Converting N files".
std::string SleepInhibitReason(int files);

// systemd-logind over D-Bus: org.freedesktop.login1.Manager.Inhibit("sleep:idle", who,
// why, "block"), whose answer is a file descriptor that holds the inhibitor while it is
// open. The call is asynchronous, so a slow or missing logind never holds up the
// caller; a lock destroyed before the answer came still gives the inhibitor up (the
// answer is dropped with its descriptor). Why an inhibitor could not be taken goes to
// the log, each reason once. Main thread only (the answer arrives through its event
// loop).
class TLogindInhibitor : public TSleepInhibitor {
 public:
  // logind on the system bus; who: the application's name.
  TLogindInhibitor(std::string who, TLogSink log);
  // Whoever serves the login1 manager on the given connection.
  TLogindInhibitor(std::string who, TLogSink log, const QDBusConnection& connection);

  std::unique_ptr<TInhibitorLock> Inhibit(const std::string& why) override;

 private:
  std::string Who_;
  std::shared_ptr<TOnceLog> Log_;
  QDBusConnection Connection_;
};

}  // namespace quenza
