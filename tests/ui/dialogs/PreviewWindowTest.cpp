// The previewer's Qt window during a real conversion: made on the first picture, sized
// to it, titled with its time, closed by the user while the conversion goes on, and
// removed with its task.

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <thread>

#include "media/FFmpegVCL.h"
#include "ui/ConversionFixture.h"
#include "ui/dialogs/PreviewWindow.h"
#include "ui/UiTestSupport.h"

namespace quenza::test {
namespace {

// Returns the first top-level widget that is a TfrmPreviewWindow, or nullptr when there is none.
TfrmPreviewWindow* FindPreviewWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<TfrmPreviewWindow*>(w)) return p;
  return nullptr;
}

class PreviewWindow : public ConversionFixture {};

TEST_F(PreviewWindow, ClosedDuringAConversion) {
  TPreviewWindowsInstall install;
  QObject receiver;  // queued terminate work dies with the test
  bool finalSeen = false;
  std::vector<TTerminateInfo> ends;
  TFFmpegVCL conv;
  conv.SetPreview(true);
  // Terminate events are handed to the GUI thread through receiver, with info copied into the
  // queued call. A negative TaskIndex marks the end of the whole run; any other index marks the
  // end of one task.
  conv.OnTerminate = [&](TCustomFFmpegVCL*, const TTerminateInfo& info) {
    QMetaObject::invokeMethod(
        &receiver, [&, info] { info.TaskIndex < 0 ? void(finalSeen = true) : ends.push_back(info); }, Qt::QueuedConnection);
  };
  TInputOptions in = RealTimeInput();
  TOutputOptions out = Mpeg4Output();
  ASSERT_EQ(conv.AddTask(Clip(2.0), &in), 0) << conv.LastError();
  ASSERT_TRUE(conv.SetOutputFile(0, File("out.avi"), &out)) << conv.LastError();
  EXPECT_EQ(FindPreviewWindow(), nullptr);
  conv.StartTask(1);

  TfrmPreviewWindow* window = nullptr;
  // Waits until the window exists, is shown and has drawn at least two pictures, so the checks
  // below see a window in use.
  ASSERT_TRUE(PumpUntil([&] {
    window = FindPreviewWindow();
    return window && window->isVisible() && window->PicturesShown() >= 2;
  }));
  EXPECT_EQ(window->size(), QSize(320, 240)) << "the picture area is the picture's size";
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(window->windowTitle()).hasMatch())
      << window->windowTitle().toStdString();
  // Pressing and releasing on the picture must not disturb its drawing: the screenshot pixel still
  // matches the window's picture.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));  // a drag by the picture
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  const QImage shot = Shoot(*window, "preview-window");
  EXPECT_EQ(shot.pixelColor(160, 200), window->Picture().pixelColor(160, 200));

  window->close();  // the close box
  EXPECT_FALSE(window->isVisible());
  // The picture count taken right after closing must not grow while the conversion runs to its
  // end.
  const int shown = window->PicturesShown();
  ASSERT_TRUE(PumpUntil([&] { return finalSeen; }));
  EXPECT_EQ(window->PicturesShown(), shown) << "no pictures after closing";
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].Finished) << ends[0].ExceptionMsg;
  EXPECT_GT(std::filesystem::file_size(File("out.avi")), 0u);
  // Closing only hides the window; it stays a top-level widget until ClearTasks frees the task.
  EXPECT_EQ(FindPreviewWindow(), window) << "kept until its task is freed";
  conv.ClearTasks();
  EXPECT_EQ(FindPreviewWindow(), nullptr);
}

TEST_F(PreviewWindow, NoWindowOffTheGuiThread) {
  TQtPreviewWindowFactory factory;
  std::unique_ptr<TPreviewWindow> made;
  // Asked from a thread other than the GUI thread, the factory makes nothing; from the test's own
  // thread, it makes a window.
  std::thread other([&] { made = factory.CreatePreviewWindow([] {}); });
  other.join();
  EXPECT_EQ(made, nullptr);
  EXPECT_NE(factory.CreatePreviewWindow([] {}), nullptr);
}

}  // namespace
}  // namespace quenza::test
