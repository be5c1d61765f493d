// Saving the file list: what one save of ROWS rows costs when every row's JSON is made
// (the copy the window's thread makes, the JSON, the whole save with its syncs), what a
// save costs when one row changed (the others' JSON kept), and the longest gap between
// two event-loop turns of the main window during a run, with and without the list being
// saved over and over.
//   bench_queue_save [ROWS] [RUNS]   (default 1000 rows, 30 runs)

#include <time.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "WindowBench.h"
#include "app/QueueFile.h"
#include "app/QueueSaver.h"
#include "support/QueueSamples.h"
#include "support/TestMedia.h"
#include "ui/winMain.h"

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the calling thread: what the work costs, whatever else the machine does.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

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
  quenza::bench::TWindowBench bench("quenza-bench-queue", argc, argv);
  quenza::test::TTempFolder& temp = bench.Temp;
  QApplication& app = bench.App;

  // 1. One save of the list, piece by piece: rows as Add makes them, and rows with every
  // field set (two watermarks each). Wall time, and the thread's own CPU time.
  for (const bool full : {false, true}) {
    std::vector<quenza::TQueueRow> sample = quenza::test::SampleQueue(rows, 1);
    if (!full)
      for (quenza::TQueueRow& r : sample) {
        quenza::TQueueRow added;
        added.Entry = *quenza::MakeFileRecord(r.Entry.SourceFile, r.Entry.DestFile, "lbox");
        added.Duration = r.Duration;
        added.TrimmedLength = quenza::LengthColumnText(r.Duration);
        r = std::move(added);
      }
    quenza::TFileListModel model;
    quenza::AddQueueRows(model, sample);
    std::vector<double> copy, json, whole, cpu;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
      const double c0 = ThreadCpuMs();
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
      cpu.push_back(ThreadCpuMs() - c0);
      copy.push_back(Ms(t1 - t0));
      json.push_back(Ms(t2 - t1));
      whole.push_back(Ms(t3 - t0));
      bytes = static_cast<std::size_t>(data.size());
    }
    const TStats c = Stats(copy), j = Stats(json), w = Stats(whole), u = Stats(cpu);
    std::printf(
        "save of %d rows %s (%zu bytes), %d runs: copy on the window's thread %.2f ms (max %.2f), "
        "JSON %.2f ms (max %.2f), whole save with syncs %.2f ms (max %.2f), CPU time %.2f ms (max %.2f)\n",
        rows, full ? "with every field" : "as added", bytes, runs, c.Median, c.Max, j.Median, j.Max, w.Median, w.Max,
        u.Median, u.Max);
  }

  // 2. A save as the window makes it: one row changed in a list whose other rows' JSON
  // is kept. SaveNow copies the changed row, then waits for the writer.
  {
    quenza::TFileListModel model;
    quenza::AddQueueRows(model, quenza::test::SampleQueue(rows, 3));
    quenza::TQueueSaver saver(model, temp.File("bench/warm.json"), 60000);
    saver.SaveNow();      // the first save makes every row's JSON
    app.processEvents();  // the writer hands the rows' JSON back
    std::vector<double> whole;
    for (int i = 0; i < runs; ++i) {
      model.SetState(i % rows, quenza::TRowState::Done);
      const auto t0 = TClock::now();
      saver.SaveNow();
      whole.push_back(Ms(TClock::now() - t0));
      app.processEvents();
    }
    const TStats w = Stats(whole);
    std::printf(
        "save of %d rows with every field, one row changed, %d runs: %.2f ms (max %.2f), "
        "longest on the saver's thread %.2f ms\n",
        rows, runs, w.Median, w.Max, saver.LongestWriteMs());
  }

  // 3. The window's event loop during a run: once as it is, once while the list is saved
  // over and over (a check box toggled every 20 ms, each change saved at once by a
  // second saver besides the window's own).
  quenza::test::MediaSpec spec;
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.width = 320;
  spec.height = 240;
  spec.duration = 5.0;
  const std::string clip = quenza::test::MakeMedia(spec);
  std::vector<quenza::TQueueRow> list = quenza::test::SampleQueue(rows, 2);
  for (int i = 0; i < rows; ++i) {
    quenza::TQueueRow& r = list[static_cast<std::size_t>(i)];
    r.Entry.SourceFile = temp.File("clip" + std::to_string(i) + ".mp4");
    r.Entry.Watermarks.clear();  // (the watermarks' picture files do not exist)
    r.Partial.clear();
    r.Checked = false;
    r.State = quenza::TRowState::Waiting;
    if (i < 3) {
      // The files that convert, whole and plain; the other rows keep every field.
      r.Entry = *quenza::MakeFileRecord(r.Entry.SourceFile, std::string(), "lbox");
      std::filesystem::copy_file(clip, r.Entry.SourceFile);
    }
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
    for (const bool saving : {false, true}) {
      for (int i = 0; i < rows; ++i) files.SetChecked(i, i < 3);  // three files convert
      std::optional<quenza::TQueueSaver> eager;
      if (saving) eager.emplace(files, temp.File("bench/eager.json"), 0);
      QElapsedTimer turn;
      qint64 longestGap = 0;
      int turns = 0, over20 = 0;
      QTimer tick, toggle;
      QObject::connect(&tick, &QTimer::timeout, [&] {
        if (window.Running()) {
          const qint64 gap = turn.elapsed();
          longestGap = std::max(longestGap, gap);
          ++turns;
          over20 += gap > 20;
        }
        turn.restart();
      });
      QObject::connect(&toggle, &QTimer::timeout, [&] { files.SetChecked(rows - 1, !files.IsChecked(rows - 1)); });
      bool over = false;
      const auto done = QObject::connect(&window, &quenza::TfrmMain::RunFinished, [&] { over = true; });
      QTimer::singleShot(0, [&] {
        turn.start();
        tick.start(0);
        if (saving) toggle.start(20);
        QMetaObject::invokeMethod(window.findChild<QWidget*>("btnStartBelow"), "click");
      });
      const auto t0 = TClock::now();
      while (!over && TClock::now() - t0 < std::chrono::minutes(5)) app.processEvents(QEventLoop::AllEvents, 20);
      QObject::disconnect(done);
      tick.stop();
      toggle.stop();
      if (saving) {
        eager->SaveNow();
        std::printf(
            "run of 3 files in a list of %d rows, saved over and over, %.1f s: %d saves (longest %.1f ms "
            "on the saver's thread); event-loop turns during the run %d, longest gap %lld ms, %d gaps over "
            "20 ms\n",
            rows, Ms(TClock::now() - t0) / 1000, eager->Written(), eager->LongestWriteMs(), turns,
            static_cast<long long>(longestGap), over20);
      } else {
        std::printf(
            "run of 3 files in a list of %d rows, %.1f s: event-loop turns during the run %d, longest gap "
            "%lld ms, %d gaps over 20 ms\n",
            rows, Ms(TClock::now() - t0) / 1000, turns, static_cast<long long>(longestGap), over20);
      }
      if (!over || window.Run().Converted() != 3) rc = 1;
    }
    window.hide();
  }
  return rc;
}
