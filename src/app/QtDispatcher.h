#pragma once
// Main-thread delivery through the Qt event loop: a worker thread's job is queued to
// the main thread and the worker waits until it has run.

#include <QObject>
#include <deque>
#include <future>
#include <mutex>

#include "media/Dispatcher.h"

namespace quenza {

class TQtMainThreadDispatcher : public QObject, public TMainThreadDispatcher {
 public:
  // Must be created on the main (GUI) thread.
  TQtMainThreadDispatcher();
  void Synchronize(const std::function<void()>& fn) override;
  bool IsMainThread() const override;
  void ProcessPending() override;

 private:
  struct TCall {
    const std::function<void()>* Fn;
    std::promise<void>* Done;
  };
  void RunNext();

  // Calls waiting for the main thread, handed over under the lock (Qt's queue carries
  // only the wake-up).
  std::mutex fLock;
  std::deque<TCall> fCalls;
};

}  // namespace quenza
