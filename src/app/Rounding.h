#pragma once
// Rounding to the nearest integer with halves to even, independent of the
// floating-point environment.

#include <cmath>
#include <cstdint>

namespace quenza {

inline int64_t RoundHalfEven(double x) {
  const double r = std::floor(x);
  const double d = x - r;
  auto n = static_cast<int64_t>(r);
  if (d > 0.5 || (d == 0.5 && (n & 1) != 0)) ++n;
  return n;
}

}  // namespace quenza
