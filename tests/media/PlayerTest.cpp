// The player on generated media with the headless display and the dummy sound driver.

#include "media/FFPlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PlayerFixture.h"

namespace quenza {
namespace {

using namespace std::chrono_literals;
using test::MakeMedia;
using test::MediaSpec;
using test::TPlayerRecorder;

class PlayerTest : public test::PlayerTestBase {};

TEST_F(PlayerTest, PlaysToTheEndAndStopsOnce) {
  const std::string file = MakeMedia(test::SmallMp4());
  THeadlessDisplay display(TDisplaySize{640, 480});
  TFFPlayer player;
  // Event delivery stays off the main thread, so the recorder can collect states while this thread
  // blocks in WaitState.
  player.SetTriggerEventInMainThread(false);
  TPlayerRecorder rec;
  rec.Attach(player);
  ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
  ASSERT_TRUE(rec.WaitState(psEnd, 20s));
  player.Close(true);
  // Reaching the end and then calling Close must still report the stop state only once.
  EXPECT_EQ(rec.Count(psStop), 1);
  EXPECT_EQ(rec.States().front(), psPlay);
  const TPlayStatistics stats = player.Statistics();
  // Each frame is counted as either shown or dropped. 50 frames ending at 2000000 µs fits 2 s at
  // 25 fps.
  EXPECT_EQ(stats.Shown + stats.Dropped, 50);
  ASSERT_FALSE(rec.Positions().empty());
  EXPECT_EQ(rec.Positions().back(), 2000000) << player.LastPosition();
}

}  // namespace
}  // namespace quenza
