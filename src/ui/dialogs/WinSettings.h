#pragma once
// TfrmSettings: the output settings dialog. The user chooses a profile in the dialog's
// own drop-down (edt1, opening downward), adjusts its video and audio choices in ten
// boxes filled from the profile's catalogue section, and OK stores them in the
// profile's section of the settings file and makes the profile the current one; the
// owner then rebuilds its own drop-down. Cancel writes nothing.
//
// Every opening reloads the drop-down and every box from the two files: the earlier
// choices come back, typed values included. The four editable boxes filter the keys
// typed into them (beep, "Please enter numerical.") and check their text when they are
// left, correcting a frame size that is not a multiple of 2. Default selects the
// catalogue's defaults and writes nothing. One instance lives for the whole run.
// GUI thread only.

#include <QDialog>
#include <set>
#include <string>

#include "app/FormatCatalogue.h"
#include "app/SettingsDialogRules.h"

class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace quenza {

class TBeepService;
class TFormatPicker;
class TMessageService;
class TSettingsStore;

class TfrmSettings : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 475;
  static constexpr int kHeight = 370;

  TfrmSettings(TSettingsStore& settings, const TIniFile& catalogue, TMessageService& messages,
               TBeepService& beeps, QWidget* parent = nullptr);
  ~TfrmSettings() override;

  // Shows the dialog modally; true when OK stored the choices.
  bool Execute();
  // The profile the dialog shows (the current one until another is chosen in it).
  int ProfileCode() const { return Code_; }
  const std::string& ProfileName() const { return Name_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* AddBox(QGroupBox* group, const char* name, const char* label, bool editable, int column, int row);
  // Fills the boxes from the profile's catalogue section and selects the stored
  // choices (typed values only on opening).
  void LoadProfile(bool opening);
  void Select(QComboBox* box, const TBoxRestore& choice);
  void SelectAll(const TSettingsRestore& choices);
  void ShowEnabled(QComboBox* box, bool enabled);
  void ProfileChosen(int code, const QString& name);
  // A key typed into an editable box; true when it is refused.
  bool KeyRefused(QComboBox* box, const QKeyEvent& event);
  // The checks made when an editable box is left; true when a message was shown.
  bool CheckLeftBox(QComboBox* box);
  TBoxChoice ChoiceOf(const QComboBox* box) const;
  TSettingsChoices Choices() const;
  void btnDefaultClick();
  void btnOkClick();

  TSettingsStore& Settings_;
  const TIniFile& Catalogue_;
  TMessageService& Messages_;
  TBeepService& Beeps_;
  int Code_ = TSettingsStore::kDefaultFormatCode;
  std::string Name_;
  TCatalogueProfile Profile_;
  // Editable boxes whose text was typed (or restored as typed): their index is -1.
  std::set<const QComboBox*> Typed_;
  bool Checking_ = false;

  TFormatPicker* Formats_ = nullptr;
  QLabel* lblFormat = nullptr;
  QGroupBox* grpVideo = nullptr;
  QGroupBox* grpAudio = nullptr;
  QComboBox* cmbVideoSize = nullptr;
  QComboBox* cmbVideoBitRate = nullptr;
  QComboBox* cmbVideoEncoder = nullptr;
  QComboBox* cmbFrameRate = nullptr;
  QComboBox* cmbZoom = nullptr;
  QComboBox* cmbSamplerate = nullptr;
  QComboBox* cmbAudioBitRate = nullptr;
  QComboBox* cmbAudioEncoder = nullptr;
  QComboBox* cmbChannel = nullptr;
  QComboBox* cmbVolume = nullptr;
  QPushButton* btnDefault = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};

}  // namespace quenza
