// Quenza Video Converter: the desktop application.

#include <clocale>
#include <cstdio>
#include <cstring>

#include <QStringList>
#include <QTimer>

#include "app/GlobalUnit.h"
#include "app/QtDispatcher.h"
#include "media/FFmpegLoader.h"
#include "ui/Application.h"
#include "ui/WinCover.h"
#include "ui/winMain.h"

namespace {

constexpr const char* kUsage =
    "Usage: quenza [FILE]...\n"
    "Opens the Quenza Video Converter window; the files named are added to its list.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  QStringList files;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!onlyFiles && std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!onlyFiles && std::strcmp(a, "--version") == 0) {
      std::printf("quenza %s\n", QUENZA_VERSION_TEXT);
      return 0;
    }
    if (!onlyFiles && std::strcmp(a, "--") == 0) {
      onlyFiles = true;
      continue;
    }
    if (!onlyFiles && a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "quenza: unknown option '%s'\n%s", a, kUsage);
      return 2;
    }
    files << QString::fromLocal8Bit(a);
  }

  quenza::TMediaProcessScope media;
  quenza::TQuenzaApplication app(argc, argv);
  // The application object took the locale from the environment; the C library's own
  // number conversions keep the point, as Qt advises (data text does not rely on it).
  std::setlocale(LC_NUMERIC, "C");
  quenza::TQuenzaApplication::setApplicationName("quenza");
  quenza::TQuenzaApplication::setApplicationDisplayName(quenza::kApplicationTitle);
  // Ties the windows to the installed desktop entry (its icon and name in docks).
  quenza::TQuenzaApplication::setDesktopFileName(quenza::kDesktopId);
  quenza::TQtMainThreadDispatcher dispatcher;
  quenza::SetMainThreadDispatcher(&dispatcher);
  app.setStyleSheet(quenza::LoadStyleSheet());

  int rc = 0;
  {
    quenza::TfrmMain window;
    // The cover shows at once and closes itself once the main window is up.
    quenza::TfrmCover cover(&window);
    cover.ShowNow();
    window.show();
    if (!files.isEmpty()) QTimer::singleShot(0, &window, [&window, files] { window.AddFiles(files); });
    rc = app.exec();
  }
  quenza::SetMainThreadDispatcher(nullptr);
  return rc;
}
