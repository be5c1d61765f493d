// Saving the file list: what one save of ROWS rows costs (the copy the window's thread
// makes, the JSON, the whole save with its syncs), and the longest gap between two
// event-loop turns of the main window while a run converts and the list is saved over
// and over (a check box toggled every 20 ms, each change saved at once).
//   bench_queue_save [ROWS] [RUNS]   (default 1000 rows, 30 runs)

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/QtDispatcher.h"
#include "app/QueueFile.h"
#include "app/QueueSaver.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "support/QueueSamples.h"
#include "support/TempFolder.h"
#include "support/TestMedia.h"
#include "ui/winMain.h"

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct TStats {
  double Median = 0, Max = 0;
};

TStats Stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  quenza::test::TTempFolder temp("quenza-bench-queue");
  setenv("HOME", temp.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", temp.File("config").c_str(), 1);
  setenv("XDG_STATE_HOME", temp.File("state").c_str(), 1);
  quenza::TMediaProcessScope media;
  QApplication app(argc, argv);
  quenza::GetLogger().SetLogLevel(quenza::llError);
  quenza::TQtMainThreadDispatcher dispatcher;
  quenza::SetMainThreadDispatcher(&dispatcher);

  // 1. One save of the list, piece by piece.
  {
    quenza::TFileListModel model;
    quenza::AddQueueRows(model, quenza::test::SampleQueue(rows, 1));
    std::vector<double> copy, json, whole;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = TClock::now();
      const auto list = quenza::QueueRowsOf(model);
      const auto t1 = TClock::now();
      const QByteArray data = quenza::QueueToJson(list);
      const auto t2 = TClock::now();
      if (const auto error = quenza::WriteFileAtomically(temp.File("bench/queue.json"), data)) {
        std::fprintf(stderr, "bench_queue_save: %s\n", error->c_str());
        return 1;
      }
      const auto t3 = TClock::now();
      copy.push_back(Ms(t1 - t0));
      json.push_back(Ms(t2 - t1));
      whole.push_back(Ms(t3 - t0));
      bytes = static_cast<std::size_t>(data.size());
    }
    const TStats c = Stats(copy), j = Stats(json), w = Stats(whole);
    std::printf(
        "save of %d rows (%zu bytes), %d runs: copy on the window's thread %.2f ms (max %.2f), "
        "JSON %.2f ms (max %.2f), whole save with syncs %.2f ms (max %.2f)\n",
        rows, bytes, runs, c.Median, c.Max, j.Median, j.Max, w.Median, w.Max);
  }

  // 2. The window's event loop during a run while the list is saved.
  quenza::test::MediaSpec spec;
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.width = 320;
  spec.height = 240;
  spec.duration = 3.0;
  const std::string clip = quenza::test::MakeMedia(spec);
  std::vector<quenza::TQueueRow> list = quenza::test::SampleQueue(rows, 2);
  for (int i = 0; i < rows; ++i) {
    quenza::TQueueRow& r = list[static_cast<std::size_t>(i)];
    r.Entry = quenza::TlvFilesRecord();
    r.Entry.SourceFile = temp.File("clip" + std::to_string(i) + ".mp4");
    r.Entry.ZoomMode = "lbox";
    r.Partial.clear();
    r.Checked = i < 3;  // three files convert
    r.State = quenza::TRowState::Waiting;
    if (i < 3) std::filesystem::copy_file(clip, r.Entry.SourceFile);
  }
  if (const auto error = quenza::WriteFileAtomically(quenza::QueueFilePath(), quenza::QueueToJson(list))) {
    std::fprintf(stderr, "bench_queue_save: %s\n", error->c_str());
    return 1;
  }
  int rc = 0;
  {
    quenza::TfrmMain window;
    window.show();
    quenza::TFileListModel& files = window.Files();
    if (files.Count() != rows) {
      std::fprintf(stderr, "bench_queue_save: the window shows %d rows, not %d\n", files.Count(), rows);
      return 1;
    }
    // Besides the window's own saver: one that saves every change at once.
    quenza::TQueueSaver eager(files, temp.File("bench/eager.json"), 0);
    QElapsedTimer turn;
    qint64 longestGap = 0;
    QTimer tick, toggle;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (window.Running()) longestGap = std::max(longestGap, turn.elapsed());
      turn.restart();
    });
    QObject::connect(&toggle, &QTimer::timeout, [&] { files.SetChecked(rows - 1, !files.IsChecked(rows - 1)); });
    bool over = false;
    QObject::connect(&window, &quenza::TfrmMain::RunFinished, [&] { over = true; });
    QTimer::singleShot(0, [&] {
      turn.start();
      tick.start(0);
      toggle.start(20);
      QMetaObject::invokeMethod(window.findChild<QWidget*>("btnStartBelow"), "click");
    });
    const auto t0 = TClock::now();
    while (!over && TClock::now() - t0 < std::chrono::minutes(5)) app.processEvents(QEventLoop::AllEvents, 20);
    tick.stop();
    toggle.stop();
    eager.SaveNow();
    std::printf(
        "run of 3 files in a list of %d rows, %.1f s: %d saves (longest %.1f ms on the saver's thread); "
        "longest gap between event-loop turns during the run %lld ms\n",
        rows, Ms(TClock::now() - t0) / 1000, eager.Written(), eager.LongestWriteMs(),
        static_cast<long long>(longestGap));
    rc = over && window.Run().Converted() == 3 ? 0 : 1;
    window.hide();
  }
  quenza::SetMainThreadDispatcher(nullptr);
  return rc;
}
