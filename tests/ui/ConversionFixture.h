#pragma once
// Fixture of the window tests that run real conversions: the media libraries, the Qt
// main-thread dispatcher, a temporary folder and generated clips.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/QtDispatcher.h"
#include "media/FFmpegOptions.h"
#include "support/ConverterSuite.h"
#include "support/TempFolder.h"
#include "support/TestMedia.h"

namespace quenza::test {

// A 320 x 240 clip with sound.
inline std::string Clip(double seconds) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.duration = seconds;
  return MakeMedia(s);
}

// Input read at its own pace, so that a conversion lasts as long as its clip.
inline TInputOptions RealTimeInput() {
  TInputOptions o;
  o.ExtOptions = "re=1";
  return o;
}

inline TOutputOptions Mpeg4Output() {
  TOutputOptions o;
  o.ExtOptions = "vcodec=mpeg4<CRLF>acodec=mp2";
  return o;
}

class ConversionFixture : public TConverterSuite {
 protected:
  static void SetUpTestSuite() {
    TConverterSuite::SetUpTestSuite();
    dispatcher_ = new TQtMainThreadDispatcher();
    SetMainThreadDispatcher(dispatcher_);
  }
  static void TearDownTestSuite() {
    SetMainThreadDispatcher(nullptr);
    delete dispatcher_;
    dispatcher_ = nullptr;
    TConverterSuite::TearDownTestSuite();
  }

  std::string File(const std::string& name) const { return temp_.File(name); }

  TTempFolder temp_{"quenza-ui"};

 private:
  static inline TQtMainThreadDispatcher* dispatcher_ = nullptr;
};

}  // namespace quenza::test
