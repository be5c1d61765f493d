#pragma once
// Rounding to the nearest integer with halves to even, the rule wherever a value is
// rounded (picture placement, crops, effect tables), whatever the floating-point
// environment.

#include <cmath>
#include <cstdint>

namespace quenza {

inline int64_t RoundHalfToEven(double x) {
  const double floor = std::floor(x);
  const double diff = x - floor;
  auto r = static_cast<int64_t>(floor);
  if (diff > 0.5 || (diff == 0.5 && (r & 1) != 0)) ++r;
  return r;
}

}  // namespace quenza
