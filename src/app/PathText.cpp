#include "app/PathText.h"

#include <algorithm>

namespace quenza {

namespace {

bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset just after the first n code points (the whole text when it has fewer).
size_t CodePointPrefix(const std::string& text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && Continuation(text[i])) ++i;
  }
  return i;
}

// Extension with its point, from the last point of the last path component.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

}  // namespace

size_t CodePointCount(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !Continuation(c); }));
}

std::string ShortenedPath(const std::string& path, size_t shortenFrom, size_t kept) {
  if (CodePointCount(path) < shortenFrom) return path;
  return path.substr(0, CodePointPrefix(path, kept)) + ".." + Extension(path);
}

}  // namespace quenza
