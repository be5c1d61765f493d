#pragma once
// The frame copy of a dialog that shows a player's frames: the player's video thread
// puts every hooked frame in (Put), the main thread takes the newest one out (Take),
// latest wins. Each frame comes as the full picture and as a picture already fitted to
// the size the view shows it at (box-averaged while the frame is copied), so the main
// thread only draws.
//
// Threads. Put is called on one thread at a time (the video thread) and never waits
// for the main thread: it fills a picture of its own outside the lock and swaps it in
// under the lock. Open, Release, SetFittedSize and Take belong to the main thread. The
// copy exists from Open to Release (the file opened, its end reached or the dialog
// closing); meanwhile Put does nothing, and a Put that finds the copy released drops
// its frame. The owner stops the player (no Put running or to come) before the object
// goes.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/Bitmap.h"

namespace quenza {

class TSharedFrameCopy {
 public:
  struct TFrame {
    QImage Full;    // the frame as it came, Format_BGR888
    QImage Fitted;  // the frame box-averaged to the fitted size, Format_RGB32
    int64_t Pts = 0;
  };

  // Main thread.
  void Open(QSize fitted);
  void Release();
  bool Exists() const;
  // The size frames are fitted to from the next Put on (at least 1 x 1).
  void SetFittedSize(QSize fitted);
  // The newest frame put since the last Take, if any. The pictures share their pixels
  // with the copy until the next Take.
  std::optional<TFrame> Take();

  // Video thread: copies the frame (all its rows are asked for). True when the main
  // thread has to be told that a frame waits (no Take is due yet); false also when the
  // copy does not exist.
  bool Put(const TBitmap& frame, int64_t pts);

 private:
  // Copies frame into Work_ and fits it to fitted (video thread, no lock).
  void Fill(const TBitmap& frame, QSize fitted);

  mutable std::mutex Lock_;  // guards the fields below
  bool Open_ = false;
  QSize FittedSize_{1, 1};
  TFrame Pending_;
  bool HasPending_ = false;
  bool Told_ = false;  // the main thread was told and has not taken yet
  TFrame Front_;

  // Put's own (video thread).
  TFrame Work_;
  std::vector<uint16_t> Sums16_;  // per byte of a row: the sum over the rows of a box
  std::vector<uint32_t> Sums32_;
  std::vector<int> Columns_;    // first source column of each fitted column, and the end
  std::vector<double> Inverse_;  // by a box's columns: 1 / (columns x rows)
};

}  // namespace quenza
