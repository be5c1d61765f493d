#pragma once
// TfrmPreference: the modal "Preference" dialog of the main window's "Preference"
// button. It edits the snapshot folder, which snapshot sizes and formats are written,
// the JPEG quality and the priority of the conversion workers, all in section
// "settings" of the settings file. Only Browse writes before OK (the folder rule stores
// the chosen folder at once); OK writes every key; Cancel, Esc and the close box write
// nothing.
//
// GUI thread only.

#include <QDialog>

#include "app/Preferences.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace quenza {

class TFileDialogs;
class TMessageService;
class TUrlOpener;

class TfrmPreference : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 390;

  // The folder rules store a browsed folder at once and report through their own
  // messages; messages tells of settings that cannot be saved.
  TfrmPreference(TSettingsStore& settings, TFolderRules& folders, TFileDialogs& dialogs, TUrlOpener& opener,
                 TMessageService& messages, QWidget* parent = nullptr);

  // Reads the settings (the snapshot folder through the start-up folder rule) and shows
  // the dialog modally. Accepted after OK.
  int Execute();

 private:
  QCheckBox* AddBox(QWidget* group, const char* name, const char* caption, const QRect& rect);
  void ShowValues(const TPreferences& values);
  TPreferences Values() const;
  // A click on one box of a pair that cannot both be off.
  void PairClicked(QCheckBox* box, QCheckBox* other, bool checked);
  void UpdateQuality();
  void btnBrowsClick();
  void btnOpenClick();
  void btnDefaultClick();
  void btnOkClick();

  QGroupBox* grpbx2;
  QLabel* lbl1;
  QLineEdit* edtSnapDirectory;
  QPushButton* btnBrows;
  QPushButton* btnOpen;
  QLabel* lbl2;
  QCheckBox* ckSmallSize;
  QCheckBox* ckFullSize;
  QLabel* lbl3;
  QCheckBox* ckBmp;
  QCheckBox* ckJpg;
  QLabel* lbl4;
  QSpinBox* spedCmp;
  QSlider* trcCmp;
  QLabel* lbl5;
  QGroupBox* rdGrpPriority;
  QButtonGroup* Priorities_;
  QPushButton* btnDefault;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  TSettingsStore& Settings_;
  TFolderRules& Folders_;
  TFileDialogs& Dialogs_;
  TUrlOpener& Opener_;
  TMessageService& Messages_;
};

}  // namespace quenza
