#include "app/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <future>

namespace quenza {

TQtMainThreadDispatcher::TQtMainThreadDispatcher() = default;

void TQtMainThreadDispatcher::Synchronize(const std::function<void()>& fn) {
  if (QThread::currentThread() == thread()) {
    fn();
    return;
  }
  // Queued to the main thread; the caller waits on a promise of its own. The call itself
  // travels under our lock, so both hand-overs are visible to the thread checker and do
  // not depend on Qt internals.
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    std::lock_guard guard(fLock);
    fCalls.push_back({&fn, &done});
  }
  QMetaObject::invokeMethod(this, [this] { RunNext(); }, Qt::QueuedConnection);
  finished.get();
}

void TQtMainThreadDispatcher::RunNext() {
  TCall call{};
  {
    std::lock_guard guard(fLock);
    if (fCalls.empty()) return;
    call = fCalls.front();
    fCalls.pop_front();
  }
  try {
    (*call.Fn)();
    call.Done->set_value();
  } catch (...) {
    call.Done->set_exception(std::current_exception());
  }
}

bool TQtMainThreadDispatcher::IsMainThread() const { return QThread::currentThread() == thread(); }

void TQtMainThreadDispatcher::ProcessPending() {
  if (IsMainThread()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace quenza
