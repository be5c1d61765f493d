#pragma once
// The message by which a second start of the program hands its files to the window
// already running for the user (one window; see ui/InstanceChannel.h), and the answer.
//
//   "quenza-files 1 <count>\n" then, per file, "<byte count>\n<bytes>"
//
// Names are bytes, sent as they are. The running window answers kHandoverAnswer once it
// has taken the files.
//
// Threads: no shared state.

#include <cstddef>
#include <string>
#include <vector>

namespace quenza {

inline constexpr const char* kHandoverAnswer = "taken\n";
// More than this is not a message of ours.
inline constexpr std::size_t kHandoverMaxBytes = 16u << 20;

std::string EncodeFileHandover(const std::vector<std::string>& files);

// Reads a message as its bytes arrive, in pieces of any size.
class THandoverReader {
 public:
  enum class TStatus { NeedMore, Complete, Bad };
  TStatus Feed(const char* data, std::size_t size);
  TStatus Status() const { return Status_; }
  const std::vector<std::string>& Files() const { return Files_; }

 private:
  bool ReadLine(std::string& line);
  void Parse();

  std::string Buffer_;
  std::size_t Pos_ = 0;
  std::size_t Total_ = 0;
  long long Expected_ = -1;  // files announced; -1 before the header
  long long Pending_ = -1;   // bytes of the file being read; -1 before its length
  std::vector<std::string> Files_;
  TStatus Status_ = TStatus::NeedMore;
};

}  // namespace quenza
