/*
 * Shows each picture a conversion hands in by drawing it through the main thread into a window
 * from the installed factory, and marks the previewer closed once the user closes that window or
 * none can be made.
 */
#include "media/Previewer.h"

#include "media/ClockText.h"
#include "media/Dispatcher.h"

namespace quenza {

namespace {

std::atomic<TPreviewWindowFactory*> g_factory{nullptr};

}  // namespace

void SetPreviewWindowFactory(TPreviewWindowFactory* factory) { g_factory = factory; }

TPreviewWindowFactory* GetPreviewWindowFactory() { return g_factory; }

std::string PreviewCaption(int64_t pts) { return DurationToClock(pts); }

TPreviewer::~TPreviewer() {
  if (!window_) return;  // never drawn: no window to remove
  // The window is only ever touched on the main thread, so even its removal goes through delivery,
  // and the destructor waits for it there.
  DeliverEvent(true, [this] { window_.reset(); });
}

bool TPreviewer::ShowFrame(TBitmap* bitmap, int frameNumber, int64_t pts) {
  // A null bitmap draws nothing but still reports whether the window is open.
  if (closed_ || !bitmap) return !closed_;
  bitmap_ = bitmap;
  frameNumber_ = frameNumber;
  pts_ = pts;
  DeliverEvent(true, [this] { Draw(); });
  return !closed_;
}

void TPreviewer::Draw() {
  if (closed_) return;
  if (!window_) {
    if (TPreviewWindowFactory* factory = GetPreviewWindowFactory())
      window_ = factory->CreatePreviewWindow([this] { closed_ = true; });
    if (!window_) {
      closed_ = true;  // nowhere to show the pictures: stop asking for them
      return;
    }
  }
  window_->Draw(*bitmap_, PreviewCaption(pts_));
}

}  // namespace quenza
