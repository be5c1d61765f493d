// The main window's Crop command: the crop and effects dialog on the selected row.

#include "ui/dialogs/WinCrop.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FormatPicker.h"
#include "ui/widgets/PlayerPanel.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::CropClick() {
  if (Running() || Adding_ || Closing_ || Files_.Empty()) return;
  const int row = DialogRow();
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
