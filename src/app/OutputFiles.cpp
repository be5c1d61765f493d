#include "app/OutputFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace quenza {

namespace {

// rename(2) that never replaces a file: renameat2 where the file system has it, else a
// hard link (which fails on an existing name) and the removal of the old name, and on
// file systems without links a rename after a look at the name.
int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  struct stat st {};
  if (lstat(to, &st) == 0) return EEXIST;
  return std::rename(from, to) == 0 ? 0 : errno;
}

// The system's text of an error number (thread-safe).
std::string ErrorText(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

std::string PartialOutputName(const std::string& outputFile) { return outputFile + ".part"; }

std::string MuxerForFile(const std::string& outputFile) {
  const AVOutputFormat* format = av_guess_format(nullptr, outputFile.c_str(), nullptr);
  return format && format->name ? format->name : std::string();
}

std::optional<std::string> MoveOutputIntoPlace(const std::string& partial, const std::string& outputFile,
                                               TReplace replace) {
  int error = 0;
  if (replace == TReplace::Allowed)
    error = std::rename(partial.c_str(), outputFile.c_str()) == 0 ? 0 : errno;
  else
    error = RenameNoReplace(partial.c_str(), outputFile.c_str());
  if (error == 0) return std::nullopt;
  RemovePartialOutput(partial);
  return "Cannot give the converted file its name " + outputFile + ": " + ErrorText(error);
}

bool RemovePartialOutput(const std::string& partial) { return unlink(partial.c_str()) == 0 || errno == ENOENT; }

}  // namespace quenza
