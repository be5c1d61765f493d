// The watermark dialog playing a 1080p file with ten items (five texts, five pictures):
// how many pictures the player shows and drops, how many frames reach the stage, and
// how busy the main thread is (its CPU time over the wall time). Run by hand:
//   bench_watermark_stage [SECONDS] [baseline]   (default 60; the file is SECONDS + 2 s long)
// With "baseline" the player's hook is off: the same playback without the stage's work.
// The exit status is 1 when a picture was dropped or the main thread was busy half the
// time or more.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/FileListModel.h"
#include "app/GlobalUnit.h"
#include "app/MessageService.h"
#include "app/QtDispatcher.h"
#include "app/WatermarkPicture.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/player/FFPlay.h"
#include "support/TempFolder.h"
#include "support/TestMedia.h"
#include "ui/dialogs/WinWaterMark.h"

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class TPrintedMessages : public quenza::TMessageService {
 public:
  void ShowMessage(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const bool baseline = argc > 2 && std::string(argv[2]) == "baseline";
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  quenza::test::TTempFolder temp("quenza-bench-watermark");
  quenza::TMediaProcessScope media;
  QApplication app(argc, argv);
  quenza::GetLogger().SetLogLevel(quenza::llError);
  quenza::TQtMainThreadDispatcher dispatcher;
  quenza::SetMainThreadDispatcher(&dispatcher);

  quenza::test::MediaSpec spec;
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.width = 1920;
  spec.height = 1080;
  spec.duration = seconds + 2.0;
  std::printf("making the %d s 1080p file (cached)...\n", seconds + 2);
  std::fflush(stdout);
  const std::string clip = quenza::test::MakeMedia(spec);

  quenza::TlvFilesRecord entry;
  entry.SourceFile = clip;
  entry.CropLeft = 160;
  entry.CropRight = 160;
  for (int i = 0; i < 5; ++i) {
    quenza::TWmRec& text = entry.AddWatermark();
    text.Text = "Quenza watermark " + std::to_string(i + 1);
    text.Font.Name = "DejaVu Sans";
    text.Font.Size = 28 + 4 * i;
    text.Font.Color = 0xFFFFFF;
    text.HasBackground = i % 2 == 0;
    text.BackColor = 0x803010;
    const QSize box = quenza::WatermarkTextBoxSize(text.Font, text.Text);
    text.TextWidth = box.width();
    text.TextHeight = box.height();
    text.TextLeft = 40 + 300 * i;
    text.TextTop = 60 + 90 * i;
    text.TextOpacity = 180;
    text.EndSec = seconds + 2;
    QImage picture(320 + 40 * i, 180 + 20 * i, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x & 255, y & 255, 40 * i));
    const std::string file = temp.File("logo" + std::to_string(i) + ".bmp");
    picture.save(QString::fromStdString(file), "BMP");
    quenza::TWmRec& image = entry.AddWatermark();
    image.Kind = quenza::TWmRec::kImageKind;
    image.ImageFile = file;
    image.ImageLeft = 100 + 330 * i;
    image.ImageTop = 600 - 40 * i;
    // Every other picture is drawn larger than its file.
    image.ImageWidth = i % 2 == 0 ? picture.width() : picture.width() * 3 / 2;
    image.ImageHeight = picture.height();
    image.ImageOpacity = 150;
    image.StartSec = i;
    image.EndSec = seconds + 2;
  }
  quenza::TFileListModel files;
  files.Add(entry, static_cast<int64_t>(spec.duration * 1e6));
  quenza::TSettingsStore settings(temp.File("settings.ini"));
  TPrintedMessages messages;
  quenza::TWatermarkDialogServices services;
  services.Messages = &messages;

  int rc = 0;
  {
    quenza::TfrmWaterMark dialog(files, 0, settings, services);
    dialog.show();
    while (!dialog.Ready()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!dialog.SourceOpened()) return 1;
    if (baseline) dialog.Player().SetHook(false);
    // The dialog's own work on the video thread per frame (the copy and its fitting).
    std::atomic<int64_t> hookNs{0}, hookMaxNs{0}, hookCalls{0};
    auto handOver = dialog.Player().OnHook;
    dialog.Player().OnHook = [&, handOver](quenza::TCustomPlayer* sender, quenza::TBitmap* bitmap, int64_t pts) {
      QElapsedTimer t;
      t.start();
      handOver(sender, bitmap, pts);
      const int64_t ns = t.nsecsElapsed();
      hookNs += ns;
      ++hookCalls;
      if (ns > hookMaxNs) hookMaxNs = ns;
    };
    const int64_t framesBefore = dialog.FramesShown();
    const double cpu0 = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop run;
    QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
    run.exec();
    const double busy = (ThreadCpuSeconds() - cpu0) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
    const quenza::TPlayStatistics stats = dialog.Player().Statistics();
    const int64_t frames = dialog.FramesShown() - framesBefore;
    std::printf("%s%d s of 1920x1080 at 25 fps with 10 items: player showed %lld, dropped %lld; stage showed %lld "
                "frames (%.1f per second); main thread busy %.1f %% of the time\n",
                baseline ? "baseline, hook off: " : "", seconds, static_cast<long long>(stats.Shown), static_cast<long long>(stats.Dropped),
                static_cast<long long>(frames), frames / (static_cast<double>(wall.nsecsElapsed()) / 1e9),
                busy * 100);
    if (hookCalls > 0)
      std::printf("the dialog's hook on the video thread: %.2f ms a frame on average, %.2f ms at most\n",
                  static_cast<double>(hookNs) / static_cast<double>(hookCalls) / 1e6, static_cast<double>(hookMaxNs) / 1e6);
    rc = stats.Dropped == 0 && busy < 0.5 ? 0 : 1;
    dialog.reject();
  }
  quenza::SetMainThreadDispatcher(nullptr);
  return rc;
}
