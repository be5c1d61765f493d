// Opening the two editing dialogs as the main window does:
//  - the settings dialog: its drop-down, the profile's catalogue section and the stored
//    choices read into the ten boxes, and the first paint (first opening including the
//    dialog's construction, then reopenings of the one instance);
//  - the trim dialog on a local 1920x1080 H.264/AAC file: Load (the player opens the
//    file) to the first picture shown in the dialog's picture (first opening including
//    construction and loading the libraries, then reopenings).
//
//   bench_dialogs [RUNS]   (default 20; medians, 90th percentiles and maxima)

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/FileListModel.h"
#include "app/FormatCatalogue.h"
#include "app/GlobalUnit.h"
#include "app/QtDispatcher.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "support/RecordingMessages.h"
#include "support/TempFolder.h"
#include "support/TestMedia.h"
#include "ui/Application.h"
#include "ui/dialogs/WinSettings.h"
#include "ui/dialogs/WinTrim.h"
#include "ui/widgets/PlayerView.h"

using namespace quenza;

namespace {

void Report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  std::printf("%-44s median %7.1f ms   p90 %7.1f ms   max %7.1f ms   (%zu runs)\n", what, median,
              v[std::min(v.size() - 1, v.size() * 9 / 10)], v.back(), v.size());
}

double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// True once most of the picture is lit (the generated frames are bright; the empty
// picture is black).
bool PictureShown(TPlayerView& view) {
  const QImage image = view.Snapshot();
  if (image.isNull()) return false;
  int lit = 0, all = 0;
  for (int y = 0; y < image.height(); y += 8)
    for (int x = 0; x < image.width(); x += 8, ++all)
      if (qGray(image.pixel(x, y)) > 24) ++lit;
  return all > 0 && lit * 2 > all;
}

// Opens the settings dialog and lets it paint; the time until then.
double OpenSettings(TfrmSettings& dialog) {
  QElapsedTimer t;
  t.start();
  dialog.open();
  QApplication::processEvents();
  const double ms = Ms(t);
  dialog.reject();
  QApplication::processEvents();
  return ms;
}

// Loads the row and waits for the first picture; the time until then, -1 on failure.
double OpenTrim(TfrmTrim& dialog, int row, QElapsedTimer& t) {
  if (!dialog.Load(row)) return -1;
  dialog.open();
  auto* view = dialog.findChild<TPlayerView*>("imgPreview");
  if (!view) return -1;
  while (!PictureShown(*view)) {
    if (t.elapsed() > 20000) {
      const QImage image = view->Snapshot();
      std::fprintf(stderr, "picture %dx%d, middle %08x, state %d\n", image.width(), image.height(),
                   image.isNull() ? 0u : image.pixel(image.width() / 2, image.height() / 2), dialog.isVisible());
      return -1;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  const double ms = Ms(t);
  dialog.reject();
  QApplication::processEvents();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  test::TTempFolder temp("quenza-bench-dialogs");
  TMediaProcessScope media;
  TQuenzaApplication app(argc, argv);
  app.setStyleSheet(LoadStyleSheet());
  GetLogger().SetLogLevel(llError);
  TQtMainThreadDispatcher dispatcher;
  SetMainThreadDispatcher(&dispatcher);

  test::TRecordingMessages messages;
  test::TRecordingBeeps beeps;
  TSettingsStore settings(temp.File("settings.ini"));
  TIniFile catalogue(QUENZA_CATALOGUE_FILE);

  {
    // A stored profile with choices of its own, a typed frame size among them.
    settings.SetFormatCode(103);
    settings.Ini().WriteInteger(ProfileSectionName(103), "iVideoSize", -1);
    settings.Ini().WriteString(ProfileSectionName(103), "paraVideoSize", "352x288");
    QElapsedTimer t;
    t.start();
    TfrmSettings dialog(settings, catalogue, messages, beeps);
    const double first = Ms(t) + OpenSettings(dialog);
    std::vector<double> again;
    for (int i = 0; i < runs; ++i) again.push_back(OpenSettings(dialog));
    Report("settings dialog, first opening", {first});
    Report("settings dialog, reopening", again);
  }

  test::MediaSpec spec;
  spec.container = "mp4";
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.width = 1920;
  spec.height = 1080;
  spec.frameRate = {30, 1};
  spec.gopSize = 60;
  spec.duration = 10;
  spec.videoBitRate = 6000000;
  const std::string file = test::MakeMedia(spec);
  TFileListModel files;
  const int row = files.Add(*MakeFileRecord(file, temp.File("out.avi"), "lbox"), 10000000);
  {
    QElapsedTimer t;
    t.start();
    TfrmTrim dialog(files, settings, messages);
    const double first = OpenTrim(dialog, row, t);
    std::vector<double> again;
    for (int i = 0; i < runs && first >= 0; ++i) {
      QElapsedTimer r;
      r.start();
      const double ms = OpenTrim(dialog, row, r);
      if (ms < 0) {
        again.clear();
        break;
      }
      again.push_back(ms);
    }
    if (first < 0 || again.empty()) {
      std::fprintf(stderr, "the trim dialog showed no picture of %s\n", file.c_str());
      for (const auto& m : messages.Messages) std::fprintf(stderr, "%s: %s\n", m.Title.c_str(), m.Text.c_str());
      return 1;
    }
    Report("trim dialog 1080p, first opening", {first});
    Report("trim dialog 1080p, reopening", again);
  }
  SetMainThreadDispatcher(nullptr);
  return 0;
}
