/*
 * Writes and reads the handover message. EncodeFileHandover writes the header with the count, then
 * each name after its byte length. THandoverReader appends each piece to Buffer_ and resumes
 * parsing at Pos_, with Expected_ and Pending_ recording progress, so a line or name split across
 * pieces is finished on a later Feed.
 */
#include "app/FileHandover.h"

#include "engine/NumberText.h"

namespace quenza {

namespace {
constexpr const char* kHeader = "quenza-files 1 ";
}  // namespace

std::string EncodeFileHandover(const std::vector<std::string>& files) {
  std::string message = kHeader + std::to_string(files.size()) + "\n";
  for (const std::string& f : files) message += std::to_string(f.size()) + "\n" + f;
  return message;
}

THandoverReader::TStatus THandoverReader::Feed(const char* data, std::size_t size) {
  // Complete and Bad are final, and any bytes after them are ignored.
  if (Status_ != TStatus::NeedMore) return Status_;
  Total_ += size;
  // Total_ counts every byte fed, so an oversized stream is Bad before it is buffered.
  if (Total_ > kHandoverMaxBytes) return Status_ = TStatus::Bad;
  Buffer_.append(data, size);
  Parse();
  return Status_;
}

bool THandoverReader::ReadLine(std::string& line) {
  const std::size_t end = Buffer_.find('\n', Pos_);
  // An unfinished line leaves Pos_ in place, so it is read whole later.
  if (end == std::string::npos) return false;
  line = Buffer_.substr(Pos_, end - Pos_);
  Pos_ = end + 1;
  return true;
}

void THandoverReader::Parse() {
  std::string line;
  if (Expected_ < 0) {
    if (!ReadLine(line)) return;
    const std::string header(kHeader);
    const auto count =
        line.compare(0, header.size(), header) == 0 ? Int64FromText(line.substr(header.size())) : std::nullopt;
    if (!count || *count < 0 || *count > static_cast<long long>(kHandoverMaxBytes)) {
      Status_ = TStatus::Bad;
      return;
    }
    Expected_ = *count;
  }
  while (static_cast<long long>(Files_.size()) < Expected_) {
    if (Pending_ < 0) {
      if (!ReadLine(line)) return;
      const auto bytes = Int64FromText(line);
      if (!bytes || *bytes < 0 || *bytes > static_cast<long long>(kHandoverMaxBytes)) {
        Status_ = TStatus::Bad;
        return;
      }
      Pending_ = *bytes;
    }
    // A name is taken only once all its bytes have arrived.
    if (Buffer_.size() - Pos_ < static_cast<std::size_t>(Pending_)) return;
    Files_.push_back(Buffer_.substr(Pos_, static_cast<std::size_t>(Pending_)));
    Pos_ += static_cast<std::size_t>(Pending_);
    Pending_ = -1;
  }
  // Bytes left over after the last name make the message Bad. A count of 0 completes with the
  // header alone.
  Status_ = Pos_ == Buffer_.size() ? TStatus::Complete : TStatus::Bad;
}

}  // namespace quenza
