/*
 * Draws picture effects and watermarks onto a conversion task's decoded frames. TConversionHook
 * keeps a table of per-task states keyed by task index; each state holds one TItemState per
 * watermark position, whose text or image item caches its rendered box or loaded picture and
 * rebuilds it only when the watermark's inputs change. Effects go through TEffectsWorker, which
 * hands the lower half of the rows to one persistent helper thread through a single pending job
 * guarded by a mutex and two condition variables. Both kinds of watermark end in BlendBitmap,
 * which clips the overlay to the frame and blends it row by row.
 */
#include "app/ConversionHook.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/WatermarkPicture.h"

namespace quenza {
namespace {

// The part of an overlay span that lands on the frame: `count` pixels from `src` in
// the overlay onto `dst` in the frame.
struct TSpan {
  int64_t count, src, dst;
};

// Example: offset -3, size 10, frameSize 5 gives skip 3, count 5, src 3, dst 0; offset 2 with the
// same sizes gives count 3, src 0, dst 2. An overlay wholly outside the frame gives a count of 0
// or below, which callers test.
TSpan ClipSpan(int64_t offset, int64_t size, int64_t frameSize) {
  if (offset >= 0) return {offset + size < frameSize ? size : frameSize - offset, 0, offset};
  const int64_t skip = -offset;
  return {size - skip < frameSize ? size - skip : frameSize, skip, 0};
}

// d = (d * (256 - a) + s * a) / 256 over n bytes; the sums are at most 255 * 256.
// Fixed-length blocks let the compiler vectorise at -O2 as well.
void BlendRow(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, unsigned a) {
  // The two weights always add up to 256. Example: a = 128, d = 100, s = 200 gives (12800 + 25600)
  // >> 8 = 150; the largest sum, 255 * 256, still fits in 16 bits.
  const unsigned k = 256 - a;
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (size_t j = i; j < i + 32; ++j)
      d[j] = static_cast<uint8_t>(static_cast<uint16_t>(d[j] * k + s[j] * a) >> 8);
  // Bytes left after the last whole 32-byte block.
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(static_cast<uint16_t>(d[i] * k + s[i] * a) >> 8);
}

// The box-sized rectangle of the frame at (left, top); what lies outside the frame is
// black.
void CopyFrameRect(const TBitmap& frame, TBitmap& box, int left, int top) {
  const int64_t bw = box.Width();
  // Columns c0 .. c1 of the box are the ones that fall inside the frame. Example: left -4, box
  // width 10, frame width 20 gives c0 4, c1 10; left 15 gives c0 0, c1 5.
  const int64_t c0 = std::clamp<int64_t>(-static_cast<int64_t>(left), 0, bw);
  const int64_t c1 = std::clamp<int64_t>(static_cast<int64_t>(frame.Width()) - left, c0, bw);
  for (int r = 0; r < box.Height(); ++r) {
    uint8_t* d = box.ScanLine(r);
    const int64_t fy = static_cast<int64_t>(top) + r;
    // A row above or below the frame, or a box with no column inside it, is made entirely black.
    if (fy < 0 || fy >= frame.Height() || c0 == c1) {
      std::memset(d, 0, static_cast<size_t>(bw) * 3);
      continue;
    }
    std::memset(d, 0, static_cast<size_t>(c0) * 3);
    // Only row fy is asked of the frame, the one row this copy reads.
    std::memcpy(d + c0 * 3, frame.ConstRows(static_cast<int>(fy), static_cast<int>(fy) + 1) + (left + c0) * 3,
                static_cast<size_t>(c1 - c0) * 3);
    std::memset(d + c1 * 3, 0, static_cast<size_t>(bw - c1) * 3);
  }
}

// A text item's rendering, kept with the inputs it was made from.
struct TTextItem {
  // Made means the inputs below are recorded; Drawable is set only when the rendering finished, so
  // a failed Make is not retried until an input changes.
  bool Made = false;
  bool Drawable = false;
  std::string Text;
  TWmFont Font;
  int Width = 0, Height = 0;
  bool HasBackground = false;
  uint32_t BackColor = 0;
  QImage Layer;  // without a background the text alone, composited every frame
  TBitmap Box;   // with a background the finished box, otherwise remade every frame

  // Position and opacity are not inputs, so moving or fading an item reuses its rendering.
  // BackColor is compared only when there is a background, as it does not affect a box without
  // one.
  bool MadeFor(const TWmRec& w) const {
    return Made && Width == w.TextWidth && Height == w.TextHeight &&
           HasBackground == w.HasBackground && (!HasBackground || BackColor == w.BackColor) &&
           Font == w.Font && Text == w.Text;
  }

  // The inputs are recorded before anything can fail, so MadeFor matches even after a failure and
  // Draw does not repeat the work on every frame.
  void Make(const TWmRec& w) {
    Made = true;
    Drawable = false;
    Width = w.TextWidth;
    Height = w.TextHeight;
    HasBackground = w.HasBackground;
    BackColor = w.BackColor;
    Layer = QImage();
    // Copying the text and font can throw bad_alloc as well; any allocation failure leaves
    // Drawable false.
    try {
      Text = w.Text;
      Font = w.Font;
      if (Width <= 0 || Height <= 0) return;
      Layer = WatermarkTextLayer(w);
      if (Layer.isNull()) return;
      Box.SetSize(Width, Height);
    } catch (const std::bad_alloc&) {
      Layer = QImage();
      return;
    }
    if (HasBackground) {
      // The layer is opaque: the box is its colours.
      for (int y = 0; y < Height; ++y) {
        // The layer's pixels are read as 32-bit QRgb values and written to the bitmap in blue,
        // green, red byte order.
        const auto* s = reinterpret_cast<const QRgb*>(Layer.constScanLine(y));
        uint8_t* d = Box.ScanLine(y);
        for (int x = 0; x < Width; ++x, d += 3) {
          d[0] = static_cast<uint8_t>(qBlue(s[x]));
          d[1] = static_cast<uint8_t>(qGreen(s[x]));
          d[2] = static_cast<uint8_t>(qRed(s[x]));
        }
      }
      // With a background only Box is kept, and it is blended directly on each frame.
      Layer = QImage();
    }
    Drawable = true;
  }

  void Draw(TBitmap& frame, const TWmRec& w) {
    if (!MadeFor(w)) Make(w);
    if (!Drawable || w.TextOpacity <= 0) return;
    if (!HasBackground) {
      // Box is first filled with the frame area under the text and the text composited over it;
      // the whole box is then blended at the item's opacity. CopyFrameRect must come first, or the
      // text would be drawn over the previous frame's pixels.
      CopyFrameRect(frame, Box, w.TextLeft, w.TextTop);
      CompositeOver(Box, Layer);
    }
    BlendBitmap(frame, Box, w.TextLeft, w.TextTop, w.TextOpacity);
  }
};

// An image item's picture, read once for its file name and size.
struct TImageItem {
  // Tried keeps a picture that could not be read from being read again: Load runs again only when
  // the file name or the requested size changes.
  bool Tried = false;
  bool Loaded = false;
  std::string File;
  int Width = 0, Height = 0;
  TBitmap Picture;

  void Load(const TWmRec& w) {
    Tried = true;
    Loaded = false;
    Width = w.ImageWidth;
    Height = w.ImageHeight;
    try {
      File = w.ImageFile;
      const QImage bgr = LoadWatermarkPicture(File, Width, Height);
      if (bgr.isNull()) return;
      Picture.SetSize(bgr.width(), bgr.height());
      // Only width * 3 bytes of each row are copied, so the QImage's row padding is not carried
      // into the bitmap.
      const size_t rowBytes = static_cast<size_t>(bgr.width()) * 3;
      for (int y = 0; y < bgr.height(); ++y)
        std::memcpy(Picture.ScanLine(y), bgr.constScanLine(y), rowBytes);
    } catch (const std::bad_alloc&) {
      return;
    }
    Loaded = true;
  }

  void Draw(TBitmap& frame, const TWmRec& w) {
    if (!Tried || File != w.ImageFile || Width != w.ImageWidth || Height != w.ImageHeight) Load(w);
    if (Loaded) BlendBitmap(frame, Picture, w.ImageLeft, w.ImageTop, w.ImageOpacity);
  }
};

// Both items exist at each position; Draw uses only the one that matches the watermark's kind.
struct TItemState {
  TTextItem Text;
  TImageItem Image;
};

}  // namespace

void BlendBitmap(TBitmap& frame, const TBitmap& overlay, int x, int y, int opacity) {
  const unsigned a = static_cast<unsigned>(std::clamp(opacity, 0, 255));
  // With a = 0 the formula leaves every byte as it was, so the work is skipped.
  if (a == 0) return;  // (f * 256) / 256 == f
  const TSpan rows = ClipSpan(y, overlay.Height(), frame.Height());
  const TSpan cols = ClipSpan(x, overlay.Width(), frame.Width());
  if (rows.count <= 0 || cols.count <= 0) return;
  const size_t n = static_cast<size_t>(cols.count) * 3;
  // Only the rows drawn on are asked for: the others need no conversion at all.
  uint8_t* const first = frame.Rows(static_cast<int>(rows.dst), static_cast<int>(rows.dst + rows.count));
  const size_t stride = static_cast<size_t>(frame.Stride());
  for (int64_t r = 0; r < rows.count; ++r) {
    // Each frame row is reached from the first one by stride; the overlay's source row and column
    // come from the clipped spans.
    BlendRow(first + static_cast<size_t>(r) * stride + cols.dst * 3,
             overlay.ScanLine(static_cast<int>(rows.src + r)) + cols.src * 3, n, a);
  }
}

bool NeedsConversionHook(const TlvFilesRecord& entry) {
  if (entry.HasPictureEffect()) return true;
  // Only the first watermark is looked at; a null first entry counts as none.
  if (entry.Watermarks.empty() || !entry.Watermarks.front()) return false;
  const TWmRec& first = *entry.Watermarks.front();
  return !first.Text.empty() || !first.ImageFile.empty();
}

// ---- TEffectsWorker ----

TEffectsWorker::~TEffectsWorker() {
  // Without a started helper there is nothing to stop or join.
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    // stop_ is set under the lock so the helper's wait sees it; the helper returns only when no
    // job is pending, so a job in progress is finished first.
    stop_ = true;
  }
  jobReady_.notify_one();
  helper_.join();
}

bool TEffectsWorker::StartHelper() {
  if (helper_.joinable()) return true;
  // After one failed start, no further start is attempted and callers do their pictures alone.
  if (helperFailed_) return false;
  try {
    helper_ = std::thread(&TEffectsWorker::HelperLoop, this);
  } catch (const std::system_error&) {
    helperFailed_ = true;
  }
  return helper_.joinable();
}

void TEffectsWorker::HelperLoop() {
  std::unique_lock<std::mutex> lk(lock_);
  for (;;) {
    // The job is copied under the lock and the lock released for the work, so Apply can take the
    // lock again to wait while the helper runs.
    jobReady_.wait(lk, [this] { return pending_ || stop_; });
    if (!pending_) return;
    uint8_t* const row0 = row0_;
    uint8_t* const row1 = row1_;
    const int width = width_, height = height_;
    const TPictureEffectValues values = values_;
    lk.unlock();
    ApplyConversionEffects(row0, row1, width, height, values);
    lk.lock();
    pending_ = false;
    jobDone_.notify_one();
  }
}

void TEffectsWorker::Apply(TBitmap& bitmap, const TPictureEffectValues& values) {
  const int width = bitmap.Width(), height = bitmap.Height();
  if (width <= 0 || height <= 0) return;
  // A second caller arriving while another holds the helper does not wait for it but does its own
  // picture alone. The lock is held until Apply returns, which covers the wait for the helper.
  std::unique_lock<std::mutex> use(useLock_, std::try_to_lock);
  if (height < 2 || !use.owns_lock() || !StartHelper()) {
    ApplyConversionEffects(bitmap.ScanLine(0), height > 1 ? bitmap.ScanLine(1) : nullptr, width,
                           height, values);
    return;
  }
  // Example: height 7 gives upper 3 (rows 0 to 2, on the caller) and lower 4 (rows 3 to 6, on the
  // helper).
  const int upper = height / 2;
  const int lower = height - upper;
  {
    std::lock_guard<std::mutex> g(lock_);
    row0_ = bitmap.ScanLine(upper);
    // The second row pointer is null when the lower part has one row, as with height 2.
    row1_ = lower > 1 ? bitmap.ScanLine(upper + 1) : nullptr;
    width_ = width;
    height_ = lower;
    values_ = values;
    pending_ = true;
  }
  jobReady_.notify_one();
  ApplyConversionEffects(bitmap.ScanLine(0), upper > 1 ? bitmap.ScanLine(1) : nullptr, width,
                         upper, values);
  std::unique_lock<std::mutex> lk(lock_);
  // The caller returns only after the helper has cleared pending_, so nothing still writes to the
  // bitmap once Apply is done.
  jobDone_.wait(lk, [this] { return !pending_; });
}

// ---- TConversionHook ----

struct TConversionHook::TTaskState {
  std::mutex Lock;  // held while one of the task's frames is handled
  std::vector<std::unique_ptr<TItemState>> Items;  // by watermark position
};

TConversionHook::TConversionHook() = default;
TConversionHook::~TConversionHook() = default;

TConversionHook::TTaskState& TConversionHook::StateOf(int taskIndex) {
  std::lock_guard<std::mutex> g(tasksLock_);
  // operator[] creates a missing entry. The state lives behind a unique_ptr, so the returned
  // reference stays valid after the lock is released, even when other tasks add entries later.
  std::unique_ptr<TTaskState>& state = tasks_[taskIndex];
  if (!state) state = std::make_unique<TTaskState>();
  return *state;
}

void TConversionHook::ConverterCustomHook(const TlvFilesRecord& entry, THookInfo& info) {
  if (info.Bitmap == nullptr) return;
  std::lock_guard<std::mutex> canvas(info.Bitmap->CanvasLock());
  ConverterCustomHookLocked(entry, info);
}

void TConversionHook::ConverterCustomHookLocked(const TlvFilesRecord& entry, THookInfo& info) {
  if (info.Bitmap == nullptr) return;
  TBitmap& frame = *info.Bitmap;

  const TPictureEffectValues values = entry.EffectValues();
  // The effects worker runs only when some effect value differs from neutral.
  if (ConversionNeedsColorEffects(values) || ConversionNeedsExposure(values))
    effects_.Apply(frame, values);

  if (!entry.Watermarks.empty()) {
    TTaskState& state = StateOf(info.TaskIndex);
    std::lock_guard<std::mutex> g(state.Lock);
    // Items are only added, never removed, so position i keeps its cached rendering from frame to
    // frame.
    while (state.Items.size() < entry.Watermarks.size())
      state.Items.push_back(std::make_unique<TItemState>());
    for (size_t i = 0; i < entry.Watermarks.size(); ++i) {
      const TWmRec* w = entry.Watermarks[i].get();
      if (w == nullptr || !w->IsShownAt(info.PTS)) continue;
      // A watermark that is both text and image is drawn as text.
      if (w->IsText() && !w->Text.empty())
        state.Items[i]->Text.Draw(frame, *w);
      else if (w->IsImage() && !w->ImageFile.empty())
        state.Items[i]->Image.Draw(frame, *w);
    }
  }

  info.Update = true;
  info.StopHook = false;
}

TCustomFFmpegVCL::TCustomHookEvent TConversionHook::MakeCustomHookEvent(
    std::function<const TlvFilesRecord*(int taskIndex)> entryOf) {
  // The lambda captures this, so the hook must outlive every call; entryOf is moved into it.
  return [this, entryOf = std::move(entryOf)](TCustomFFmpegVCL*, PHookInfo info) {
    if (info == nullptr || !entryOf) return;
    ConversionHookEvent(*this, entryOf(info->TaskIndex), info);
  };
}

void ConversionHookEvent(TConversionHook& hook, const TlvFilesRecord* entry, PHookInfo info) {
  if (entry == nullptr || info == nullptr) return;
  hook.ConverterCustomHookLocked(*entry, *info);
}

}  // namespace quenza
