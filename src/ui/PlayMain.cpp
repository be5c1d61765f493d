// quenza-play: a small player for users and scripts, on the application's player.

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>

#include "app/PlayOptions.h"
#include "app/QtDispatcher.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "media/player/FFPlay.h"
#include "media/player/HeadlessDisplay.h"
#include "ui/widgets/PlayerView.h"

namespace quenza {
namespace {

// The window: the picture fills it; keys and closing are its signals.
class TPlayWindow : public QWidget {
  Q_OBJECT

 public:
  // A child of the window; it is the display the player draws into when the run is not headless.
  TPlayerView* View;

  TPlayWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    View = new TPlayerView(this);
    layout->addWidget(View);
    setFocusPolicy(Qt::StrongFocus);
    // Default size until OnFileOpen sizes the window to the video.
    resize(640, 360);
  }

 protected:
  // Every key goes to TPlayRun::Key and is not passed on to QWidget.
  void keyPressEvent(QKeyEvent* event) override { emit OnKey(event); }
  void closeEvent(QCloseEvent* event) override {
    // OnClose is emitted before the close is accepted, so Finish runs while the window still
    // exists.
    emit OnClose();
    event->accept();
  }

 signals:
  void OnKey(QKeyEvent* event);
  void OnClose();
};

// Runs one playback from the options. It sets up the window or the headless display, opens the
// file, drives pause-at and stepping, and ends through Finish, which writes the snapshot and the
// summary and leaves the event loop with fExitCode. fOptions is a reference, so the options must
// outlive the run.
class TPlayRun {
 public:
  explicit TPlayRun(const TPlayOptions& options) : fOptions(options) {}

  int Exec() {
    if (!fOptions.Headless) {
      fWindow = std::make_unique<TPlayWindow>();
      fWindow->setWindowTitle(QString::fromStdString(fOptions.File) + " - quenza-play");
      QObject::connect(fWindow.get(), &TPlayWindow::OnKey, [this](QKeyEvent* e) { Key(e); });
      QObject::connect(fWindow.get(), &TPlayWindow::OnClose, [this] { Finish(); });
      fWindow->show();
    }
    fPlayer.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int width, int height, int&, int&) {
      // A width of 0 marks a file without video; StartSteps then steps nothing.
      fHasVideo = width > 0;
      Print(JsonOpenLine(duration, width, height));
      if (fWindow) SizeWindow(width, height);
    };
    fPlayer.OnPosition = [this](TCustomPlayer*, int64_t pts) {
      Print(JsonPositionLine(pts));
      // PauseAt is in seconds and pts in microseconds: PauseAt 2.5 pauses at the first position of
      // 2500000 or more. fPausedAt makes this happen only once.
      if (!fPausedAt && fOptions.PauseAt >= 0 && pts >= std::llround(fOptions.PauseAt * 1e6)) {
        fPausedAt = true;
        // A zero timer defers Pause and stepping to the event loop, so they do not run inside the
        // player's callback.
        QTimer::singleShot(0, [this] {
          fPlayer.Pause();
          StartSteps();
        });
      }
    };
    fPlayer.OnState = [this](TCustomPlayer*, TPlayState state) {
      Print(JsonStateLine(state));
      if (state == psEnd) QTimer::singleShot(0, [this] { Finish(); });
    };
    fPlayer.SetAudioVolume(fOptions.Volume);
    fPlayer.SetMute(fOptions.Mute);

    TPlayerDisplay* display = fWindow ? static_cast<TPlayerDisplay*>(fWindow->View) : &fHeadless;
    // Steps without PauseAt start paused at once. With PauseAt, the steps begin when that position
    // is reached.
    const bool openPaused = fOptions.Steps > 0 && fOptions.PauseAt < 0;
    fStart = std::chrono::steady_clock::now();
    if (!fPlayer.Open(fOptions.File, display, openPaused)) {
      const std::string error = fPlayer.LastError();
      if (fOptions.Json) Print(JsonErrorLine(error));
      std::cerr << "quenza-play: " << error << std::endl;
      return 1;
    }
    if (fOptions.Seek >= 0) fPlayer.Seek(0, true, std::llround(fOptions.Seek * 1e6));
    if (openPaused) StartSteps();
    // A call to QCoreApplication::exit before exec does not stop a later exec, so a run that
    // already finished skips exec.
    if (!fFinished) QCoreApplication::exec();
    return fExitCode;
  }

 private:
  void Print(const std::string& line) {
    if (fOptions.Json) std::cout << line << '\n' << std::flush;
  }

  void SizeWindow(int width, int height) {
    // Without a picture size the window falls back to 640x360.
    QSize size = width > 0 && height > 0 ? QSize(width, height) : QSize(640, 360);
    if (QScreen* screen = fWindow->screen()) {
      const QSize room = screen->availableGeometry().size() * 0.8;
      // A picture larger than 80% of the screen's free area shrinks, keeping its aspect. For
      // 3840x2160 on a 1920x1040 area, the room is 1536x832, so the window becomes 1479x832.
      if (size.width() > room.width() || size.height() > room.height()) size.scale(room, Qt::KeepAspectRatio);
    }
    fWindow->resize(size);
  }

  // Steps one picture at a time, then ends a headless run.
  void StartSteps() {
    // Audio-only files skip stepping, so a headless run ends straight away.
    fStepsLeft = fHasVideo ? fOptions.Steps : 0;
    NextStep();
  }

  void NextStep() {
    if (fFinished) return;
    if (fStepsLeft <= 0) {
      if (fOptions.Headless) Finish();
      return;
    }
    --fStepsLeft;
    fPlayer.Step();
    // A 5 ms timer polls until the player is paused again or the run has finished. It then deletes
    // itself and starts the next step.
    auto* poll = new QTimer();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [this, poll] {
      if (!fPlayer.IsPaused() && !fFinished) return;
      poll->stop();
      poll->deleteLater();
      NextStep();
    });
    poll->start();
  }

  void Key(QKeyEvent* e) {
    switch (e->key()) {
      case Qt::Key_Space:
        if (fPlayer.IsPaused())
          fPlayer.Resume();
        else
          fPlayer.Pause();
        break;
      case Qt::Key_Left:
      case Qt::Key_Right: {
        // Five seconds in microseconds; the target position is clamped at 0.
        const int64_t delta = e->key() == Qt::Key_Left ? -5000000 : 5000000;
        fPlayer.Seek(0, false, std::max<int64_t>(0, fPlayer.LastPosition() + delta));
        break;
      }
      case Qt::Key_S:
        fPlayer.Step();
        break;
      case Qt::Key_M:
        fPlayer.SetMute(!fPlayer.Mute());
        break;
      case Qt::Key_Q:
      case Qt::Key_Escape:
        Finish();
        break;
      default:
        break;
    }
  }

  void Finish() {
    if (fFinished) return;
    fFinished = true;
    // The current picture is saved as a BMP. A zero width or a failed save sets exit code 1.
    if (!fOptions.Snapshot.empty()) {
      const TBitmap* bitmap = fPlayer.CurrentBitmap();
      const QImage image(bitmap->Bits(), bitmap->Width(), bitmap->Height(), bitmap->Stride(), QImage::Format_BGR888);
      if (bitmap->Width() <= 0 || !image.save(QString::fromStdString(fOptions.Snapshot), "BMP")) {
        std::cerr << "quenza-play: cannot write the snapshot " << fOptions.Snapshot << std::endl;
        fExitCode = 1;
      }
    }
    fPlayer.Close(true);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
    // The summary follows Close, with the wall time measured from just before Open.
    Print(JsonSummaryLine(fPlayer.Statistics(), wall));
    if (fWindow) fWindow->hide();
    // Ends the event loop with fExitCode. If Exec has not reached exec yet, fFinished makes it
    // skip exec.
    QCoreApplication::exit(fExitCode);
  }

  const TPlayOptions& fOptions;
  THeadlessDisplay fHeadless;
  std::unique_ptr<TPlayWindow> fWindow;
  TFFPlayer fPlayer;
  std::chrono::steady_clock::time_point fStart;
  bool fHasVideo = false;
  bool fPausedAt = false;
  bool fFinished = false;
  int fStepsLeft = 0;
  int fExitCode = 0;
};

}  // namespace
}  // namespace quenza

int main(int argc, char** argv) {
  using namespace quenza;
  // The arguments without the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const std::optional<TPlayOptions> options = ParsePlayOptions(args, error);
  if (!options) {
    std::cerr << "quenza-play: " << error << '\n' << PlayUsage();
    // Bad options exit with 2; load and open failures exit with 1.
    return 2;
  }
  if (options->Help) {
    std::cout << PlayUsage();
    return 0;
  }
  std::unique_ptr<QCoreApplication> app;
  // A headless run makes a non-GUI application object, so it needs no window system.
  if (options->Headless)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);
  // The application object took the locale from the environment; the C library's own
  // number conversions keep the point, as Qt advises (data text does not rely on it).
  std::setlocale(LC_NUMERIC, "C");
  TMediaProcessScope scope;
  if (!FFLoader().LoadLibraries(PlayerLibraries)) {
    std::cerr << "quenza-play: " << FFLoader().LastError() << std::endl;
    return 1;
  }
  TQtMainThreadDispatcher dispatcher;
  SetMainThreadDispatcher(&dispatcher);
  // Warnings and errors of the player and the libraries go to standard error.
  GetLogger().SetLogLevel(llWarning);
  GetLogger().SetTriggerEventInMainThread(false);
  GetLogger().SetOnLog([](const void*, unsigned long, TLogLevel level, const std::string& msg) {
    if (level <= llWarning) std::fprintf(stderr, "quenza-play: %s\n", msg.c_str());
  });
  int rc;
  {
    TPlayRun run(*options);
    rc = run.Exec();
  }
  SetMainThreadDispatcher(nullptr);
  return rc;
}

#include "PlayMain.moc"
