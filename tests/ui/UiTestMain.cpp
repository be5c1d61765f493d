// Entry point of the widget tests: one application object (offscreen in the test runs)
// for all cases, the application's own, with its exception reporter.

#include <gtest/gtest.h>

#include "ui/Application.h"

int main(int argc, char** argv) {
  // Test discovery runs the program without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  quenza::TQuenzaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
