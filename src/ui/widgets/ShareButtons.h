#pragma once
// The main window's seven share buttons: 32 x 32 image buttons named and hinted after
// their service; a click opens the service's share page for the product's web page.

#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "ui/QtServices.h"

namespace quenza {

// Makes the buttons as children of parent, in the main window's order (imgbtnfc,
// imgbtngoogle, imgbtntw, imgbtndelicious, imgbtndigg, imgbtnstumbleupon, imgbtnreddit),
// unplaced. websiteURL is asked at each click; opener must outlive the buttons.
std::vector<QToolButton*> CreateShareButtons(QWidget* parent, TUrlOpener& opener,
                                             std::function<std::string()> websiteURL);

}  // namespace quenza
