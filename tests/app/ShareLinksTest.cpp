// The share pages' addresses.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/GlobalUnit.h"
#include "app/ShareLinks.h"

namespace quenza {
namespace {

// Each address is a fixed prefix plus the page address; four services also append the same encoded
// title, and the tweet uses fixed encoded text instead of the page.
TEST(ShareLinks, AddressesOfTheSevenServices) {
  const std::string site = kWebsiteURL;
  const std::string title = "&title=Video%20Converter%20-%20DVD%20Ripper%20Free%20Fast%20and%20Easily";
  struct Case {
    TShareService service;
    std::string address;
  };
  const Case cases[] = {
      {TShareService::Facebook, "https://www.facebook.com/share.php?u=" + site},
      {TShareService::Google, "https://plus.google.com/share?url=" + site},
      {TShareService::Twitter,
       "https://twitter.com/intent/tweet?source=webclient&text="
       "Convert%20your%20videos%20for%20Xbox%20360%2C%20iPod%20and%20phones%20with%20Quenza%20Video%20Converter"},
      {TShareService::Delicious, "https://del.icio.us/post?url=" + site + title},
      {TShareService::Digg, "https://digg.com/submit?phase=2&url=" + site + title},
      {TShareService::StumbleUpon, "https://www.stumbleupon.com/submit?url=" + site + title},
      {TShareService::Reddit, "https://www.reddit.com/submit?url=" + site + title},
  };
  for (const Case& c : cases) EXPECT_EQ(ShareAddress(c.service, site), c.address);
  // The page address goes in as it is, without further encoding; the tweet leaves it out.
  const std::string odd = "http://example.test/a b?x=1&y=ä";
  EXPECT_EQ(ShareAddress(TShareService::Facebook, odd), "https://www.facebook.com/share.php?u=" + odd);
  EXPECT_EQ(ShareAddress(TShareService::Digg, odd), "https://digg.com/submit?phase=2&url=" + odd + title);
  // The tweet text never contains the page address.
  EXPECT_EQ(ShareAddress(TShareService::Twitter, odd).find("example.test"), std::string::npos);
}

// The button list follows the service enum: entry i has Service value i, its fixed name and its
// hint.
TEST(ShareLinks, ButtonsInTheMainWindowsOrder) {
  const auto& buttons = ShareButtons();
  const char* names[] = {"imgbtnfc", "imgbtngoogle", "imgbtntw", "imgbtndelicious",
                         "imgbtndigg", "imgbtnstumbleupon", "imgbtnreddit"};
  const char* hints[] = {"Facebook", "Google", "Twitter", "Delicious", "Digg", "Stumbleupon", "Reddit"};
  std::set<std::string> pictures;
  for (size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_STREQ(buttons[i].Name, names[i]);
    EXPECT_STREQ(buttons[i].Hint, hints[i]);
    EXPECT_EQ(static_cast<size_t>(buttons[i].Service), i);
    pictures.insert(buttons[i].Picture);
  }
  // Seven distinct entries mean no two buttons share a picture.
  EXPECT_EQ(pictures.size(), 7u);
}

}  // namespace
}  // namespace quenza
