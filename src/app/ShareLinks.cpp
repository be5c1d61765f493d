/*
 * Holds the fixed table of the share buttons and builds each service's share address from its host
 * constant and a path of its own.
 */
#include "app/ShareLinks.h"

#include "app/ProductTexts.h"

namespace quenza {

const std::array<TShareButtonInfo, 7>& ShareButtons() {
  // Built once on the first call and returned by reference, so the name, hint and picture pointers
  // stay valid for the program's life.
  static const std::array<TShareButtonInfo, 7> kButtons{{
      {TShareService::Facebook, "imgbtnfc", "Facebook", ":/pictures/share-facebook.svg"},
      {TShareService::Google, "imgbtngoogle", "Google", ":/pictures/share-google.svg"},
      {TShareService::Twitter, "imgbtntw", "Twitter", ":/pictures/share-twitter.svg"},
      {TShareService::Delicious, "imgbtndelicious", "Delicious", ":/pictures/share-delicious.svg"},
      {TShareService::Digg, "imgbtndigg", "Digg", ":/pictures/share-digg.svg"},
      {TShareService::StumbleUpon, "imgbtnstumbleupon", "Stumbleupon", ":/pictures/share-stumbleupon.svg"},
      {TShareService::Reddit, "imgbtnreddit", "Reddit", ":/pictures/share-reddit.svg"},
  }};
  return kButtons;
}

std::string ShareAddress(TShareService service, const std::string& websiteURL) {
  switch (service) {
    case TShareService::Facebook: return std::string(kFacebookHost) + "/share.php?u=" + websiteURL;
    case TShareService::Google: return std::string(kGoogleHost) + "/share?url=" + websiteURL;
    // The Twitter address ignores websiteURL and carries only the fixed tweet text.
    case TShareService::Twitter: return std::string(kTwitterHost) + "/intent/tweet?source=webclient&text=" + kTweetText;
    // websiteURL goes in unescaped, and kShareTitle is appended right after it.
    case TShareService::Delicious: return std::string(kDeliciousHost) + "/post?url=" + websiteURL + kShareTitle;
    case TShareService::Digg: return std::string(kDiggHost) + "/submit?phase=2&url=" + websiteURL + kShareTitle;
    case TShareService::StumbleUpon:
      return std::string(kStumbleUponHost) + "/submit?url=" + websiteURL + kShareTitle;
    case TShareService::Reddit: return std::string(kRedditHost) + "/submit?url=" + websiteURL + kShareTitle;
  }
  // Reached only for a value outside the enumeration, which gives an empty address.
  return {};
}

}  // namespace quenza
