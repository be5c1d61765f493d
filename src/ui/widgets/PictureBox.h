#pragma once
// A picture control: shows its picture at its top-left corner, unscaled.

#include <QImage>
#include <QWidget>

namespace quenza {

class TPictureBox : public QWidget {
  Q_OBJECT

 public:
  explicit TPictureBox(QWidget* parent = nullptr) : QWidget(parent) {}

  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);
  // Picture() drawn on in place; call Changed() afterwards.
  QImage& Canvas() { return picture_; }
  void Changed() { update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

}  // namespace quenza
