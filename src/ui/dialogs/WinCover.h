#pragma once
// TfrmCover: the borderless picture shown while the program starts. It shows
// skin/xboxcover.jpg from the program folder when that file can be read, else the
// built-in picture, sizes itself to the picture, sits centred on the screen and closes
// itself at the first of its two-second checks that finds the main window showing.

#include <QImage>
#include <QPointer>
#include <QWidget>

class QTimer;

namespace quenza {

class TPictureBox;

class TfrmCover : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCheckMs = 2000;
  static constexpr int kWidth = 399;
  static constexpr int kHeight = 239;

  // programFolder: where skin/xboxcover.jpg is looked for (default: the program's).
  explicit TfrmCover(QWidget* mainWindow = nullptr, const QString& programFolder = QString());

  void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }
  // Shows the cover and paints it at once, before the event loop runs.
  void ShowNow();

  // The built-in picture.
  static QImage BuiltInPicture();
  // The picture shown.
  QImage Picture() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TPictureBox* imgCover;
  QTimer* tmr1;
  void tmr1Timer();

  QPointer<QWidget> mainWindow_;
};

}  // namespace quenza
