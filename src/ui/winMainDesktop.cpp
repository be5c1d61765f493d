// The main window's part of the desktop during a run: the sleep inhibitor from Start to
// the run's end, and the notification of how it went.

#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <filesystem>

#include "app/GlobalUnit.h"
#include "ui/QtServices.h"
#include "ui/desktop/DesktopNotifier.h"
#include "ui/desktop/SleepInhibitor.h"
#include "ui/winMain.h"

namespace quenza {

// Takes the folder of the first file that has a task and an output name as the folder the
// end-of-run notification can open, then takes the sleep lock. DesktopRunOpen_ marks the run as
// open so that EndDesktopRun acts only once for it.
void TfrmMain::BeginDesktopRun() {
  RunFolder_.clear();
  for (const auto& f : Run_.Files())
    if (f.TaskIndex >= 0 && !f.Output.empty()) {
      // The folder is the output's parent, so an output of out/a_ipod.mp4 gives out.
      RunFolder_ = std::filesystem::path(f.Output).parent_path().string();
      break;
    }
  // The lock is held until EndDesktopRun resets it; its reason is built from the number of entries
  // in TaskMap_.
  SleepLock_ = Inhibitor().Inhibit(SleepInhibitReason(static_cast<int>(TaskMap_.size())));
  DesktopRunOpen_ = true;
}

void TfrmMain::EndDesktopRun(bool notify) {
  // A second call, or a call with no run open, does nothing, so the lock is released and the
  // notification sent at most once per BeginDesktopRun.
  if (!DesktopRunOpen_) return;
  DesktopRunOpen_ = false;
  SleepLock_.reset();
  // The sleep lock is released before this check, so it is released even when no notification
  // follows, for example when the user is already looking at this window.
  if (!notify || ActiveHere()) return;
  TNotification note = RunEndNotification(Run_.Counts());
  if (!RunFolder_.empty()) {
    note.ActionLabel = "Open Folder";
    // The notification can be clicked after the window is gone: QPointer turns null then, and the
    // folder is captured by value.
    note.OnAction = [window = QPointer<TfrmMain>(this), folder = RunFolder_] {
      if (window) window->Services_.Opener->OpenFolder(folder);
    };
  }
  Notifier().Notify(note);
}

bool TfrmMain::ActiveHere() const {
  // Walks up from the application's active window through its parents, so a dialog whose parent is
  // this window counts as this window being active.
  for (const QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget())
    if (w == this) return true;
  return false;
}

namespace {

// Why a desktop service failed: the log memo and standard error (the session's journal).
TLogSink DesktopLog(std::function<void(const std::string&)> append) {
  // Each line goes first to the given append function and then to standard error with a "quenza: "
  // prefix.
  return [append = std::move(append)](const std::string& line) {
    append(line);
    std::fprintf(stderr, "quenza: %s\n", line.c_str());
  };
}

}  // namespace

TSleepInhibitor& TfrmMain::Inhibitor() {
  // With no inhibitor supplied, a logind one is made on first use and owned by the window.
  // Services_ then points at it, so later calls reuse it.
  if (!Services_.Inhibitor) {
    OwnInhibitor_ = std::make_unique<TLogindInhibitor>(kApplicationTitle,
                                                       DesktopLog([this](const std::string& l) { AppendLog(l); }));
    Services_.Inhibitor = OwnInhibitor_.get();
  }
  return *Services_.Inhibitor;
}

TDesktopNotifier& TfrmMain::Notifier() {
  // Made on first use as with the inhibitor: a notifier that was supplied is used as it is, and
  // otherwise a freedesktop one owned by the window is made.
  if (!Services_.Notifier) {
    OwnNotifier_ = std::make_unique<TFreedesktopNotifier>(
        TFreedesktopNotifier::TIdentity{kApplicationTitle, kDesktopId, kDesktopId},
        DesktopLog([this](const std::string& l) { AppendLog(l); }));
    Services_.Notifier = OwnNotifier_.get();
  }
  return *Services_.Notifier;
}

}  // namespace quenza
