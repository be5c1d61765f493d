// The main window's Add on many files: each file is probed and becomes a row while the
// window keeps repainting. Reports the time per file and the longest gap between two
// event-loop turns (what a user would feel as a freeze).
//   bench_add_files [COUNT]   (default 300)

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "WindowBench.h"
#include "support/TestMedia.h"
#include "ui/winMain.h"

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  quenza::bench::TWindowBench bench("quenza-bench-add", argc, argv);
  quenza::test::TTempFolder& temp = bench.Temp;

  quenza::test::MediaSpec spec;
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.width = 320;
  spec.height = 240;
  spec.duration = 1.0;
  const std::string clip = quenza::test::MakeMedia(spec);
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    const std::string p = temp.File("clip" + std::to_string(i) + ".mp4");
    std::filesystem::copy_file(clip, p);
    paths << QString::fromStdString(p);
  }

  int rc = 0;
  {
    quenza::TfrmMain window;
    window.show();
    QElapsedTimer turn;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, turn.restart()); });
    QElapsedTimer total;
    total.start();
    turn.start();
    tick.start(0);
    window.AddFiles(paths);
    tick.stop();
    const double seconds = static_cast<double>(total.nsecsElapsed()) / 1e9;
    std::printf("%d files added in %.2f s: %.2f ms per file; longest gap between event-loop turns %lld ms\n",
                static_cast<int>(window.Files().Count()), seconds, seconds * 1000 / count,
                static_cast<long long>(longestGap));
    rc = static_cast<int>(window.Files().Count()) == count ? 0 : 1;
    window.hide();
  }
  return rc;
}
