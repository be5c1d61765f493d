// Test program of the windows: the application object, main-thread delivery and the
// media libraries, as the application sets them up.

#include <gtest/gtest.h>

#include "app/QtDispatcher.h"
#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"
#include "ui/Application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Test discovery runs the program from the build, without the test environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  quenza::TMediaProcessScope media;
  quenza::TQuenzaApplication app(argc, argv);
  quenza::TQuenzaApplication::setApplicationDisplayName(quenza::kApplicationTitle);
  app.setStyleSheet(quenza::LoadStyleSheet());
  quenza::GetLogger().SetLogLevel(quenza::llError);
  quenza::TQtMainThreadDispatcher dispatcher;
  quenza::SetMainThreadDispatcher(&dispatcher);
  const int rc = RUN_ALL_TESTS();
  quenza::SetMainThreadDispatcher(nullptr);
  return rc;
}
