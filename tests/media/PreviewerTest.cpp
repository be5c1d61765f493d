// The conversion previewer: its window's life, its caption, and a conversion whose
// preview window is closed while it runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/FFmpegVCL.h"
#include "media/Previewer.h"
#include "support/ConverterSuite.h"
#include "support/TempFolder.h"
#include "support/TestDispatcher.h"
#include "support/TestMedia.h"

namespace quenza::test {
namespace {

// Windows that record what they were asked to draw.
class TFakeWindows : public TPreviewWindowFactory {
 public:
  // One recorded Draw call holds the calling thread, the bitmap's size and the caption, so tests
  // can check where and what was drawn.
  struct TDraw {
    std::thread::id Thread;
    int Width, Height;
    std::string Caption;
  };
  class TWindow : public TPreviewWindow {
   public:
    TWindow(TFakeWindows& owner, std::function<void()> onClosed) : Owner(owner), OnClosed(std::move(onClosed)) {}
    // Counting the removal and its thread lets tests prove when the window is destroyed and on
    // which thread.
    ~TWindow() override {
      std::lock_guard g(Owner.Lock);
      ++Owner.Removed;
      Owner.RemovedOn = std::this_thread::get_id();
    }
    void Draw(const TBitmap& bitmap, const std::string& caption) override {
      std::lock_guard g(Owner.Lock);
      Owner.Draws.push_back({std::this_thread::get_id(), bitmap.Width(), bitmap.Height(), caption});
    }
    TFakeWindows& Owner;
    std::function<void()> OnClosed;
  };

  // The raw pointer stays in Windows after the window is destroyed. Tests may dereference it only
  // while a previewer or task still owns the window.
  std::unique_ptr<TPreviewWindow> CreatePreviewWindow(std::function<void()> onClosed) override {
    auto w = std::make_unique<TWindow>(*this, std::move(onClosed));
    std::lock_guard g(Lock);
    Windows.push_back(w.get());
    return w;
  }
  size_t DrawCount() {
    std::lock_guard g(Lock);
    return Draws.size();
  }

  // Lock guards every recorded field, because windows may be created, drawn and destroyed off the
  // test's thread.
  std::mutex Lock;
  std::vector<TWindow*> Windows;
  std::vector<TDraw> Draws;
  int Removed = 0;
  std::thread::id RemovedOn;
};

// Installs a factory for the lifetime of the guard.
struct TFactoryInstall {
  // Destruction resets the factory to nullptr, not to whatever was installed before.
  explicit TFactoryInstall(TPreviewWindowFactory* f) { SetPreviewWindowFactory(f); }
  ~TFactoryInstall() { SetPreviewWindowFactory(nullptr); }
};

TEST(media_Previewer, CaptionIsTheClockTextWithMilliseconds) {
  struct Case {
    int64_t pts;
    const char* caption;
  };
  // Pts is in microseconds. 65250000 is 65.25 s, shown as 00:01:05.250. 999 truncates to .000.
  // 360000000000 is 100 hours, so the hour field grows past two digits.
  for (const Case c : {Case{65250000, "00:01:05.250"}, Case{0, "00:00:00.000"}, Case{999, "00:00:00.000"},
                       Case{3723004000, "01:02:03.004"}, Case{360000000000, "100:00:00.000"}})
    EXPECT_EQ(PreviewCaption(c.pts), c.caption) << c.pts;
}

TEST(media_Previewer, WindowMadeOnFirstPictureClosedByTheUserRemovedWithThePreviewer) {
  TFakeWindows windows;
  TFactoryInstall install(&windows);
  TBitmap bitmap;
  bitmap.SetSize(64, 48);
  {
    TPreviewer previewer;
    EXPECT_TRUE(windows.Windows.empty()) << "no window before the first picture";
    // The first picture creates the window, and the frame number passed in becomes FrameNumber.
    EXPECT_TRUE(previewer.ShowFrame(&bitmap, 1, 65250000));
    EXPECT_TRUE(previewer.ShowFrame(&bitmap, 4, 65350000));
    ASSERT_EQ(windows.Windows.size(), 1u);
    ASSERT_EQ(windows.Draws.size(), 2u);
    EXPECT_EQ(windows.Draws[0].Caption, "00:01:05.250");
    EXPECT_EQ(windows.Draws[1].Caption, "00:01:05.350");
    EXPECT_EQ(windows.Draws[1].Width, 64);
    EXPECT_EQ(previewer.FrameNumber(), 4);
    windows.Windows[0]->OnClosed();  // the user closes the window
    EXPECT_TRUE(previewer.Closed());
    // Once the window is closed, ShowFrame returns false and draws nothing.
    EXPECT_FALSE(previewer.ShowFrame(&bitmap, 7, 65450000));
    EXPECT_EQ(windows.Draws.size(), 2u);
    EXPECT_EQ(windows.Removed, 0) << "a closed window stays until its previewer goes";
  }
  EXPECT_EQ(windows.Removed, 1);
  {
    TPreviewer unused;  // never shown: nothing to remove
  }
  EXPECT_EQ(windows.Removed, 1);

  // Without a factory nothing can be shown: the previewer says so at once.
  SetPreviewWindowFactory(nullptr);
  TPreviewer nowhere;
  EXPECT_FALSE(nowhere.ShowFrame(&bitmap, 1, 0));
  SetPreviewWindowFactory(&windows);
  // A first ShowFrame that failed for want of a factory leaves the previewer refusing, even after
  // a factory is installed again.
  EXPECT_FALSE(nowhere.ShowFrame(&bitmap, 2, 0));
}

class media_PreviewerRun : public TConverterSuite {};

TEST_F(media_PreviewerRun, ClosingTheWindowStopsPreviewsButNotTheConversion) {
  MediaSpec spec;
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.width = 160;
  spec.height = 120;
  spec.duration = 2.0;
  const std::string clip = MakeMedia(spec);
  TTempFolder temp("quenza-previewer");
  TTestDispatcher dispatcher;
  // Pictures reach the fake windows through this dispatcher, which this thread pumps below. That
  // is why every draw is expected on this thread.
  TDispatcherInstall installDispatcher(&dispatcher);
  TFakeWindows windows;
  TFactoryInstall install(&windows);

  TFFmpegVCL conv;
  conv.SetPreview(true);
  std::atomic<int> finals{0};
  std::vector<TTerminateInfo> ends;
  std::mutex endsLock;
  // A negative TaskIndex marks the end of the whole run, while other calls report one task's end.
  // The lock guards ends against calls from other threads.
  conv.OnTerminate = [&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
    std::lock_guard g(endsLock);
    if (info.TaskIndex < 0) ++finals;
    else ends.push_back(info);
  };
  TInputOptions in;
  // re=1 reads the input at its own rate, spreading the conversion over about the clip's 2 s so
  // the window can be closed between pictures.
  in.ExtOptions = "re=1";
  TOutputOptions out;
  // Output options are separated by the <CRLF> marker.
  out.ExtOptions = "vcodec=mpeg4<CRLF>acodec=mp2";
  ASSERT_EQ(conv.AddTask(clip, &in), 0) << conv.LastError();
  ASSERT_TRUE(conv.SetOutputFile(0, temp.File("out.avi"), &out)) << conv.LastError();
  conv.StartTask(1);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // PumpUntil runs queued work on this thread until the predicate holds. The shared deadline keeps
  // a stalled conversion from hanging the test.
  dispatcher.PumpUntil([&] { return windows.DrawCount() >= 3 || std::chrono::steady_clock::now() > deadline; });
  ASSERT_GE(windows.DrawCount(), 3u);
  ASSERT_EQ(windows.Windows.size(), 1u);
  windows.Windows[0]->OnClosed();  // on the main thread, between two pictures
  const size_t drawn = windows.DrawCount();
  dispatcher.PumpUntil([&] { return finals > 0 || std::chrono::steady_clock::now() > deadline; });
  ASSERT_EQ(finals, 1);
  EXPECT_EQ(windows.DrawCount(), drawn) << "no picture after the window was closed";
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
  EXPECT_GT(std::filesystem::file_size(temp.File("out.avi")), 0u);
  // Bit 0 of the task's preview flags is cleared once its window has been closed.
  EXPECT_EQ(conv.Task(0)->PreviewFlags() & 1, 0) << "the task stopped previewing";
  // "HH:MM:SS.mmm"
  const auto isCaption = [](const std::string& c) {
    // Each '0' in the shape marks a digit position, and every other character must match exactly.
    // So 01:02:03.004 passes, but a 100-hour caption would not.
    const std::string shape = "00:00:00.000";
    if (c.size() != shape.size()) return false;
    for (size_t i = 0; i < c.size(); ++i)
      if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(c[i])) : c[i] != shape[i]) return false;
    return true;
  };
  for (const auto& d : windows.Draws) {
    EXPECT_EQ(d.Thread, std::this_thread::get_id()) << "drawn on the main thread";
    EXPECT_EQ(d.Width, 160);
    EXPECT_EQ(d.Height, 120);
    EXPECT_TRUE(isCaption(d.Caption)) << d.Caption;
  }
  EXPECT_EQ(windows.Removed, 0);
  // Clearing the tasks is what destroys the closed window, and it does so on this thread.
  conv.ClearTasks();
  EXPECT_EQ(windows.Removed, 1) << "removed with its task";
  EXPECT_EQ(windows.RemovedOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace quenza::test
