#pragma once
// Paths shortened for a label: counted in UTF-8 code points, never cut inside one.

#include <cstddef>
#include <string>

namespace quenza {

// Code points of UTF-8 text.
size_t CodePointCount(const std::string& text);
// A path of fewer than `shortenFrom` code points as it is; a longer one as its first
// `kept` code points, "..", and its extension with the point.
std::string ShortenedPath(const std::string& path, size_t shortenFrom, size_t kept);

}  // namespace quenza
