#pragma once
// The share buttons' services and the share page address of each.

#include <array>
#include <string>

namespace quenza {

enum class TShareService { Facebook, Google, Twitter, Delicious, Digg, StumbleUpon, Reddit };

struct TShareButtonInfo {
  TShareService Service;
  const char* Name;     // the main window's control name
  const char* Hint;     // the button's hint
  const char* Picture;  // resource path of its 32 x 32 picture
};

// The seven buttons in the main window's order.
const std::array<TShareButtonInfo, 7>& ShareButtons();

// The service's share page for the web page address, which is appended unchanged.
std::string ShareAddress(TShareService service, const std::string& websiteURL);

}  // namespace quenza
