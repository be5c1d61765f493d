#pragma once
// TPreviewer: shows the pictures of one running conversion task in a small window of
// its own. A task uses one when the converter's Preview is on and no preview-bitmap
// handler takes the pictures; it is made on the task's first picture and freed with the
// task. The window comes from the installed factory (the GUI installs one that makes
// stay-on-top tool windows). When the user closes the window the previewer answers
// false from then on, and the task stops previewing while its conversion goes on.
//
// Threads: ShowFrame runs on the conversion thread; drawing and removing the window run
// through main-thread delivery, so the conversion thread waits while its picture is
// drawn. The window is touched only there.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Bitmap.h"

namespace quenza {

// A preview window; created, drawn and destroyed on the main thread. Destroying it
// removes it from the screen.
class TPreviewWindow {
 public:
  virtual ~TPreviewWindow() = default;
  // Shows the picture (copied) with the caption; the window's picture area takes the
  // picture's size.
  virtual void Draw(const TBitmap& bitmap, const std::string& caption) = 0;
};

class TPreviewWindowFactory {
 public:
  virtual ~TPreviewWindowFactory() = default;
  // A new window, or null when none can be made here. onClosed is to be called (on the
  // main thread) when the user closes the window.
  virtual std::unique_ptr<TPreviewWindow> CreatePreviewWindow(std::function<void()> onClosed) = 0;
};

// The factory used by every previewer; null (the default) shows no windows.
void SetPreviewWindowFactory(TPreviewWindowFactory* factory);
TPreviewWindowFactory* GetPreviewWindowFactory();

// Caption of a picture at pts microseconds: "HH:MM:SS.mmm" (65.25 s: "00:01:05.250").
std::string PreviewCaption(int64_t pts);

class TPreviewer {
 public:
  TPreviewer() = default;
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;
  // Removes the window.
  ~TPreviewer();

  // Conversion thread: draws the picture unless the window was closed. True while the
  // window is open; false once the user has closed it or when no window can be shown.
  bool ShowFrame(TBitmap* bitmap, int frameNumber, int64_t pts);
  bool Closed() const { return closed_; }
  // The last picture handed in (conversion thread).
  int FrameNumber() const { return frameNumber_; }
  int64_t PTS() const { return pts_; }

 private:
  void Draw();  // main thread

  std::atomic<bool> closed_{false};
  // Written by the conversion thread before it hands the draw over and waits.
  TBitmap* bitmap_ = nullptr;
  int frameNumber_ = 0;
  int64_t pts_ = 0;
  std::unique_ptr<TPreviewWindow> window_;  // main thread
};

}  // namespace quenza
