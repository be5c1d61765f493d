// The player widget on the offscreen platform with real playback: pictures arrive and
// are placed by their aspect, a resize re-lays them, a paused picture stays, the widget
// is black when idle.

#include "ui/widgets/PlayerView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include <cstring>
#include <functional>

extern "C" {
#include <libavutil/frame.h>
}

#include "app/QtDispatcher.h"
#include "media/FFmpegLoader.h"
#include "media/player/FFPlay.h"
#include "support/TestMedia.h"
#include "ui/UiTestSupport.h"

namespace quenza {
namespace {

using test::PumpUntil;

// A colour counts as black when each channel is below 20, so dark pixels with small non-zero
// channels still pass as black.
bool IsBlack(QRgb c) { return qRed(c) < 20 && qGreen(c) < 20 && qBlue(c) < 20; }

class PlayerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before its body runs, and the message carries the loader's
    // LastError.
    ASSERT_TRUE(FFLoader().LoadLibraries(PlayerLibraries)) << FFLoader().LastError();
    // TearDown clears the dispatcher before fDispatcher is destroyed.
    SetMainThreadDispatcher(&fDispatcher);
  }
  void TearDown() override { SetMainThreadDispatcher(nullptr); }
  // A view filling a window of the given size, shown.
  static TPlayerView* ShowView(QWidget& window, QSize size) {
    // The zero margins make the view exactly the window's size, which the size checks and pixel
    // coordinates below rely on.
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TPlayerView(&window);
    layout->addWidget(view);
    window.resize(size);
    window.show();
    return view;
  }
  // Members are destroyed in reverse order, so fScope outlives fDispatcher.
  TMediaProcessScope fScope;
  TQtMainThreadDispatcher fDispatcher;
};

TEST_F(PlayerViewTest, ShowsPicturesPlacedByAspectAndFollowsResizes) {
  test::MediaSpec spec;
  spec.container = "mp4";
  spec.videoCodec = "libx264";
  spec.audioCodec = "aac";
  spec.duration = 3.0;
  const std::string file = test::MakeMedia(spec);

  QWidget window;
  TPlayerView* view = ShowView(window, QSize(480, 270));
  // Resize and show are handled through the event loop, so the test pumps until the view has its
  // size before sampling its centre.
  ASSERT_TRUE(PumpUntil([&] { return view->size() == QSize(480, 270); }));
  EXPECT_TRUE(IsBlack(view->Snapshot().pixel(240, 135))) << "black when idle";
  EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);

  TFFPlayer player;
  TPlayState last = psStop;
  player.OnState = [&](TCustomPlayer*, TPlayState s) { last = s; };
  ASSERT_TRUE(player.Open(file, view)) << player.LastError();
  // 320x240 in 480x270: 360x270 at x = 60.
  ASSERT_TRUE(PumpUntil([&] {
    const QImage shot = view->Snapshot();
    // Pixel x 70 lies inside the picture (60..419), and x 50 and x 430 lie in the left and right
    // bars.
    return !IsBlack(shot.pixel(70, 5)) && IsBlack(shot.pixel(50, 135)) && IsBlack(shot.pixel(430, 135));
  })) << "a pillarboxed picture arrives";
  EXPECT_EQ(player.ScreenWidth(), 480);

  window.resize(300, 400);
  // 320x240 in 300x400: 300x224 at y = 88.
  ASSERT_TRUE(PumpUntil([&] {
    const QImage shot = view->Snapshot();
    // Row 80 lies above the picture, which starts at 88; row 95 is inside it, and row 315 is below
    // its end at 312.
    return shot.size() == QSize(300, 400) && IsBlack(shot.pixel(150, 80)) && !IsBlack(shot.pixel(5, 95)) &&
           IsBlack(shot.pixel(150, 315));
  })) << "the picture follows the new size";

  player.Pause();
  // The test waits for the reported pause so that the resize happens while paused.
  ASSERT_TRUE(PumpUntil([&] { return last == psPause; }));
  window.resize(400, 300);
  ASSERT_TRUE(PumpUntil([&] {
    const QImage shot = view->Snapshot();
    // At 400x300 a 320x240 picture fills the whole view (300 * 4 / 3 = 400), so even the corner
    // (5, 5) must show picture.
    return shot.size() == QSize(400, 300) && !IsBlack(shot.pixel(5, 5));
  })) << "a paused picture is drawn again at the new size";
  test::Shoot(window, "player-view-paused");

  player.Close(true);
  // This is checked without pumping, so psStop must be reported before Close returns.
  EXPECT_EQ(last, psStop);
  ASSERT_TRUE(PumpUntil([&] { return IsBlack(view->Snapshot().pixel(5, 5)); })) << "black after close";
}


// A width that is not a multiple of 8 is drawn to its last column.
TEST_F(PlayerViewTest, DrawsEveryColumnOfAnOddWidth) {
  QWidget window;
  // 854 = 8 * 106 + 6, so the last six columns fall outside any full group of eight.
  TPlayerView* view = ShowView(window, QSize(854, 480));
  ASSERT_TRUE(PumpUntil([&] { return view->size() == QSize(854, 480); }));

  AVFramePtr picture(av_frame_alloc());
  ASSERT_TRUE(picture);
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = 854;
  picture->height = 480;
  // Rows may be padded, so each row is filled through linesize rather than with one memset.
  ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
  for (int y = 0; y < 480; ++y) std::memset(picture->data[0] + y * picture->linesize[0], 200, 854);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 240; ++y) std::memset(picture->data[p] + y * picture->linesize[p], 128, 427);
  view->Present(picture.get(), {0, 0, 854, 480});
  ASSERT_TRUE(PumpUntil([&] { return !IsBlack(view->Snapshot().pixel(400, 240)); }));
  const QImage shot = view->Snapshot();
  // Column 847 ends the last full group of eight, 848 starts the six-column tail and 853 is the
  // last column.
  for (int x : {847, 848, 853}) EXPECT_FALSE(IsBlack(shot.pixel(x, 240))) << "column " << x;
}

}  // namespace
}  // namespace quenza
