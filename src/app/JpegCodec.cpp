/*
 * Wraps TurboJPEG's compress and decompress calls for QImage. Encoding maps the picture's Qt
 * format to a TurboJPEG pixel layout, converting any other format to RGB888 first; decoding reads
 * the header for the size, allocates an RGB888 QImage and decompresses into it. Library handles
 * and the library's output buffer are held by unique_ptr deleters, so every early return frees
 * them. Errors come back as text in the caller's string, and LoadJpegFile puts the path in front.
 */
#include "app/JpegCodec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace quenza {

namespace {

// Deleter that destroys a tjhandle on every return path of the encode and decode functions.
struct TJpegHandleFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TJpegHandle = std::unique_ptr<void, TJpegHandleFree>;

// tjCompress2 allocates the compressed buffer itself, so it must be released with tjFree.
struct TJpegBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// With a null handle TurboJPEG reports its last global error, which is what is wanted when
// tjInitCompress or tjInitDecompress itself failed.
std::string LibraryError(tjhandle handle) { return tjGetErrorStr2(handle); }

}  // namespace

bool EncodeJpeg(const QImage& picture, int quality, std::vector<unsigned char>& jpeg, std::string& error) {
  jpeg.clear();
  if (picture.isNull()) {
    error = "No picture to encode";
    return false;
  }
  QImage source = picture;
  int pixelFormat;
  switch (picture.format()) {
    case QImage::Format_BGR888: pixelFormat = TJPF_BGR; break;
    case QImage::Format_RGB888: pixelFormat = TJPF_RGB; break;
    case QImage::Format_RGB32: pixelFormat = TJPF_BGRX; break;  // 0xffRRGGBB words, little-endian
    default:
      // Formats with alpha, palettes, grey levels and the like become RGB888; a failed conversion
      // gives a null image, caught just below.
      source = picture.convertToFormat(QImage::Format_RGB888);
      pixelFormat = TJPF_RGB;
      break;
  }
  if (source.isNull()) {
    error = "Not enough memory for the picture";
    return false;
  }
  TJpegHandle handle(tjInitCompress());
  if (!handle) {
    error = LibraryError(nullptr);
    return false;
  }
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The pitch is bytesPerLine, so Qt's row padding is skipped (a 3-pixel RGB888 row is 9 bytes of
  // pixels in a 12-byte line); out starts null with size 0, so the library allocates the buffer.
  const int rc = tjCompress2(handle.get(), source.constBits(), source.width(),
                             static_cast<int>(source.bytesPerLine()), source.height(), pixelFormat, &out, &size,
                             TJSAMP_420, std::clamp(quality, 1, 100), 0);
  // Taken into ownership before rc is checked, so the buffer is freed on failure too.
  std::unique_ptr<unsigned char, TJpegBufferFree> owned(out);
  if (rc != 0) {
    error = LibraryError(handle.get());
    return false;
  }
  jpeg.assign(out, out + size);
  return true;
}

QImage DecodeJpeg(const std::vector<unsigned char>& jpeg, std::string& error) {
  TJpegHandle handle(tjInitDecompress());
  if (!handle) {
    error = LibraryError(nullptr);
    return {};
  }
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // Only the width and height are used; subsampling and colour space are read and ignored.
  if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) != 0) {
    error = LibraryError(handle.get());
    return {};
  }
  QImage picture(width, height, QImage::Format_RGB888);
  if (picture.isNull()) {
    error = "Not enough memory for the picture";
    return {};
  }
  // The pitch comes from the QImage so that padded scanlines line up; TurboJPEG converts the
  // stored colour space to RGB.
  if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), picture.bits(), width,
                    static_cast<int>(picture.bytesPerLine()), height, TJPF_RGB, 0) != 0) {
    error = LibraryError(handle.get());
    return {};
  }
  return picture;
}

QImage LoadJpegFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot open " + path;
    return {};
  }
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "Cannot read " + path;
    return {};
  }
  QImage picture = DecodeJpeg(data, error);
  // On success the error string is left untouched.
  if (picture.isNull()) error = path + ": " + error;
  return picture;
}

}  // namespace quenza
