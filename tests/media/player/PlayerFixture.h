/*
 * Sets up the player tests: PlayerTestBase loads the player's libraries before each test and keeps
 * a TMediaProcessScope alive for the fixture's lifetime. Prepare installs a TPlayerRecorder's
 * handlers on a player, so events delivered before it is called are not recorded. The recorder
 * stores every event under one mutex and wakes its waiters through one condition variable.
 * SmallMp4 and SmallMp3 build the specs the tests pass to MakeMedia.
 */
#pragma once
// Shared set-up of the player tests: the media process scope with the player's
// libraries, and a recorder of the player's events.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "media/FFmpegLoader.h"
#include "media/player/FFPlay.h"
#include "media/player/HeadlessDisplay.h"
#include "support/TestMedia.h"

namespace quenza::test {

// Records OnState and OnPosition from whatever thread delivers them.
class TPlayerRecorder {
 public:
  void Attach(TCustomPlayer& player) {
    // Replaces any earlier OnFileOpen handler, leaves the two int& outputs untouched and notifies
    // no waiter, so nothing can wait on it.
    player.OnFileOpen = [this](TCustomPlayer*, int64_t duration, int w, int h, int&, int&) {
      std::lock_guard guard(fLock);
      fDuration = duration;
      fWidth = w;
      fHeight = h;
    };
    player.OnState = [this](TCustomPlayer*, TPlayState s) {
      std::lock_guard guard(fLock);
      fStates.push_back(s);
      // Notifying on every event lets WaitState and WaitPosition re-check their predicates against
      // the whole history.
      fChanged.notify_all();
    };
    player.OnPosition = [this](TCustomPlayer*, int64_t pts) {
      std::lock_guard guard(fLock);
      fPositions.push_back(pts);
      fChanged.notify_all();
    };
  }
  std::vector<TPlayState> States() const {
    std::lock_guard guard(fLock);
    return fStates;
  }
  std::vector<int64_t> Positions() const {
    std::lock_guard guard(fLock);
    return fPositions;
  }
  int Count(TPlayState s) const {
    std::lock_guard guard(fLock);
    int n = 0;
    for (TPlayState x : fStates) n += x == s;
    return n;
  }
  // Returns true if the state appears anywhere in the history, including before this call, so call
  // Clear first to wait for a fresh occurrence.
  bool WaitState(TPlayState s, std::chrono::milliseconds timeout) {
    std::unique_lock guard(fLock);
    return fChanged.wait_for(guard, timeout, [&] {
      for (TPlayState x : fStates)
        if (x == s) return true;
      return false;
    });
  }
  // pred runs on the waiting thread while fLock is held, so it must not call back into this
  // recorder, because the mutex is not recursive.
  bool WaitPosition(const std::function<bool(int64_t)>& pred, std::chrono::milliseconds timeout) {
    std::unique_lock guard(fLock);
    return fChanged.wait_for(guard, timeout, [&] {
      for (int64_t p : fPositions)
        if (pred(p)) return true;
      return false;
    });
  }
  // What OnFileOpen said.
  int64_t OpenedDuration() const {
    std::lock_guard guard(fLock);
    return fDuration;
  }
  int OpenedWidth() const {
    std::lock_guard guard(fLock);
    return fWidth;
  }
  int OpenedHeight() const {
    std::lock_guard guard(fLock);
    return fHeight;
  }
  // Only the event histories are reset; the values recorded by OnFileOpen stay as they were.
  void Clear() {
    std::lock_guard guard(fLock);
    fStates.clear();
    fPositions.clear();
  }

 private:
  // Mutable so the const readers can lock it.
  mutable std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<TPlayState> fStates;
  std::vector<int64_t> fPositions;
  int64_t fDuration = 0;
  int fWidth = 0, fHeight = 0;
};

class PlayerTestBase : public ::testing::Test {
 protected:
  // The ASSERT ends the test at once if the libraries fail to load and reports the loader's error.
  void SetUp() override { ASSERT_TRUE(FFLoader().LoadLibraries(PlayerLibraries)) << FFLoader().LastError(); }
  // A player whose events run on the event thread, recorded.
  static void Prepare(TCustomPlayer& player, TPlayerRecorder& rec) {
    // Events then arrive on a thread other than the test's, which is why every recorder access
    // takes the lock.
    player.SetTriggerEventInMainThread(false);
    rec.Attach(player);
  }
  TMediaProcessScope fScope;
};

inline MediaSpec SmallMp4(double duration = 2.0) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.duration = duration;
  return s;
}

inline MediaSpec SmallMp3(double duration) {
  MediaSpec s;
  s.container = "mp3";
  s.audioCodec = "libmp3lame";
  s.duration = duration;
  return s;
}

}  // namespace quenza::test
