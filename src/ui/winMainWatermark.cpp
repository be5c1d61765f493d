// The main window opens the watermark dialog for the selected row.

#include "ui/QtServices.h"
#include "ui/dialogs/WinWaterMark.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::OpenWatermarkDialog() {
  if (Running() || Adding_ || Closing_ || Files_.Empty()) return;
  const int row = DialogRow();
  TWatermarkDialogServices services;
  services.Messages = Services_.Messages;
  services.Dialogs = Services_.Dialogs;
  services.Opener = Services_.Opener;
  // A new dialog every time.
  TfrmWaterMark dialog(Files_, row, *Settings_, services, this);
  dialog.Execute();
  UpdateCommands();
}

}  // namespace quenza
