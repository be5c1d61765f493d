// A program with a data race of our own, run under ThreadSanitizer with the project's
// suppressions: the checker must still report it (tsan_check.sh expects its exit code
// and report). "locked" is the same work done correctly and must pass silently.
//   quenza-deliberate-race bitmap|frame|locked

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine/AvPtr.h"
#include "engine/Bitmap.h"

namespace quenza {
namespace {

// Two threads fill the same row; the caller chooses whether they take the canvas lock.
void FillRowTwice(TBitmap& bitmap, bool locked) {
  auto fill = [&bitmap, locked](uint8_t value) {
    for (int i = 0; i < 100; ++i) {
      std::unique_lock<std::mutex> guard(bitmap.CanvasLock(), std::defer_lock);
      if (locked) guard.lock();
      std::memset(bitmap.ScanLine(0), value, static_cast<size_t>(bitmap.Stride()));
      bitmap.ScanLine(0)[i % bitmap.Stride()] = value;
    }
  };
  std::thread a(fill, uint8_t{1});
  std::thread b(fill, uint8_t{2});
  a.join();
  b.join();
}

// Two threads write the first line of a picture that libavutil allocated, in whole
// words (the checker keeps a few accesses per word: byte-wise writes could push the
// other thread's out before they meet).
bool WriteFrameTwice() {
  AVFramePtr frame(av_frame_alloc());
  if (!frame) return false;
  frame->format = AV_PIX_FMT_GRAY8;
  frame->width = 64;
  frame->height = 2;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
  auto* line = reinterpret_cast<uint64_t*>(frame->data[0]);  // av_malloc aligns to 16 or more
  auto write = [line](uint64_t value) {
    for (int i = 0; i < 8; ++i) line[i] = value;
  };
  std::thread a(write, uint64_t{1});
  std::thread b(write, uint64_t{2});
  a.join();
  b.join();
  return true;
}

}  // namespace
}  // namespace quenza

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "bitmap" || what == "locked") {
    quenza::TBitmap bitmap;
    bitmap.SetSize(64, 2);
    quenza::FillRowTwice(bitmap, what == "locked");
  } else if (what == "frame") {
    if (!quenza::WriteFrameTwice()) {
      std::fprintf(stderr, "quenza-deliberate-race: no picture could be allocated\n");
      return 1;
    }
  } else {
    std::fprintf(stderr, "usage: quenza-deliberate-race bitmap|frame|locked\n");
    return 2;
  }
  return 0;
}
