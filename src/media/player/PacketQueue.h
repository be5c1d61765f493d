#pragma once
// A packet queue of the player: packets of one stream between the read thread and a
// decoding thread, with flush markers (after a seek) and end-of-input markers.
// Thread-safe; waits end when the queue is aborted.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engine/AvPtr.h"

namespace quenza {

class TPacketQueue {
 public:
  enum TKind { pkPacket, pkFlush, pkEnd };
  // Bytes counted per entry on top of the payload.
  static constexpr int kEntryOverhead = 72;

  // Empties the queue and clears the abort flag.
  void Init();
  // Frees every queued packet.
  void Flush();
  // Takes over the packet's reference (pkt is left blank).
  void Put(AVPacket* pkt);
  // The shared flush marker: decoders flush when they take it.
  void PutFlush();
  // The empty packet that drains a decoder at the end of input.
  void PutEnd();
  // 1 with an entry (a packet is moved into pkt), 0 when not blocking and empty, -1
  // once aborted.
  int Get(AVPacket* pkt, TKind& kind, bool block);
  // Sets the abort flag and wakes every waiter.
  void Abort();
  bool Aborted() const;

  int Count() const;
  int64_t Size() const;

 private:
  struct TEntry {
    AVPacketPtr Packet;
    TKind Kind;
  };
  void Push(TEntry entry);

  mutable std::mutex fLock;
  std::condition_variable fCond;
  std::deque<TEntry> fEntries;
  int64_t fSize = 0;
  bool fAbort = false;
};

}  // namespace quenza
