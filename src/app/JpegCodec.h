#pragma once
// JPEG encoding and decoding through TurboJPEG, for snapshots and the cover picture.

#include <QImage>
#include <string>
#include <vector>

namespace quenza {

// Encodes a picture as baseline JPEG (4:2:0) at quality 1..100 (values outside are
// clamped). Returns false with the library's message in error.
bool EncodeJpeg(const QImage& picture, int quality, std::vector<unsigned char>& jpeg, std::string& error);

// Decodes JPEG data; a null image with the message in error when it cannot.
QImage DecodeJpeg(const std::vector<unsigned char>& jpeg, std::string& error);

// Reads and decodes a JPEG file; a null image with the message in error when it cannot.
QImage LoadJpegFile(const std::string& path, std::string& error);

}  // namespace quenza
