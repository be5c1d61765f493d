#pragma once
// A test suite whose tests use the converter component: the process set-up of the
// media libraries and the converter's library set, loaded once for the suite.

#include <gtest/gtest.h>

#include "media/FFmpegLoader.h"
#include "media/FFmpegLogger.h"

namespace quenza::test {

class TConverterSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Scope_ = new TMediaProcessScope();
    GetLogger().SetLogLevel(llError);
    ASSERT_TRUE(FFLoader().LoadLibraries(ConverterLibraries));
  }
  static void TearDownTestSuite() {
    delete Scope_;
    Scope_ = nullptr;
  }

 private:
  static inline TMediaProcessScope* Scope_ = nullptr;
};

}  // namespace quenza::test
