/*
 * Builds the About box's fixed-size layout once in the constructor and fills the name, version and
 * link texts in showEvent, so every showing reads the global object's current values. The website
 * label does not open links itself; a click goes through the URL opener. OK accepts the dialog,
 * which ends Execute.
 */
#include "ui/dialogs/WinAbout.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/ProductTexts.h"

namespace quenza {

TfrmAbout::TfrmAbout(const TGlobalObject& global, TUrlOpener& opener, QWidget* parent)
    : QDialog(parent), Global_(global), Opener_(opener) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  setFixedSize(kWidth, kHeight);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName("imgIcon");
  imgIcon->setGeometry(8, 14, 32, 32);
  imgIcon->setPixmap(QIcon(":/pictures/about.svg").pixmap(32, 32));

  lblAppNameVer = new QLabel(this);
  lblAppNameVer->setObjectName("lblAppNameVer");
  lblAppNameVer->setGeometry(40, 16, 300, 22);
  QFont bold = lblAppNameVer->font();
  bold.setBold(true);
  lblAppNameVer->setFont(bold);

  lbl1 = new QLabel(kAboutNotice1, this);
  lbl1->setObjectName("lbl1");
  lbl1->setGeometry(40, 48, 292, 18);
  lbl2 = new QLabel(kAboutNotice2, this);
  lbl2->setObjectName("lbl2");
  lbl2->setGeometry(40, 68, 292, 18);

  lblWebsite = new QLabel(this);
  lblWebsite->setObjectName("lblWebsite");
  lblWebsite->setGeometry(40, 98, 292, 18);
  lblWebsite->setTextFormat(Qt::RichText);
  lblWebsite->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With external links off, QLabel only emits linkActivated, and the connected lambda opens the
  // URL through Opener_.
  lblWebsite->setOpenExternalLinks(false);
  // The clicked href is ignored: the global object's current WebsiteURL is what gets opened.
  connect(lblWebsite, &QLabel::linkActivated, this, [this] { Opener_.OpenUrl(Global_.WebsiteURL()); });

  btn1 = new QPushButton("&Ok", this);
  btn1->setObjectName("btn1");
  // Centred horizontally: (340 - 80) / 2 = 130.
  btn1->setGeometry((kWidth - 80) / 2, 142, 80, 27);
  btn1->setDefault(true);
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmAbout::showEvent(QShowEvent* event) {
  // The fixed size is applied again on every show, not only in the constructor.
  setFixedSize(kWidth, kHeight);
  lblAppNameVer->setText(QString::fromStdString(Global_.AppName() + Global_.Version()));
  // Escaped so that characters such as & or " in the URL cannot break the anchor markup; the
  // tooltip below keeps the raw URL.
  const QString url = QString::fromStdString(Global_.WebsiteURL()).toHtmlEscaped();
  lblWebsite->setText("<a href=\"" + url + "\">" + url + "</a>");
  lblWebsite->setToolTip(QString::fromStdString(Global_.WebsiteURL()));
  QDialog::showEvent(event);
}

}  // namespace quenza
