/*
 * Implements the thread-safe packet queue. One mutex guards the deque, the byte count and the
 * abort flag. The condition variable wakes one blocked Get per Push and every waiter on Abort.
 */
#include "media/player/PacketQueue.h"

namespace quenza {

void TPacketQueue::Init() {
  std::lock_guard guard(fLock);
  fEntries.clear();
  fSize = 0;
  fAbort = false;
}

void TPacketQueue::Flush() {
  std::lock_guard guard(fLock);
  // Unlike Init, this keeps the abort flag as it is.
  fEntries.clear();
  fSize = 0;
}

void TPacketQueue::Push(TEntry entry) {
  {
    std::lock_guard guard(fLock);
    // Markers count too: a 1000-byte packet adds 1072 and a flush marker adds 72. Get subtracts
    // the same amount.
    fSize += (entry.Packet ? entry.Packet->size : 0) + kEntryOverhead;
    fEntries.push_back(std::move(entry));
  }
  fCond.notify_one();
}

void TPacketQueue::Put(AVPacket* pkt) {
  AVPacketPtr own(av_packet_alloc());
  if (!own) {
    av_packet_unref(pkt);
    return;
  }
  // On allocation failure the packet is unreferenced and lost, so the caller's pkt ends blank
  // either way.
  av_packet_move_ref(own.get(), pkt);
  Push({std::move(own), pkPacket});
}

void TPacketQueue::PutFlush() { Push({nullptr, pkFlush}); }

void TPacketQueue::PutEnd() { Push({nullptr, pkEnd}); }

int TPacketQueue::Get(AVPacket* pkt, TKind& kind, bool block) {
  std::unique_lock guard(fLock);
  for (;;) {
    // Abort wins over queued entries: once it is set, Get returns -1 even with packets left, until
    // Init clears it.
    if (fAbort) return -1;
    if (!fEntries.empty()) {
      TEntry e = std::move(fEntries.front());
      fEntries.pop_front();
      fSize -= (e.Packet ? e.Packet->size : 0) + kEntryOverhead;
      kind = e.Kind;
      // Markers carry no packet, so pkt is left untouched for them and callers must go by kind.
      if (e.Packet) av_packet_move_ref(pkt, e.Packet.get());
      return 1;
    }
    if (!block) return 0;
    fCond.wait(guard);
  }
}

void TPacketQueue::Abort() {
  {
    std::lock_guard guard(fLock);
    fAbort = true;
  }
  fCond.notify_all();
}

bool TPacketQueue::Aborted() const {
  std::lock_guard guard(fLock);
  return fAbort;
}

int TPacketQueue::Count() const {
  std::lock_guard guard(fLock);
  return static_cast<int>(fEntries.size());
}

int64_t TPacketQueue::Size() const {
  std::lock_guard guard(fLock);
  return fSize;
}

}  // namespace quenza
