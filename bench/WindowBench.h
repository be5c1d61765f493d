#pragma once
// What a benchmark of the main window sets up before it: home, settings and state
// folders of its own in a temporary folder, the media libraries, the Qt application (on
// the offscreen platform unless QT_QPA_PLATFORM names another) and the main thread's
// dispatcher, which is taken back when the benchmark ends.

#include <QApplication>
#include <QByteArray>
#include <cstdlib>

#include "app/QtDispatcher.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "support/TempFolder.h"

namespace quenza::bench {

class TWindowBench {
 public:
  TWindowBench(const char* name, int& argc, char** argv) : Temp(name), Prepared_(Prepare(Temp)), App(argc, argv) {
    GetLogger().SetLogLevel(llError);
    SetMainThreadDispatcher(&Dispatcher_);
  }
  ~TWindowBench() { SetMainThreadDispatcher(nullptr); }
  TWindowBench(const TWindowBench&) = delete;
  TWindowBench& operator=(const TWindowBench&) = delete;

  test::TTempFolder Temp;

 private:
  static bool Prepare(const test::TTempFolder& temp) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    setenv("HOME", temp.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", temp.File("config").c_str(), 1);
    setenv("XDG_STATE_HOME", temp.File("state").c_str(), 1);
    return true;
  }
  bool Prepared_;
  TMediaProcessScope Media_;

 public:
  QApplication App;

 private:
  TQtMainThreadDispatcher Dispatcher_;
};

}  // namespace quenza::bench
