#pragma once
// Opening web pages and folders with the desktop's default programs, behind an
// interface that tests replace.

#include <string>

namespace quenza {

class TUrlOpener {
 public:
  virtual ~TUrlOpener() = default;
  // Opens a web address in the default browser; false when nothing could open it.
  virtual bool OpenUrl(const std::string& address) = 0;
  // Opens a local folder in the file manager.
  virtual bool OpenFolder(const std::string& folder);
};

// QDesktopServices::openUrl; needs a QGuiApplication.
class TDesktopUrlOpener : public TUrlOpener {
 public:
  bool OpenUrl(const std::string& address) override;
};

}  // namespace quenza
