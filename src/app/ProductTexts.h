#pragma once
// The product's own texts and the share services' addresses, beside the web page
// address kWebsiteURL (GlobalUnit.h).

namespace quenza {

// Scheme and host of each service's share page.
inline constexpr const char* kFacebookHost = "https://www.facebook.com";
inline constexpr const char* kGoogleHost = "https://plus.google.com";
inline constexpr const char* kTwitterHost = "https://twitter.com";
inline constexpr const char* kDeliciousHost = "https://del.icio.us";
inline constexpr const char* kDiggHost = "https://digg.com";
inline constexpr const char* kStumbleUponHost = "https://www.stumbleupon.com";
inline constexpr const char* kRedditHost = "https://www.reddit.com";

// The tweet's promotional line, as it goes into the address.
inline constexpr const char* kTweetText =
    "Convert%20your%20videos%20for%20Xbox%20360%2C%20iPod%20and%20phones%20with%20Quenza%20Video%20Converter";
// Title given to the bookmark and submit pages.
inline constexpr const char* kShareTitle = "&title=Video%20Converter%20-%20DVD%20Ripper%20Free%20Fast%20and%20Easily";

// The About box's two notice lines.
inline constexpr const char* kAboutNotice1 = "Copyright (C) Quenza Video. All rights reserved.";
inline constexpr const char* kAboutNotice2 = "Free to use and to share with your friends.";

}  // namespace quenza
