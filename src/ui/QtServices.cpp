/*
 * Puts Qt's modal message boxes, file dialogs, beep and desktop address opening behind the service
 * interfaces. Each message and file method builds its dialog on the stack, runs it with exec() and
 * returns a plain value: true only for Yes, an empty list or string on cancel. Folders go through
 * TfmDirectory, given a message service parented to the same widget. OpenFolder turns a path into
 * a file address and passes it to the virtual OpenUrl.
 */
#include "ui/QtServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/FolderVolumes.h"
#include "ui/dialogs/WinDirectory.h"

namespace quenza {

void TQtMessageService::ShowMessage(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok, Parent_);
  box.exec();
}

void TQtMessageService::ShowInformation(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok, Parent_);
  box.exec();
}

bool TQtMessageService::AskYesNo(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, Parent_);
  // No is the default button, so Enter declines rather than confirms.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TQtBeep::Beep() { QApplication::beep(); }

QStringList TQtFileDialogs::GetOpenFileNames(QWidget* parent, const QString& caption, const QString& filter) {
  QFileDialog dialog(parent, caption, QString(), filter);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setSizeGripEnabled(true);
  // A cancelled or closed dialog gives an empty list, which callers read as nothing picked.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString TFileDialogs::GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
  const QStringList files = GetOpenFileNames(parent, caption, filter);
  // Fallback for subclasses that only supply GetOpenFileNames: the first pick, or an empty string
  // when the list is empty.
  return files.isEmpty() ? QString() : files.first();
}

QString TQtFileDialogs::GetOpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
  QFileDialog dialog(parent, caption, QString(), filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setSizeGripEnabled(true);
  // selectedFiles is checked for emptiness before first(), which must not be called on an empty
  // list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QString TQtFileDialogs::GetExistingDirectory(QWidget* parent, const QString& caption, const QString& start) {
  // The chooser's messages and the chooser itself live only for this call.
  TQtMessageService messages(parent);
  TfmDirectory chooser(messages, SystemVolumeQueries(), parent);
  // An empty caption keeps the chooser's own title.
  if (!caption.isEmpty()) chooser.setWindowTitle(caption);
  return chooser.Execute(start);
}

bool TUrlOpener::OpenFolder(const std::string& folder) {
  return OpenUrl(QUrl::fromLocalFile(QString::fromStdString(folder)).toString().toStdString());
}

bool TDesktopUrlOpener::OpenUrl(const std::string& address) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

}  // namespace quenza
