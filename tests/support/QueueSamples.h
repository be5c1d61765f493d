/*
 * Builds one fully filled queue row and lists of such rows for tests. SampleQueueRow sets every
 * entry field, then adds two watermarks (a text one, then an image one), then sets the row's own
 * fields, with the seed shifting numbers and names. SampleQueue calls it once per row.
 */
#pragma once
// Saved-list rows for tests and benchmarks: every field away from its default, texts
// that are not UTF-8, and rows that differ by a seed.

#include <cstdint>
#include <string>
#include <vector>

#include "app/QueueFile.h"

namespace quenza::test {

// A row with every field set; seed makes rows (and lists) differ.
inline TQueueRow SampleQueueRow(int seed) {
  // The seed's decimal text goes into each path, so two seeds never give the same file names.
  const std::string n = std::to_string(seed);
  TQueueRow r;
  TlvFilesRecord& e = r.Entry;
  e.SourceFile = "/videos/holiday " + n + "\xff\xfe.mp4";
  e.DestFile = "/out/holiday " + n + "_(new)_ipod.avi";
  e.TrimStart = 1'500'000 + seed;
  e.TrimLength = INT64_MAX - seed;
  e.ZoomMode = "pan";
  e.CropTop = 2 + seed;
  e.CropLeft = 4;
  e.CropBottom = -6;
  e.CropRight = INT32_MAX;
  e.CropUpPreview = 1;
  e.CropLeftPreview = 3;
  e.CropDownPreview = INT32_MIN;
  e.CropRightPreview = 7;
  e.Brightness = 300;
  e.Contrast = -40;
  e.Saturation = 120;
  e.Exposure = 512;
  e.ProcessAddedText = true;
  // The flags alternate with the seed: ProcessAddedImage is set for even seeds, and Checked is
  // clear for multiples of 3, such as seed 0, 3 and 6.
  e.ProcessAddedImage = seed % 2 == 0;
  TWmRec& text = e.AddWatermark();
  text.Kind = TWmRec::kTextKind;
  text.Text = "\xc2\xa9 Family " + n + " \"quoted\"\n";
  text.Font = {"DejaVu Sans", 18, true, false, true, true, 0x00FF8040};
  text.TextLeft = -10;
  text.TextTop = 20;
  text.TextWidth = 200;
  text.TextHeight = 30;
  text.TextOpacity = 128;
  text.BackColor = 0xFFFFFFFFu;
  text.HasBackground = true;
  text.StartSec = 3;
  text.EndSec = INT32_MAX;
  TWmRec& image = e.AddWatermark();
  image.Kind = TWmRec::kImageKind;
  image.ImageFile = "/pictures/logo\xe9.bmp";
  image.ImageLeft = 5;
  image.ImageTop = 6;
  image.ImageWidth = 64;
  image.ImageHeight = 48;
  image.ImageOpacity = 0;
  image.StartSec = 0;
  image.EndSec = 9;
  r.Duration = 125'900'000 + seed;
  r.TrimmedLength = std::to_string(12 + seed);
  r.Checked = seed % 3 != 0;
  // The state cycles with seed % 4, so seed 6 gives underlying value 2. Reason is filled only when
  // that lands on Failed.
  r.State = static_cast<TRowState>(seed % 4);
  r.Reason = r.State == TRowState::Failed ? "Invalid data found when processing input" : "";
  r.Partial = "/out/holiday " + n + "_(new).avi.part";
  return r;
}

inline std::vector<TQueueRow> SampleQueue(int rows, int seed) {
  std::vector<TQueueRow> list;
  // Each row's seed is seed * 100000 + i, so seed 2 row 3 uses 200003. Lists with different seeds
  // share no row seed while rows stays under 100000.
  for (int i = 0; i < rows; ++i) list.push_back(SampleQueueRow(seed * 100000 + i));
  return list;
}

}  // namespace quenza::test
