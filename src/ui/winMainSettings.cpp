// The main window's settings command: the output settings dialog, and the profile box
// rebuilt after OK.

#include "ui/dialogs/WinSettings.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::ShowSettings(bool saveCollapseStates) {
  if (Running() || Adding_ || Closing_) return;
  Formats_->HideList();
  if (saveCollapseStates) Formats_->SaveCollapseStates(*Settings_);
  if (!SettingsDialog_)
    SettingsDialog_ = new TfrmSettings(*Settings_, *FormatFile_, *Services_.Messages, *Services_.Beeps, this);
  // OK made the dialog's profile the current one: the box shows it.
  if (SettingsDialog_->Execute()) FillFormatList();
}

}  // namespace quenza
