#pragma once
// Shutting the computer down after a conversion run.

#include <QDBusConnection>
#include <string>

#include "app/MessageService.h"

namespace quenza {

class TPowerOffService {
 public:
  virtual ~TPowerOffService() = default;
  // Asks the system to power off. A refusal is reported and the program goes on.
  virtual void ShutDown() = 0;
};

// systemd-logind over D-Bus: org.freedesktop.login1.Manager.PowerOff(false), without
// asking for authorisation interactively. Called on the main thread; the call waits for
// logind's answer (at most 25 seconds).
class TLogindPowerOff : public TPowerOffService {
 public:
  // Asks logind on the system bus.
  explicit TLogindPowerOff(TMessageService& messages);
  // Asks whoever serves the login1 manager on the given connection.
  TLogindPowerOff(TMessageService& messages, const QDBusConnection& connection);

  // Shows "Warning" with the reason when the request fails.
  void ShutDown() override;
  // The request alone: true when logind accepted it, else false with the reason.
  bool RequestPowerOff(std::string& error);

 private:
  TMessageService& Messages_;
  QDBusConnection Connection_;
};

}  // namespace quenza
