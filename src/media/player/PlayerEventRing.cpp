/*
 * A ring of kSlots entries guarded by fLock, where one slot always stays empty so that fRead ==
 * fWrite means empty. Add merges an entry into the newest pending one of the same kind, Take pops
 * the oldest, and fNotEmpty is set while anything is pending.
 */
#include "media/player/PlayerEventRing.h"

namespace quenza {

namespace {
int Prev(int i) { return (i + TPlayerEventRing::kSlots - 1) % TPlayerEventRing::kSlots; }
}  // namespace

void TPlayerEventRing::Add(const TRingEntry& entry) {
  std::lock_guard guard(fLock);
  if (fRead != fWrite && fSlots[Prev(fWrite)].Kind == entry.Kind) {
    fSlots[Prev(fWrite)] = entry;
  } else {
    fWrite = (fWrite + 1) % kSlots;
    // When the ring is full, advancing fWrite onto fRead would make it read as empty, so the
    // oldest entry is dropped instead and at most kSlots - 1 stay pending.
    if (fWrite == fRead) fRead = (fRead + 1) % kSlots;
    fSlots[Prev(fWrite)] = entry;
  }
  fNotEmpty.Set();
}

bool TPlayerEventRing::Take(TRingEntry& entry) {
  std::lock_guard guard(fLock);
  if (fRead == fWrite) return false;
  entry = fSlots[fRead];
  fRead = (fRead + 1) % kSlots;
  if (fRead == fWrite) fNotEmpty.Reset();
  return true;
}

void TPlayerEventRing::Reset() {
  std::lock_guard guard(fLock);
  fRead = fWrite = 0;
  fNotEmpty.Reset();
}

int TPlayerEventRing::Pending() const {
  std::lock_guard guard(fLock);
  return (fWrite - fRead + kSlots) % kSlots;
}

}  // namespace quenza
