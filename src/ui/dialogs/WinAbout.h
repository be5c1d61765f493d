#pragma once
// TfrmAbout: the modal About box with the program's name and version, two notice lines
// and the product's web page, which a click opens in the browser.

#include <QDialog>

#include "app/GlobalUnit.h"
#include "ui/QtServices.h"

class QLabel;
class QPushButton;

namespace quenza {

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 340;
  static constexpr int kHeight = 187;

  // The texts are taken from global each time the box is shown.
  TfrmAbout(const TGlobalObject& global, TUrlOpener& opener, QWidget* parent = nullptr);

  int Execute() { return exec(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* imgIcon;
  QLabel* lblAppNameVer;
  QLabel* lbl1;
  QLabel* lbl2;
  QLabel* lblWebsite;
  QPushButton* btn1;
  const TGlobalObject& Global_;
  TUrlOpener& Opener_;
};

}  // namespace quenza
