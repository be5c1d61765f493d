// The main window's Crop command: the crop and effects dialog on the selected row.

#include "ui/dialogs/WinCrop.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::CropClick() {
  if (Running() || Adding_ || Closing_ || Files_.Empty()) return;
  Formats_->HideList();
  int row = lvFIles->SelectedRow();
  if (row < 0) {
    row = 0;
    lvFIles->SelectRow(row);
  }
  // The dialog plays the source itself; the preview stops first.
  Preview_->Stop();
  {
    // A new dialog every time: it keeps nothing between uses.
    TfrmCrop dialog(Files_, row, *Settings_, this);
    dialog.Execute();
  }
  // The dialog may have changed the volume and mute of the settings file.
  Preview_->ReadSoundSettings();
  UpdateCommands();
}

}  // namespace quenza
