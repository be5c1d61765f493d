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

// acc[i] += s[i] over n bytes. Fixed-length blocks let the compiler vectorise at -O2.
template <typename TSum>
void AddRow(TSum* __restrict acc, const uint8_t* __restrict s, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (size_t j = i; j < i + 32; ++j) acc[j] = static_cast<TSum>(acc[j] + s[j]);
  for (; i < n; ++i) acc[i] = static_cast<TSum>(acc[i] + s[i]);
}

// Copies the W x H frame's rows into full and box-averages them into fitted: the rows
// of a box are added up byte by byte first, then each box's columns (columns[j] ..
// columns[j + 1]). TSum holds the sum of a box's rows for one byte.
template <typename TSum>
void CopyAndFit(const uint8_t* rows, size_t stride, int W, int H, QImage& full, QImage& fitted,
                const std::vector<int>& columns, std::vector<TSum>& sums, std::vector<double>& inverse) {
  const int w = fitted.width(), h = fitted.height();
  const size_t rowBytes = static_cast<size_t>(W) * 3;
  sums.assign(rowBytes, 0);
  TSum* const acc = sums.data();
  int outRow = 0;
  int rowEnd = H / h;
  int rowsInBox = 0;
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = rows + static_cast<size_t>(y) * stride;
    std::memcpy(full.scanLine(y), s, rowBytes);
    AddRow(acc, s, rowBytes);
    ++rowsInBox;
    if (y + 1 < rowEnd) continue;
    // 1 / n for the boxes of this row, n = columns x rows (no division per pixel; the
    // small added amount keeps an exact quotient from rounding down).
    for (size_t k = 1; k < inverse.size(); ++k) inverse[k] = 1.0 / static_cast<double>(k * rowsInBox) + 1e-12;
    auto* out = reinterpret_cast<QRgb*>(fitted.scanLine(outRow));
    for (int j = 0; j < w; ++j) {
      const int c0 = columns[static_cast<size_t>(j)], c1 = columns[static_cast<size_t>(j) + 1];
      uint32_t b = 0, g = 0, r = 0;
      for (const TSum* p = acc + static_cast<size_t>(c0) * 3; p < acc + static_cast<size_t>(c1) * 3; p += 3) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
      const uint32_t half = static_cast<uint32_t>((c1 - c0) * rowsInBox) / 2;
      const double inv = inverse[static_cast<size_t>(c1 - c0)];
      out[j] = qRgb(static_cast<int>((r + half) * inv), static_cast<int>((g + half) * inv),
                    static_cast<int>((b + half) * inv));
    }
    std::memset(acc, 0, rowBytes * sizeof(TSum));
    rowsInBox = 0;
    ++outRow;
    rowEnd = static_cast<int>(static_cast<int64_t>(outRow + 1) * H / h);
  }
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
  Inverse_.resize(static_cast<size_t>((W + w - 1) / w) + 1);
  const uint8_t* rows = frame.ConstRows(0, H);
  const size_t stride = static_cast<size_t>(frame.Stride());
  // 16 bits hold the sum of up to 257 rows of a byte.
  if ((H + h - 1) / h <= 257)
    CopyAndFit(rows, stride, W, H, Work_.Full, Work_.Fitted, Columns_, Sums16_, Inverse_);
  else
    CopyAndFit(rows, stride, W, H, Work_.Full, Work_.Fitted, Columns_, Sums32_, Inverse_);
}

}  // namespace quenza
