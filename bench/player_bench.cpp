// Player latencies on a generated 1280x720, 30 fps H.264/AAC file with 2 s between key
// frames (headless display, dummy sound driver): Open to the first shown picture, and
// waiting seeks to random positions (until Seek returns and until the picture is shown).
//
//   bench_player [RUNS]      (default 20; medians, 90th percentiles and maxima)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/player/FFPlay.h"
#include "media/player/HeadlessDisplay.h"
#include "support/TestMedia.h"

using namespace quenza;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a steady-clock span to fractional milliseconds, so a span of 1,500,000 ns gives 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy of the samples. The median is the middle value for an odd count, or the mean
// of the two middle ones for an even count. The 90th percentile index is size*9/10, capped at the
// last index: 20 runs give index 18, and 5 runs give index 4, the maximum.
void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  std::printf("%-36s median %7.1f ms   p90 %7.1f ms   max %7.1f ms   (%zu runs)\n", what, median,
              v[std::min(v.size() - 1, v.size() * 9 / 10)], v.back(), v.size());
}

// The argument is an absolute count of presented pictures, not a number still to come. The call
// returns false if the display has not reached that count within 10 s.
bool WaitPresents(const THeadlessDisplay& d, int more) {
  return d.WaitFor([&](const THeadlessDisplay::TRecord& r) { return r.Presents >= more; }, std::chrono::seconds(10));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  // The final 0 keeps any driver already set in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  TMediaProcessScope scope;
  if (!FFLoader().LoadLibraries(PlayerLibraries)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastError().c_str());
    return 1;
  }
  test::MediaSpec spec;
  spec.container = "mp4";
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.width = 1280;
  spec.height = 720;
  spec.frameRate = {30, 1};
  spec.gopSize = 60;
  spec.duration = 30;
  spec.videoBitRate = 3000000;
  const std::string file = test::MakeMedia(spec);

  std::vector<double> open;
  for (int i = 0; i < runs; ++i) {
    // A new display and player for each run, so every Open starts from nothing and its present
    // count starts at zero; that is why the wait below is for 1.
    THeadlessDisplay display(TDisplaySize{1280, 720});
    TFFPlayer player;
    const auto t0 = Clock::now();
    if (!player.Open(file, &display)) {
      std::fprintf(stderr, "%s\n", player.LastError().c_str());
      return 1;
    }
    if (!WaitPresents(display, 1)) return 1;
    open.push_back(Ms(Clock::now() - t0));
    player.Close(true);
  }

  std::vector<double> seekReturn, seekShown;
  {
    THeadlessDisplay display(TDisplaySize{1280, 720});
    TFFPlayer player;
    if (!player.Open(file, &display)) return 1;
    std::mt19937 random(3);
    for (int i = 0; i < runs; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Fixed seed 3, so every run of the bench seeks the same positions: a draw of 12345 gives
      // 12,345,000, and targets stay below 28 s of the 30 s file.
      const int64_t target = static_cast<int64_t>(random() % 28000) * 1000;
      // The count is read before Seek, so the wait is for a picture presented after it.
      const int before = display.Record().Presents;
      const auto t0 = Clock::now();
      // A refused seek adds no sample, so the seek lists can hold fewer than RUNS entries.
      if (!player.Seek(0, true, target)) continue;
      seekReturn.push_back(Ms(Clock::now() - t0));
      if (!WaitPresents(display, before + 1)) return 1;
      seekShown.push_back(Ms(Clock::now() - t0));
    }
    player.Close(true);
  }
  // Prints the output of uptime ahead of the results, so timings can be read against the machine's
  // load; if popen fails, the line is empty after "load: ".
  std::printf("load: %s", [] {
    std::string s;
    if (FILE* f = popen("uptime", "r")) {
      char b[256];
      while (fgets(b, sizeof b, f)) s += b;
      pclose(f);
    }
    return s;
  }().c_str());
  Report("Open to the first shown picture", open);
  Report("waiting seek (Seek returns)", seekReturn);
  Report("waiting seek to the picture shown", seekShown);
  return 0;
}
