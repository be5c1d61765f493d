// Costs of the progress window's picture refresh (every 100 ms during a run) and of a
// snapshot click (two pictures, four files), for a 1920x1080 frame.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/JpegCodec.h"
#include "app/Snapshot.h"
#include "ui/dialogs/WinProgress.h"

namespace {

// A gradient with noise, so that neighbouring pixels differ as in a real frame.
QImage Frame(int width, int height) {
  // Format_BGR888 has three bytes per pixel, so each row writes width*3 bytes. The byte value is
  // (pixel column + y)/12 plus noise from 0 to 31, wrapping on the uchar cast: pixel 10 on row 2
  // gives 1 plus noise. Seed 7 makes every call give the same frame.
  QImage frame(width, height, QImage::Format_BGR888);
  std::mt19937 rng(7);
  for (int y = 0; y < height; ++y) {
    uchar* p = frame.scanLine(y);
    for (int x = 0; x < width * 3; ++x) p[x] = static_cast<uchar>((x / 3 + y) / 12 + (rng() & 31));
  }
  return frame;
}

// Keeps each message text instead of showing it, so BM_SnapshotClick can hand the texts to
// SkipWithError.
class TSilentMessages : public quenza::TMessageService {
 public:
  void ShowMessage(const std::string&, const std::string& text) override { failures += text; }
  std::string failures;
};

void BM_ProgressPictureRefresh(benchmark::State& state) {
  const QImage frame = Frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // The canvas has the progress window's picture size and is reused, so each iteration times only
  // the fitting.
  QImage canvas(quenza::TfrmProgress::kPictureWidth, quenza::TfrmProgress::kPictureHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    quenza::TfrmProgress::PaintFitted(canvas, frame);
    benchmark::DoNotOptimize(canvas.constBits());
  }
}
BENCHMARK(BM_ProgressPictureRefresh)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMillisecond);

void BM_JpegEncode(benchmark::State& state) {
  const QImage frame = Frame(1920, 1080);
  std::vector<unsigned char> jpeg;
  std::string error;
  for (auto _ : state) {
    // The argument is the JPEG quality, 30 or 90; a failed encode ends the benchmark with the
    // encoder's error text.
    if (!quenza::EncodeJpeg(frame, static_cast<int>(state.range(0)), jpeg, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(jpeg.data());
  }
  // Reports the size of the last encoding, which is the same for every iteration at one quality.
  state.counters["bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_JpegEncode)->Arg(30)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_SnapshotClick(benchmark::State& state) {
  // The folder name carries the process id, so concurrent runs get separate folders; it is removed
  // after the loop.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quenza-bench-snap-" + std::to_string(getpid()));
  quenza::TSettingsStore store((folder / "settings.ini").string());
  store.SetSnapOutPutDir((folder / "snaps").string());
  TSilentMessages messages;
  quenza::TFolderRules rules(store, messages, (folder / "default").string(), (folder / "user").string());
  quenza::TSnapshotWriter writer(store, rules, messages);
  const QImage full = Frame(1920, 1080);
  // The small picture is fitted once outside the loop, so the timing covers only Write.
  QImage small(quenza::TfrmProgress::kPictureWidth, quenza::TfrmProgress::kPictureHeight, QImage::Format_RGB32);
  quenza::TfrmProgress::PaintFitted(small, full);
  for (auto _ : state) {
    if (!writer.Write(full, small).Ok()) state.SkipWithError(messages.failures.c_str());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SnapshotClick)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // IsEmpty also catches a variable that is set but empty, which then becomes offscreen as well.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
