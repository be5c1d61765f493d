// The player under many operations in a row: open/close cycles, random seeks while
// playing and paused, steps. No deadlock, exactly one psStop per playback.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "PlayerFixture.h"

#ifndef QUENZA_STRESS_DIVISOR
// The default of 1 runs the full counts. Defining a larger value when building shrinks every loop
// through Scaled.
#define QUENZA_STRESS_DIVISOR 1
#endif

namespace quenza {
namespace {

using namespace std::chrono_literals;
using test::MakeMedia;
using test::MediaSpec;
using test::TPlayerRecorder;

// Uses integer division: a divisor of 4 turns 200 cycles into 50, and a divisor larger than the
// count gives 0 iterations.
constexpr int Scaled(int count) { return count / QUENZA_STRESS_DIVISOR; }

class PlayerStress : public test::PlayerTestBase {};

TEST_F(PlayerStress, OpenCloseCycles) {
  const std::string file = MakeMedia(test::SmallMp4(1.0));
  const std::string audio = MakeMedia(test::SmallMp3(1.0));
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  THeadlessDisplay display(TDisplaySize{320, 240});
  // The fixed seed makes the sequence of paused opens, sleeps and close modes the same on every
  // run.
  std::mt19937 random(7);
  const int cycles = Scaled(200);
  for (int i = 0; i < cycles; ++i) {
    const bool paused = random() % 3 == 0;
    // Every fifth cycle (i % 5 == 4) opens the audio-only mp3 instead of the mp4.
    ASSERT_TRUE(player.Open(i % 5 == 4 ? audio : file, &display, paused)) << i << ": " << player.LastError();
    if (random() % 2) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
    player.Close(random() % 4 != 0);  // some without waiting: the next Open waits
  }
  player.Close(true);
  // Expects exactly one psStop per Open, counted only after the final waiting Close.
  EXPECT_EQ(rec.Count(psStop), cycles);
}

TEST_F(PlayerStress, RandomSeeksWhilePlayingAndPaused) {
  MediaSpec spec = test::SmallMp4(10.0);
  spec.gopSize = 25;
  const std::string file = MakeMedia(spec);
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  THeadlessDisplay display(TDisplaySize{320, 240});
  ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
  std::mt19937 random(11);
  const int seeks = Scaled(500);
  int done = 0;
  for (int i = 0; i < seeks; ++i) {
    // The player pauses at i % 50 == 25 and resumes at i % 50 == 0, so the seeks alternate between
    // stretches of 25 while playing and 25 while paused.
    if (i % 50 == 25) player.Pause();
    if (i % 50 == 0) player.Resume();
    // The target is a multiple of 1000 below 10,000,000.
    const int64_t target = static_cast<int64_t>(random() % 10000) * 1000;
    const TSeekFlags flags = random() % 2 ? TSeekFlags{sfAny} : TSeekFlags{0};
    const bool wait = random() % 4 != 0;
    const bool ok = player.Seek(flags, wait, target);
    if (!wait) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
    done += ok;
  }
  // Only more than half of the seeks need to report success.
  EXPECT_GT(done, seeks / 2);
  // Still playing after all that: it reaches the end.
  player.Resume();
  // Seeks close to the end so that psEnd can arrive well within the 30 s wait.
  ASSERT_TRUE(player.Seek(0, true, 9000000));
  EXPECT_TRUE(rec.WaitState(psEnd, 30s));
  player.Close(true);
  EXPECT_EQ(rec.Count(psStop), 1);
}

TEST_F(PlayerStress, HundredSteps) {
  MediaSpec spec = test::SmallMp4(6.0);
  // With the audio codec cleared, the file has video only.
  spec.audioCodec.clear();
  const std::string file = MakeMedia(spec);
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  THeadlessDisplay display(TDisplaySize{320, 240});
  ASSERT_TRUE(player.Open(file, &display, true)) << player.LastError();
  // The file was opened paused, so stepping starts only after psPause has been seen.
  ASSERT_TRUE(rec.WaitState(psPause, 10s));
  const int steps = Scaled(100);
  for (int i = 0; i < steps; ++i) {
    player.Step();
    // Polls up to 500 times at 2 ms, about one second, for the step to return the player to
    // paused.
    for (int w = 0; w < 500 && !player.IsPaused(); ++w) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(player.IsPaused()) << i;
  }
  // Each step decoded one more picture: the position moved by one frame per step.
  const auto settled = [&] {
    int64_t last = -1;
    // Reads the position every 100 ms, at most 50 times, and stops once two reads in a row agree.
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      if (player.LastPosition() == last) break;
      last = player.LastPosition();
    }
    return last;
  }();
  // Taking 40000 as one frame, 100 steps give 4,040,000, with one frame of tolerance either way.
  EXPECT_NEAR(settled, (steps + 1) * 40000, 40000);
  player.Close(true);
  EXPECT_EQ(rec.Count(psStop), 1);
}

}  // namespace
}  // namespace quenza
