// Cost of one refresh of the crop dialog's two boxes (every 100 ms while it plays) for a
// 1920x1080 frame: the frame fitted into the left box, the crop kept, the effects on it
// and the result fitted into the right box (TCropPreview::Paint, as the dialog calls
// it), and the parts on their own. Run on one core: taskset -c 0 build/test/bench/bench_crop
// The CPU column is the whole process's time, so work Qt hands to its thread pool (scaling,
// format conversion) counts too: it is what the refresh costs one core on a quiet machine.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <random>

#include "app/BitmapImage.h"
#include "app/CropPreview.h"

namespace {

using quenza::TBitmap;
using quenza::TCropBands;
using quenza::TPictureEffectValues;

// A gradient with noise, so that neighbouring pixels differ as in a real frame.
void FillFrame(TBitmap& frame, int width, int height) {
  frame.SetSize(width, height);
  std::mt19937 rng(7);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = frame.RawScanLine(y);
    for (int x = 0; x < width * 3; ++x) p[x] = static_cast<uint8_t>((x / 3 + y) / 12 + (rng() & 31));
  }
}

const TCropBands kCrop{44, 40, 64, 60};
const TPictureEffectValues kNoEffect{};
const TPictureEffectValues kEffects{300, 20, 330, 40};

void BM_CropRefresh(benchmark::State& state) {
  TBitmap frame;
  FillFrame(frame, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const TPictureEffectValues& effects = state.range(2) ? kEffects : kNoEffect;
  QImage left(420, 303, QImage::Format_RGB32), right(420, 303, QImage::Format_RGB32);
  quenza::TCropPreview preview;
  for (auto _ : state) {
    preview.Paint(frame, kCrop, effects, left, right, QColor(166, 202, 240));
    benchmark::DoNotOptimize(right.constBits());
  }
}
BENCHMARK(BM_CropRefresh)
    ->ArgNames({"w", "h", "effects"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({720, 480, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_CropRenderOnly(benchmark::State& state) {
  TBitmap frame;
  FillFrame(frame, 1920, 1080);
  quenza::TCropPreview preview;
  for (auto _ : state) benchmark::DoNotOptimize(preview.Render(frame, kCrop, kEffects).ConstRows(0, 1));
}
BENCHMARK(BM_CropRenderOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_DrawFittedOnly(benchmark::State& state) {
  TBitmap frame;
  FillFrame(frame, 1920, 1080);
  QImage canvas(420, 303, QImage::Format_RGB32);
  for (auto _ : state) {
    quenza::DrawFitted(canvas, quenza::BitmapAsImage(frame));
    benchmark::DoNotOptimize(canvas.constBits());
  }
}
BENCHMARK(BM_DrawFittedOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The player's video thread handing a frame to the dialog.
void BM_FrameMailboxPut(benchmark::State& state) {
  TBitmap frame;
  FillFrame(frame, 1920, 1080);
  quenza::TFrameMailbox mailbox;
  for (auto _ : state) {
    mailbox.Put(frame);
    mailbox.Take();
  }
}
BENCHMARK(BM_FrameMailboxPut)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
