#pragma once
// The desktop services the windows use, behind interfaces that tests replace: message
// boxes, the file and folder dialogs, and opening addresses and folders.

#include <QString>
#include <QStringList>
#include <string>

#include "app/MessageService.h"

class QWidget;

namespace quenza {

// Message boxes: OK with the warning icon for ShowMessage (the information icon for
// ShowInformation), Yes/No with the question icon for AskYesNo. The boxes are modal to the parent (or the application).
class TQtMessageService : public TMessageService, public TQuestionService {
 public:
  explicit TQtMessageService(QWidget* parent = nullptr) : Parent_(parent) {}
  void SetParent(QWidget* parent) { Parent_ = parent; }
  void ShowMessage(const std::string& title, const std::string& text) override;
  void ShowInformation(const std::string& title, const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;

 private:
  QWidget* Parent_;
};

// QApplication::beep.
class TQtBeep : public TBeepService {
 public:
  void Beep() override;
};

// The open-file and folder dialogs.
class TFileDialogs {
 public:
  virtual ~TFileDialogs() = default;
  // Existing files, several at once; filter in Qt's syntax. Empty when cancelled.
  virtual QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& filter) = 0;
  // One existing file; empty when cancelled. This one takes the first of
  // GetOpenFileNames.
  virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter);
  // An existing folder; empty when cancelled. caption: the window's title.
  virtual QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& start) = 0;
};

// Qt's file dialog for files; our folder chooser (TfmDirectory) for folders.
class TQtFileDialogs : public TFileDialogs {
 public:
  QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& filter) override;
  QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
  QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& start) override;
};

// Opens web addresses in the browser and folders in the file manager.
class TUrlOpener {
 public:
  virtual ~TUrlOpener() = default;
  // False when nothing could open it.
  virtual bool OpenUrl(const std::string& address) = 0;
  // A local folder, as a file address.
  virtual bool OpenFolder(const std::string& folder);
};

// QDesktopServices::openUrl; needs a QGuiApplication.
class TDesktopUrlOpener : public TUrlOpener {
 public:
  bool OpenUrl(const std::string& address) override;
};

}  // namespace quenza
