// The message a second start hands its files over with: names as bytes, read in pieces
// of any size, and anything else refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FileHandover.h"

namespace quenza {
namespace {

using TStatus = THandoverReader::TStatus;

TEST(app_FileHandover, FilesComeBackAsTheirBytesWhateverThePieces) {
  const std::vector<std::string> files = {"/v/a.mp4", "/v/clip\xff\xfe.wav", "/v/new\nline 12\n.mkv", ""};
  const std::string message = EncodeFileHandover(files);
  // Three ways of cutting the same message: all at once, one byte per call, and seven bytes per
  // call, so the reader must keep a half-read header or name across calls.
  for (std::size_t piece : {message.size(), std::size_t{1}, std::size_t{7}}) {
    THandoverReader reader;
    TStatus status = TStatus::NeedMore;
    // Before each call the reader must still be waiting, so Complete can come only with the last
    // byte.
    for (std::size_t at = 0; at < message.size(); at += piece) {
      EXPECT_EQ(status, TStatus::NeedMore) << piece;
      // std::min shortens the last piece to what is left of the message.
      status = reader.Feed(message.data() + at, std::min(piece, message.size() - at));
    }
    EXPECT_EQ(status, TStatus::Complete) << piece;
    EXPECT_EQ(reader.Files(), files) << piece;
  }
  // An empty list still encodes to a whole message, which reads back as no files.
  THandoverReader none;
  const std::string empty = EncodeFileHandover({});
  EXPECT_EQ(none.Feed(empty.data(), empty.size()), TStatus::Complete);
  EXPECT_TRUE(none.Files().empty());
}

TEST(app_FileHandover, OtherTalkIsRefused) {
  const std::string cases[] = {
      "GET / HTTP/1.1\r\n\r\n",          "quenza-files 2 1\n3\nabc", "quenza-files 1 x\n", "quenza-files 1 -1\n",
      "quenza-files 1 1\nlots\nabc",
      "quenza-files 1 1\n3\nabcd",  // more than announced
      "quenza-files 1 1\n99999999999\n",
  };
  for (const std::string& c : cases) {
    THandoverReader reader;
    EXPECT_EQ(reader.Feed(c.data(), c.size()), TStatus::Bad) << c;
  }
  // Endless talk is cut off.
  THandoverReader reader;
  // A header that announces 20,000,000 bytes is refused at once, before any name bytes arrive.
  const std::string header = "quenza-files 1 1\n20000000\n";
  EXPECT_EQ(reader.Feed(header.data(), header.size()), TStatus::Bad);
  THandoverReader flood;
  const std::string chunk(1 << 20, 'x');
  TStatus s = TStatus::NeedMore;
  // Up to twenty chunks of one mebibyte with no header are fed; the loop stops at the first answer
  // other than NeedMore, and that answer must be Bad.
  for (int i = 0; i < 20 && s == TStatus::NeedMore; ++i) s = flood.Feed(chunk.data(), chunk.size());
  EXPECT_EQ(s, TStatus::Bad);
}

}  // namespace
}  // namespace quenza
