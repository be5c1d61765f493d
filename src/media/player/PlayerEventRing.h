#pragma once
// The event ring between the player's threads and its event thread: 10 slots, a new
// entry of the same kind as the newest pending one replaces it, and when the ring is
// full the oldest entry is lost (at most nine are pending).

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "engine/SyncPrimitives.h"
#include "media/player/PlayerTypes.h"

namespace quenza {

enum TRingKind { rkPosition = 1, rkState = 2, rkQuit = 3 };

struct TRingEntry {
  TRingKind Kind = rkPosition;
  TPlayState State = psPlay;
  int64_t Position = 0;
};

class TPlayerEventRing {
 public:
  static constexpr int kSlots = 10;

  void Add(const TRingEntry& entry);
  // The oldest pending entry; false when there is none.
  bool Take(TRingEntry& entry);
  void Reset();
  int Pending() const;
  // Waits until an entry is pending; false on timeout.
  bool WaitNotEmpty(std::chrono::milliseconds timeout) { return fNotEmpty.WaitFor(timeout); }

 private:
  mutable std::mutex fLock;
  std::array<TRingEntry, kSlots> fSlots{};
  int fWrite = 0;
  int fRead = 0;
  TManualEvent fNotEmpty{false};
};

}  // namespace quenza
