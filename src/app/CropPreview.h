#pragma once
// The crop dialog's pictures, without widgets: the frame as the user sees it on the
// left and, on the right, the part the crop keeps with the picture effects, as the
// conversion will write it. The effects are the conversion's own routines
// (PictureEffects.h) with the preview's gating.
//
// Threads: one object per dialog, used on the main thread. TFrameMailbox hands the
// player's frames from its video thread to the main thread.

#include <QColor>
#include <QImage>
#include <memory>
#include <mutex>

#include "app/FileEntry.h"
#include "app/PictureEffects.h"
#include "app/PictureFit.h"
#include "engine/Bitmap.h"

namespace quenza {

class TCropPreview {
 public:
  // The part of the frame the crop keeps (a crop larger than the frame keeps nothing),
  // with the effects applied when any of them differs from its no-change value: first
  // ApplyColorEffects, then ApplyExposure. The result is Output(), reused from call
  // to call.
  const TBitmap& Render(const TBitmap& frame, const TCropBands& crop, const TPictureEffectValues& effects);
  const TBitmap& Output() const { return Output_; }

  // One refresh of the dialog's two boxes: the frame fitted into left; the fill colour
  // over right and Render's result fitted into it. Returns where the frame went in left
  // (DrawFitted's rectangle).
  TFittedRect Paint(const TBitmap& frame, const TCropBands& crop, const TPictureEffectValues& effects, QImage& left,
                    QImage& right, const QColor& fill);

 private:
  TBitmap Output_;
};

// The newest picture of a producer thread for a consumer thread, latest wins. Put copies
// into a buffer of the producer's own and swaps it in under the lock; Take swaps the
// newest into the consumer's buffer. Once the buffers have grown nothing is allocated,
// and the lock is held only for the swaps.
class TFrameMailbox {
 public:
  TFrameMailbox();
  ~TFrameMailbox();
  TFrameMailbox(const TFrameMailbox&) = delete;
  TFrameMailbox& operator=(const TFrameMailbox&) = delete;

  // Producer thread (one at a time): a copy of the picture becomes the newest.
  void Put(const TBitmap& picture);
  // Consumer thread: makes the newest picture Latest(); false when none came since the
  // last Take.
  bool Take();
  // Consumer thread: the picture taken last; null before the first.
  const TBitmap* Latest() const { return HasLatest_ ? Front_.get() : nullptr; }

 private:
  std::mutex Lock_;
  std::unique_ptr<TBitmap> Spare_;   // the producer's
  std::unique_ptr<TBitmap> Posted_;  // under Lock_
  std::unique_ptr<TBitmap> Front_;   // the consumer's
  bool Fresh_ = false;               // under Lock_: Posted_ is newer than Front_
  bool HasLatest_ = false;           // the consumer's
};

}  // namespace quenza
