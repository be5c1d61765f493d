// Quenza Video Converter: the desktop application.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "app/GlobalUnit.h"
#include "app/QtDispatcher.h"
#include "media/FFmpegLoader.h"
#include "ui/Application.h"
#include "ui/InstanceChannel.h"
#include "ui/dialogs/WinCover.h"
#include "ui/winMain.h"

namespace {

constexpr const char* kUsage =
    "Usage: quenza [FILE]...\n"
    "Opens the Quenza Video Converter window; the files named are added to its list.\n"
    "While the window is open for this user, the files go to it instead.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// How long a start waits for another start looking for the window, and for the
// window's answer.
constexpr int kLockTimeoutMs = 10000;
constexpr int kAnswerTimeoutMs = 15000;

}  // namespace

int main(int argc, char** argv) {
  QStringList files;
  std::vector<std::string> names;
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
    names.push_back(quenza::AbsoluteFileName(a));
  }

  // One window per user: the files go to the window that runs already, if there is one.
  const quenza::TInstancePaths paths = quenza::DefaultInstancePaths();
  std::optional<quenza::TInstanceLock> lock;
  bool serve = false;
  if (paths.Problem.empty()) {
    lock.emplace(paths.Lock, kLockTimeoutMs);
    if (lock->Held()) {
      switch (quenza::HandFilesOver(paths.Socket, names, kAnswerTimeoutMs)) {
        case quenza::THandover::Taken: return 0;
        case quenza::THandover::NoWindow: serve = true; break;
        case quenza::THandover::NoAnswer:
          std::fprintf(stderr, "quenza: the window already open does not answer; this start opens its own\n");
          break;
      }
    } else {
      std::fprintf(stderr, "quenza: another start holds %s; this start opens its own window\n", paths.Lock.c_str());
    }
  } else {
    std::fprintf(stderr, "quenza: files cannot be handed to an open window: %s\n", paths.Problem.c_str());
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

  quenza::TInstanceServer server;
  if (serve) {
    std::string problem;
    if (!server.Listen(paths.Socket, problem))
      std::fprintf(stderr, "quenza: other starts cannot hand files to this window: %s\n", problem.c_str());
  }
  lock.reset();

  int rc = 0;
  {
    quenza::TfrmMain window;
    QObject::connect(&server, &quenza::TInstanceServer::FilesReceived, &window, &quenza::TfrmMain::OpenFiles);
    // The cover shows at once and closes itself once the main window is up.
    quenza::TfrmCover cover(&window);
    cover.ShowNow();
    window.show();
    // Added as those another start hands over, in the order they come.
    if (!files.isEmpty()) window.OpenFiles(files);
    rc = app.exec();
  }
  quenza::SetMainThreadDispatcher(nullptr);
  return rc;
}
