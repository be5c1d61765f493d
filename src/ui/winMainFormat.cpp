// The main window's profile box: choosing a profile stores it at once.

#include "ui/widgets/FormatPicker.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::BuildFormatPicker() {
  Formats_ = new TFormatPicker(this, QRect(104, 485, 334, 22), TFormatPicker::TDirection::Up);
  // The name shown is read again each time the list opens.
  connect(Formats_, &TFormatPicker::Opening, this, [this] { Formats_->ShowName(Settings_->FormatName()); });
  connect(Formats_, &TFormatPicker::ProfileChosen, this, [this](int code, const QString& name) {
    Settings_->SetFormatName(name.toStdString());
    Settings_->SetFormatCode(code);
  });
}

void TfrmMain::FillFormatList() { Formats_->Build(*Settings_, Settings_->FormatName()); }

const TFormatList& TfrmMain::FormatList() const { return Formats_->Formats(); }

}  // namespace quenza
