#include "app/SharedFrameCopy.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quenza {
namespace {

// A picture of this size and format that only its holder uses (made anew when another
// holder still shares the old one's pixels).
void Prepare(QImage& picture, QSize size, QImage::Format format) {
  if (picture.size() != size || picture.format() != format || !picture.isDetached()) picture = QImage(size, format);
}

}  // namespace

void TSharedFrameCopy::Open(QSize fitted) {
  std::lock_guard<std::mutex> g(Lock_);
  Open_ = true;
  FittedSize_ = fitted.expandedTo(QSize(1, 1));
}

void TSharedFrameCopy::Release() {
  std::lock_guard<std::mutex> g(Lock_);
  Open_ = false;
  HasPending_ = false;
  Pending_ = TFrame();
  Front_ = TFrame();
}

bool TSharedFrameCopy::Exists() const {
  std::lock_guard<std::mutex> g(Lock_);
  return Open_;
}

void TSharedFrameCopy::SetFittedSize(QSize fitted) {
  std::lock_guard<std::mutex> g(Lock_);
  FittedSize_ = fitted.expandedTo(QSize(1, 1));
}

std::optional<TSharedFrameCopy::TFrame> TSharedFrameCopy::Take() {
  std::lock_guard<std::mutex> g(Lock_);
  Told_ = false;
  if (!HasPending_) return std::nullopt;
  std::swap(Pending_, Front_);
  HasPending_ = false;
  return Front_;
}

bool TSharedFrameCopy::Put(const TBitmap& frame, int64_t pts) {
  QSize fitted;
  {
    std::lock_guard<std::mutex> g(Lock_);
    if (!Open_) return false;
    fitted = FittedSize_;
  }
  if (frame.Width() <= 0 || frame.Height() <= 0) return false;
  Fill(frame, fitted);
  if (Work_.Full.isNull() || Work_.Fitted.isNull()) return false;
  Work_.Pts = pts;
  std::lock_guard<std::mutex> g(Lock_);
  if (!Open_) return false;
  std::swap(Work_, Pending_);
  HasPending_ = true;
  const bool tell = !Told_;
  Told_ = true;
  return tell;
}

void TSharedFrameCopy::Fill(const TBitmap& frame, QSize fitted) {
  const int W = frame.Width(), H = frame.Height();
  // Fitted to at most the frame's own size: a view larger than the frame scales up.
  const int w = std::min(fitted.width(), W), h = std::min(fitted.height(), H);
  Prepare(Work_.Full, QSize(W, H), QImage::Format_BGR888);
  Prepare(Work_.Fitted, QSize(w, h), QImage::Format_RGB32);
  if (Work_.Full.isNull() || Work_.Fitted.isNull()) return;

  Columns_.resize(static_cast<size_t>(w) + 1);
  for (int j = 0; j <= w; ++j) Columns_[static_cast<size_t>(j)] = static_cast<int>(static_cast<int64_t>(j) * W / w);
  Sums_.assign(static_cast<size_t>(w) * 3, 0);

  const uint8_t* rows = frame.ConstRows(0, H);
  const size_t stride = static_cast<size_t>(frame.Stride());
  const size_t rowBytes = static_cast<size_t>(W) * 3;
  int outRow = 0;
  int rowEnd = static_cast<int>(static_cast<int64_t>(1) * H / h);
  int rowsInBox = 0;
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = rows + static_cast<size_t>(y) * stride;
    std::memcpy(Work_.Full.scanLine(y), s, rowBytes);
    uint32_t* sum = Sums_.data();
    for (int j = 0; j < w; ++j, sum += 3) {
      const uint8_t* p = s + static_cast<size_t>(Columns_[static_cast<size_t>(j)]) * 3;
      const uint8_t* end = s + static_cast<size_t>(Columns_[static_cast<size_t>(j) + 1]) * 3;
      uint32_t b = 0, g = 0, r = 0;
      for (; p < end; p += 3) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
      sum[0] += b;
      sum[1] += g;
      sum[2] += r;
    }
    ++rowsInBox;
    if (y + 1 < rowEnd) continue;
    auto* out = reinterpret_cast<QRgb*>(Work_.Fitted.scanLine(outRow));
    sum = Sums_.data();
    for (int j = 0; j < w; ++j, sum += 3) {
      const uint32_t n =
          static_cast<uint32_t>(Columns_[static_cast<size_t>(j) + 1] - Columns_[static_cast<size_t>(j)]) *
          static_cast<uint32_t>(rowsInBox);
      out[j] = qRgb(static_cast<int>((sum[2] + n / 2) / n), static_cast<int>((sum[1] + n / 2) / n),
                    static_cast<int>((sum[0] + n / 2) / n));
    }
    std::fill(Sums_.begin(), Sums_.end(), 0u);
    rowsInBox = 0;
    ++outRow;
    rowEnd = static_cast<int>(static_cast<int64_t>(outRow + 1) * H / h);
  }
}

}  // namespace quenza
