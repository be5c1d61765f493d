#pragma once
// A folder in which no name can be added, removed or renamed while the object lives:
// its write permission is taken away, or for root, whom permissions do not bind, it
// gets the immutable attribute. Files already open in it can still be written. Ok() is
// false where neither works (a file system without the attribute).

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace quenza::test {

class TReadOnlyFolder {
 public:
  explicit TReadOnlyFolder(std::string path) : Path_(std::move(path)) {
    if (geteuid() != 0) {
      Changed_ = chmod(Path_.c_str(), 0555) == 0;
    } else {
      Changed_ = SetImmutable(true);
    }
    const std::string probe = Path_ + "/.probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    Ok_ = Changed_ && fd < 0;
    if (fd >= 0) {
      close(fd);
      unlink(probe.c_str());
    }
  }
  ~TReadOnlyFolder() {
    if (!Changed_) return;
    if (geteuid() != 0)
      chmod(Path_.c_str(), 0755);
    else
      SetImmutable(false);
  }
  TReadOnlyFolder(const TReadOnlyFolder&) = delete;
  TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;
  bool Ok() const { return Ok_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = open(Path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
  }

  std::string Path_;
  bool Changed_ = false;
  bool Ok_ = false;
};

}  // namespace quenza::test
