#pragma once
// Text needs Qt's fonts: one QGuiApplication for a whole gtest run, with no screen
// (offscreen unless QT_QPA_PLATFORM says otherwise). Including this header sets it up.

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <memory>

namespace quenza::test {

class TQtGuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

inline ::testing::Environment* const kQtGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtGuiEnvironment);

}  // namespace quenza::test
