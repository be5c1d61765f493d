// The main window's trim command: the selected row's source in the trim dialog.

#include "ui/dialogs/WinTrim.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::ShowTrim() {
  if (Running() || Adding_ || Closing_ || Preview_->Busy()) return;
  const int row = lvFIles->SelectedRow();
  if (row < 0) return;
  Formats_->HideList();
  Preview_->Stop();
  if (!TrimDialog_) TrimDialog_ = new TfrmTrim(Files_, *Settings_, *Services_.Messages, this);
  TrimDialog_->Execute(row);
  UpdateCommands();
}

}  // namespace quenza
