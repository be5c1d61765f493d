/*
 * Hands the latest audio clock sample from the sound callback to any number of readers through a
 * sequence counter: the writer makes the counter odd, stores the four values, then makes it even,
 * and readers retry until one pass sees the same even count before and after their loads.
 */
#include "media/player/AudioClockState.h"

#include <thread>

namespace quenza {

void TAudioClockState::Publish(const TAudioClockSample& sample) {
  const unsigned seq = fSeq.load(std::memory_order_relaxed);
  fSeq.store(seq + 1, std::memory_order_relaxed);
  // The release fence keeps the value stores from becoming visible before the odd counter.
  std::atomic_thread_fence(std::memory_order_release);
  fPublished.store(sample.Published, std::memory_order_relaxed);
  fCallbackTime.store(sample.CallbackTime, std::memory_order_relaxed);
  fStarved.store(sample.Starved, std::memory_order_relaxed);
  fBuffered.store(sample.Buffered, std::memory_order_relaxed);
  fSeq.store(seq + 2, std::memory_order_release);
}

TAudioClockSample TAudioClockState::Read() const {
  TAudioClockSample sample;
  for (;;) {
    const unsigned before = fSeq.load(std::memory_order_acquire);
    sample.Published = fPublished.load(std::memory_order_relaxed);
    sample.CallbackTime = fCallbackTime.load(std::memory_order_relaxed);
    sample.Starved = fStarved.load(std::memory_order_relaxed);
    sample.Buffered = fBuffered.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A start of 6 and an end of 6 accepts the sample; a start of 7, or an end of 8, means a write
    // overlapped and the loop retries.
    if ((before & 1u) == 0 && fSeq.load(std::memory_order_relaxed) == before) return sample;
    std::this_thread::yield();  // the callback is writing
  }
}

}  // namespace quenza
