#include "engine/DisplayOrientation.h"

#include <cmath>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace quenza {

TDisplayOrientation StreamDisplayOrientation(const AVStream* st) {
  size_t size = 0;
  const auto* m = reinterpret_cast<const int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size));
  if (!m || size < 9 * sizeof(int32_t)) return {};
  // The 2x2 part in 16.16 fixed point, each entry as -1, 0 or 1; anything else (a
  // scale, a shear, an angle between the quarter turns) is not an orientation.
  int sign[4];
  const int index[4] = {0, 1, 3, 4};
  for (int i = 0; i < 4; ++i) {
    const double v = m[index[i]] / 65536.0;
    if (std::fabs(v) < 1e-3)
      sign[i] = 0;
    else if (std::fabs(std::fabs(v) - 1.0) < 1e-3)
      sign[i] = v > 0 ? 1 : -1;
    else
      return {};
  }
  struct Row {
    int a, b, c, d;
    TDisplayOrientation orientation;
  };
  static const Row rows[] = {
      {-1, 0, 0, 1, {"hflip", false}},
      {1, 0, 0, -1, {"vflip", false}},
      {-1, 0, 0, -1, {"hflip,vflip", false}},
      {0, 1, -1, 0, {"transpose=clock", true}},
      {0, -1, 1, 0, {"transpose=cclock", true}},
      {0, 1, 1, 0, {"transpose=cclock_flip", true}},
      {0, -1, -1, 0, {"transpose=clock_flip", true}},
  };
  for (const Row& r : rows)
    if (sign[0] == r.a && sign[1] == r.b && sign[2] == r.c && sign[3] == r.d) return r.orientation;
  return {};
}

}  // namespace quenza
