/*
 * Builds one auto-raised 32 x 32 icon button per entry of ShareButtons(), in that list's order.
 * Each button's click opens the share address for its entry's service and for the address
 * websiteURL returns at that moment.
 */
#include "ui/widgets/ShareButtons.h"

#include "app/ShareLinks.h"

namespace quenza {

std::vector<QToolButton*> CreateShareButtons(QWidget* parent, TUrlOpener& opener,
                                             std::function<std::string()> websiteURL) {
  std::vector<QToolButton*> buttons;
  for (const TShareButtonInfo& info : ShareButtons()) {
    auto* button = new QToolButton(parent);
    button->setObjectName(info.Name);
    button->setToolTip(info.Hint);
    button->setIcon(QIcon(info.Picture));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(32, 32);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The service is copied into the handler while opener is captured by reference. The button is
    // the connection's context, so the handler goes with the button.
    const TShareService service = info.Service;
    QObject::connect(button, &QToolButton::clicked, button,
                     [&opener, websiteURL, service] { opener.OpenUrl(ShareAddress(service, websiteURL())); });
    buttons.push_back(button);
  }
  return buttons;
}

}  // namespace quenza
