#pragma once
// TfmDirectory: the modal "Browse" folder chooser of the output and snapshot folders.
// A tree of folders only, starting from home, the file system root and the volumes
// mounted under /media and /run/media, with the folder in use selected. OK takes the
// selected folder, unless it lies on a read-only or optical volume: then the chooser
// says so and stays open. Cancel (or Esc, or the close box) gives an empty text. What
// the caller does with the folder (write test, fallback, storing) is the folder rules'.
//
// GUI thread only.

#include <QDialog>
#include <QSet>
#include <QString>

class QLabel;
class QPushButton;
class QTreeView;

namespace quenza {

class TFolderTreeModel;
class TMessageService;
class TVolumeQueries;

class TfmDirectory : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 322;
  static constexpr int kHeight = 351;

  // messages: the refusal of a folder (information icon); volumes: the mounts and the
  // volume facts, for the top rows and the refusal.
  TfmDirectory(TMessageService& messages, const TVolumeQueries& volumes, QWidget* parent = nullptr);
  ~TfmDirectory() override;

  // Shows the chooser with the folder `start` selected (its nearest existing parent, or
  // home when there is none). The chosen folder; empty when cancelled.
  QString Execute(const QString& start);
  // The chosen folder; empty while none is or after Cancel.
  const QString& Result() const { return Result_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SelectFolder(const QString& start);
  QString SelectedFolder() const;
  void UpdateOk();
  void btnOkClick();
  void btnCancelClick();

  QLabel* Label1;
  QTreeView* stview_selectdir;
  QPushButton* btnOk;
  QPushButton* btnCancel;

  TMessageService& Messages_;
  const TVolumeQueries& Volumes_;
  TFolderTreeModel* Folders_ = nullptr;
  // Folders on the way to the start folder: when one of them has been read, the
  // selection is scrolled into view again.
  QSet<QString> StartPath_;
  QString Result_;
};

}  // namespace quenza
