/*
 * Runs an ordered list of conversion tasks, each a TFFmpeg engine, and forwards their events to
 * the component's handlers. Tasks are built by AddTask and SetOutputFile while the list is idle;
 * StartTask starts the first task (or threadCount of them), and each task's terminate callback,
 * DoTerminate, counts it and in threaded mode starts the next one through StartNextTask, so the
 * run moves on from the workers' threads. terminateLock_ guards the run counters and tasksLock_
 * the list itself. Terminate events go to the handler directly when unthreaded and through one
 * delivery thread when threaded, with a final event of task index -1 after the last task; EndTasks
 * and ClearTasks drain or stop all of this before the tasks are freed.
 */
#include "media/FFmpegVCL.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

extern "C" {
#include <libavutil/cpu.h>
}

#include "engine/EngineHost.h"
#include "engine/FFmpegException.h"
#include "engine/OptionParse.h"
#include "media/Dispatcher.h"
#include "media/FFmpegLoader.h"

namespace quenza {

TFFmpeg::~TFFmpeg() { AbortConvert(true); }

TCustomFFmpegVCL::TCustomFFmpegVCL() = default;

TCustomFFmpegVCL::~TCustomFFmpegVCL() { EndTasks(); }

TFFmpegVCL::~TFFmpegVCL() { EndTasks(); }

void TCustomFFmpegVCL::EndTasks() {
  // No task starts any more; the running ones stop and their workers end before what
  // they use goes away.
  {
    std::lock_guard<std::recursive_mutex> g(terminateLock_);
    // Zeroing remaining_ first means no terminate callback starts another task while the running
    // ones are being aborted.
    remaining_ = 0;
  }
  std::vector<TFFmpeg*> running;
  {
    std::lock_guard<std::mutex> g(tasksLock_);
    // Pointers are collected under tasksLock_ and aborted after it is released, because an ending
    // worker's DoTerminate calls IndexOf and TaskCount, which take tasksLock_.
    for (auto& t : tasks_)
      if (t->Running()) running.push_back(t.get());
  }
  for (TFFmpeg* t : running) t->AbortConvert(true);
  // Handlers in progress end first.
  { std::lock_guard<std::mutex> g(hookLock_); }
  { std::lock_guard<std::mutex> g(previewLock_); }
  { std::lock_guard<std::mutex> g(progressLock_); }
  { std::lock_guard<std::recursive_mutex> g(terminateLock_); }
  std::vector<std::unique_ptr<TFFmpeg>> tasks;
  {
    std::lock_guard<std::mutex> g(tasksLock_);
    // Swapping the list out and destroying it outside the lock keeps the engine destructors, which
    // wait for their workers, from running with tasksLock_ held.
    tasks.swap(tasks_);
  }
  tasks.clear();  // each engine stops its worker and waits for it
  // The delivery thread goes last, after every terminate event has been queued.
  StopDeliveryThread();
}

void TCustomFFmpegVCL::CheckWorking(const char* operation) const {
  // working_ stays true until ClearTasks, so editing the list or starting it again is refused even
  // after a run has ended.
  if (working_) throw std::runtime_error(StrFormat("Cannot %s while working.", operation));
}

bool TCustomFFmpegVCL::LoadLibraries(const std::string& libraryPath) {
  FFLoader().SetLibraryPath(libraryPath);
  // On failure the loader's error text is kept in lastError_.
  if (FFLoader().LoadLibraries(ConverterLibraries)) return true;
  lastError_ = FFLoader().LastError();
  return false;
}

int TCustomFFmpegVCL::TaskCount() const {
  std::lock_guard<std::mutex> g(tasksLock_);
  return static_cast<int>(tasks_.size());
}

TFFmpeg* TCustomFFmpegVCL::Task(int taskIndex) {
  std::lock_guard<std::mutex> g(tasksLock_);
  // An index outside the list gives null rather than throwing.
  return taskIndex >= 0 && taskIndex < static_cast<int>(tasks_.size()) ? tasks_[taskIndex].get() : nullptr;
}

TAVProbe* TCustomFFmpegVCL::TaskProbe(int taskIndex, int fileIndex) {
  TFFmpeg* task = Task(taskIndex);
  // Also null when that input slot has no probe.
  if (!task || fileIndex < 0 || fileIndex >= kMaxInputFiles) return nullptr;
  return task->Probes[fileIndex].get();
}

int TCustomFFmpegVCL::IndexOf(const TCustomFFmpeg* task) const {
  std::lock_guard<std::mutex> g(tasksLock_);
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i].get() == task) return static_cast<int>(i);
  return -1;
}

void TCustomFFmpegVCL::SetPreview(bool value) {
  // The flag is stored before it is pushed to existing tasks; tasks added later read it in
  // AddTask.
  preview_ = value;
  std::lock_guard<std::mutex> g(tasksLock_);
  for (auto& t : tasks_) t->SetPreviewFlags(PreviewFlags());
}

void TCustomFFmpegVCL::SetPreviewBitmap(bool value) {
  previewBitmap_ = value;
  std::lock_guard<std::mutex> g(tasksLock_);
  for (auto& t : tasks_) t->SetPreviewFlags(PreviewFlags());
}

int TCustomFFmpegVCL::AddTask(const std::string& fileName, const TInputOptions* inputOptions) {
  CheckWorking("AddTask");
  try {
    // Any exception during setup becomes -1 with its message in lastError_, and the unfinished
    // task, not yet in the list, is freed.
    auto task = std::make_unique<TFFmpeg>();
    task->Reset();
    task->SetVerbosity(1);
    task->SetPreviewFlags(PreviewFlags());
    // The bitmap, progress, hook and terminate lambdas capture the component; the window lambda
    // captures the task and makes its previewer on the first frame.
    task->OnPreviewBitmap = [this](TCustomFFmpeg* s, TBitmap* b, int64_t pts, int index) {
      DoPreviewBitmap(s, b, pts, index);
    };
    task->OnPreviewWindow = [t = task.get()](TCustomFFmpeg*, TBitmap* b, int index, int64_t pts) {
      if (!t->Previewer) t->Previewer = std::make_unique<TPreviewer>();
      return t->Previewer->ShowFrame(b, index, pts);
    };
    // The input count before adding is the slot the file is about to take, so a new engine uses
    // slot 0 for options and probe.
    const int index = task->InputFileCount();
    if (inputOptions) {
      task->InputOptions[index] = *inputOptions;
      ApplyInputOptions(*task, task->InputOptions[index], fileName);
    }
    if (!task->AddInputFile(fileName)) {
      lastError_ = task->LastErrorText();
      return -1;
    }
    task->Probes[index] = std::make_unique<TAVProbe>();
    task->Probes[index]->AttachContext(task->InputContext(index));
    task->OnProgress = [this](TCustomFFmpeg* s, int file, int64_t total, int64_t cur, int64_t size, float br,
                              float q, int fps, int frame) { DoProgress(s, file, total, cur, size, br, q, fps, frame); };
    task->OnTerminate = [this](TCustomFFmpeg* s) { DoTerminate(s); };
    // The task is appended only after every step succeeded, so its index is the new size minus
    // one.
    std::lock_guard<std::mutex> g(tasksLock_);
    tasks_.push_back(std::move(task));
    return static_cast<int>(tasks_.size()) - 1;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return -1;
  }
}

bool TCustomFFmpegVCL::SetOutputFile(int taskIndex, const std::string& fileName, const TOutputOptions* outputOptions) {
  CheckWorking("SetOutputFile");
  TFFmpeg* task = Task(taskIndex);
  if (!task) {
    lastError_ = StrFormat("Task index %d out of range", taskIndex);
    return false;
  }
  try {
    // The output slot is the number of outputs already added; at kMaxOutputFiles no more fit.
    const int index = task->OutputFileCount();
    if (index >= kMaxOutputFiles) {
      lastError_ = StrFormat("max output files %d reached", kMaxOutputFiles);
      return false;
    }
    if (!outputOptions) {
      task->OutputOptions[index] = TOutputOptions{};
      if (task->AddOutputFile(fileName, false) < 0) {
        lastError_ = task->LastErrorText();
        return false;
      }
      return true;
    }
    task->OutputOptions[index] = *outputOptions;
    TOutputOptions& opts = task->OutputOptions[index];
    TPendingOptions pending;
    // Order matters: the first pass sets options before AddOutputFile, and the second, given the
    // same pending object, adds the queued streams to the output just added.
    ApplyOutputOptionsBefore(*task, opts, fileName, pending);
    if (opts.CustomHook)
      task->OnCustomHook = [this](TCustomFFmpeg* s, TBitmap* b, bool* stop, bool* update, int64_t pts, int i) {
        DoCustomHook(s, b, stop, update, pts, i);
      };
    if (task->AddOutputFile(fileName, opts.Join) < 0) {
      lastError_ = task->LastErrorText();
      // On failure the slot is reset, so the next call starts from a default record.
      task->OutputOptions[index] = TOutputOptions{};
      return false;
    }
    ApplyOutputOptionsAfter(*task, opts, pending);
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

void TCustomFFmpegVCL::RemoveTask(int taskIndex) {
  CheckWorking("RemoveTask");
  // The removed engine is destroyed after the lock is released, so its destructor, which waits for
  // its worker, runs outside tasksLock_.
  std::unique_ptr<TFFmpeg> removed;
  {
    std::lock_guard<std::mutex> g(tasksLock_);
    if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size())) return;
    removed = std::move(tasks_[taskIndex]);
    tasks_.erase(tasks_.begin() + taskIndex);
  }
}

void TCustomFFmpegVCL::ClearTasks() {
  // While working, clearing is allowed only once DeliverFinal has set allDone_; queued terminate
  // events are delivered before the tasks go.
  if (working_ && !allDone_) throw std::runtime_error("Cannot ClearTasks while working.");
  DrainDeliveries();
  std::vector<std::unique_ptr<TFFmpeg>> tasks;
  {
    std::lock_guard<std::mutex> g(tasksLock_);
    tasks.swap(tasks_);
  }
  tasks.clear();
  lastError_.clear();
  // The run state is reset under terminateLock_, the lock DoTerminate and StartNextTask read it
  // under.
  std::lock_guard<std::recursive_mutex> g(terminateLock_);
  finished_ = 0;
  remaining_ = 0;
  nextTask_ = -1;
  working_ = false;
  allDone_ = false;
  threaded_ = false;
}

void TCustomFFmpegVCL::StartTask(int threadCount) {
  CheckWorking("StartTask");
  {
    std::lock_guard<std::recursive_mutex> g(terminateLock_);
    finished_ = 0;
    nextTask_ = 0;
    remaining_ = TaskCount();
    allDone_ = false;
    threaded_ = threadCount > 0;
    working_ = true;
    // Tasks running side by side share the cores; one at a time, the libraries choose.
    const int atOnce = std::min(threadCount, remaining_);
    autoCodecThreads_ = atOnce > 1 ? std::max(1, av_cpu_count() / atOnce) : 0;
    if (remaining_ == 0) {
      // Nothing to run: the run ends at once.
      DeliverFinal();
      return;
    }
  }
  // Unthreaded, each StartNextTask runs a whole task and the loop goes on until remaining_ reaches
  // 0; threaded, the loop starts threadCount tasks (fewer for a shorter list) and the terminate
  // callbacks start the rest.
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> g(terminateLock_);
      if (remaining_ <= 0) break;
      StartNextTask();
    }
    if (threaded_ && --threadCount <= 0) break;
  }
}

// Under terminateLock_.
void TCustomFFmpegVCL::StartNextTask() {
  // remaining_ counts tasks not yet started, and nextTask_ is the index of the next one.
  if (remaining_ <= 0) return;
  --remaining_;
  // A missing task still uses up its turn.
  TFFmpeg* task = Task(nextTask_++);
  if (!task) return;
  if (task->Skipped) {
    // Terminates without running, from the engine's own thread; that terminate event
    // starts the next task as a worker's would.
    if (threaded_) {
      // Returns at once; the terminate callback from the engine's thread starts the next task.
      task->StopConvert(false);
    } else {
      // Released while waiting, because the terminate callback runs on the engine's thread and
      // takes terminateLock_.
      terminateLock_.unlock();
      task->StopConvert(true);
      terminateLock_.lock();
    }
    return;
  }
  // The interval is scaled by 1000 for the engine, so 500 becomes 500000.
  task->SetProgressInterval(static_cast<int64_t>(progressInterval_) * 1000);
  // An explicit count wins; otherwise the share computed in StartTask.
  task->SetCodecThreads(codecThreads_ > 0 ? codecThreads_.load() : autoCodecThreads_);
  if (threaded_) {
    task->StartConvert(true, ThreadPriority);
  } else {
    // The conversion runs to its end here; its terminate callback takes the lock again.
    terminateLock_.unlock();
    try {
      task->StartConvert(false, ThreadPriority);
    } catch (...) {
      // Retaken before rethrowing, so the caller's guard unlocks a mutex this thread holds.
      terminateLock_.lock();
      throw;
    }
    terminateLock_.lock();
  }
}

void TCustomFFmpegVCL::PauseTasks() {
  std::lock_guard<std::mutex> g(tasksLock_);
  for (auto& t : tasks_) t->PauseConvert();
}

void TCustomFFmpegVCL::ResumeTasks() {
  std::lock_guard<std::mutex> g(tasksLock_);
  for (auto& t : tasks_) t->ResumeConvert();
}

void TCustomFFmpegVCL::StopTasks(bool wait) {
  {
    std::lock_guard<std::recursive_mutex> g(terminateLock_);
    // With remaining_ at zero, no terminate callback starts another task.
    remaining_ = 0;
  }
  std::vector<TFFmpeg*> tasks;
  {
    std::lock_guard<std::mutex> g(tasksLock_);
    // Every task gets StopConvert, started or not, outside tasksLock_, so a waiting stop cannot
    // block the workers' lookups.
    for (auto& t : tasks_) tasks.push_back(t.get());
  }
  for (TFFmpeg* t : tasks) t->StopConvert(wait);
}

bool TCustomFFmpegVCL::StopTask(int taskIndex, bool wait) {
  TFFmpeg* task = Task(taskIndex);
  if (!task) return false;
  {
    // Whether the task has started is decided under the lock that starts tasks.
    std::lock_guard<std::recursive_mutex> g(terminateLock_);
    // Not working, or not yet reached by nextTask_: the task is only marked, and StartNextTask
    // terminates it without running. With nextTask_ 3, index 3 is marked and index 2 is stopped.
    if (!working_ || taskIndex >= nextTask_) {
      task->Skipped = true;
      return true;
    }
  }
  // Started: running, or terminated already (then nothing happens).
  task->StopConvert(wait);
  return true;
}

void TCustomFFmpegVCL::DoCustomHook(TCustomFFmpeg* sender, TBitmap* bitmap, bool* stopHook, bool* update,
                                    int64_t pts, int frameIndex) {
  if (!OnCustomHook) return;
  std::lock_guard<std::mutex> g(hookLock_);
  // hookInfo_ is shared by every worker, so hookLock_ lets one hook at a time fill it from the
  // engine's flags and copy the handler's changes back.
  hookInfo_ = THookInfo{IndexOf(sender), bitmap, frameIndex, pts, *update, *stopHook};
  {
    // The bitmap's canvas lock is held while the handler may draw on it.
    std::lock_guard<std::mutex> canvas(bitmap->CanvasLock());
    OnCustomHook(this, &hookInfo_);
  }
  *update = hookInfo_.Update;
  *stopHook = hookInfo_.StopHook;
}

void TCustomFFmpegVCL::DoPreviewBitmap(TCustomFFmpeg* sender, TBitmap* bitmap, int64_t pts, int frameIndex) {
  if (!OnPreviewBitmap) return;
  std::lock_guard<std::mutex> g(previewLock_);
  // previewLock_ keeps another worker from overwriting previewInfo_ while DeliverEvent runs the
  // handler.
  previewInfo_ = TPreviewInfo{IndexOf(sender), bitmap, frameIndex, pts};
  DeliverEvent(TriggerEventInMainThread(), [this] { OnPreviewBitmap(this, previewInfo_); });
}

void TCustomFFmpegVCL::DoProgress(TCustomFFmpeg* sender, int fileIndex, int64_t total, int64_t current, int64_t size,
                                  float bitrate, float q, int fps, int frame) {
  if (!OnProgress) return;
  std::lock_guard<std::mutex> g(progressLock_);
  // Same pattern as the preview: progressLock_ protects the shared progressInfo_ the handler
  // reads.
  progressInfo_ = TProgressInfo{IndexOf(sender), fileIndex, frame, fps, q, bitrate, size, current, total};
  DeliverEvent(TriggerEventInMainThread(), [this] { OnProgress(this, &progressInfo_); });
}

void TCustomFFmpegVCL::DoTerminate(TCustomFFmpeg* sender) {
  std::unique_lock<std::recursive_mutex> g(terminateLock_);
  // A null sender sends only the final event.
  if (!sender) {
    DeliverFinal();
    return;
  }
  if (OnTerminate) {
    terminateInfo_ = TTerminateInfo{IndexOf(sender), sender->Completed(), sender->ErrorOccurred(),
                                    sender->ErrorMessage()};
    DeliverTerminate(terminateInfo_);
  }
  // finished_ counts every terminated task, skipped ones included.
  ++finished_;
  if (remaining_ < 1) {
    // The final event comes only when none are left to start and every task in the list has
    // terminated; with 3 tasks, the third terminate brings finished_ to 3.
    if (finished_ >= TaskCount()) DeliverFinal();
  } else if (threaded_) {
    // Threaded, the ending worker starts the next task itself, keeping threadCount tasks running.
    StartNextTask();
  }
}

// Under terminateLock_.
void TCustomFFmpegVCL::DeliverFinal() {
  // Done before the handler runs, so that it (or whoever it wakes) may clear the list.
  allDone_ = true;
  if (OnTerminate) {
    terminateInfo_ = TTerminateInfo{-1, true, false, ""};
    DeliverTerminate(terminateInfo_);
  }
}

void TCustomFFmpegVCL::DeliverTerminate(const TTerminateInfo& info) {
  if (!threaded_) {
    // Unthreaded, the handler runs here, in the caller's thread, with terminateLock_ held.
    OnTerminate(this, info);
    return;
  }
  std::lock_guard<std::mutex> g(deliveryLock_);
  // The delivery thread is started on the first threaded event and kept until StopDeliveryThread.
  if (!deliveryThread_.joinable()) {
    deliveryQuit_ = false;
    deliveryThread_ = std::thread([this] { DeliveryLoop(); });
  }
  deliveryQueue_.push_back(info);
  deliveryWake_.notify_one();
}

void TCustomFFmpegVCL::DeliveryLoop() {
  std::unique_lock<std::mutex> g(deliveryLock_);
  for (;;) {
    deliveryWake_.wait(g, [this] { return deliveryQuit_ || !deliveryQueue_.empty(); });
    // Quit ends the loop only once the queue is empty, so events queued before it are still
    // delivered.
    if (deliveryQueue_.empty()) return;  // quit with nothing left
    TTerminateInfo info = std::move(deliveryQueue_.front());
    deliveryQueue_.pop_front();
    // deliveryBusy_ covers the handler call made outside the lock, so DrainDeliveries waits for it
    // too.
    deliveryBusy_ = true;
    g.unlock();
    if (OnTerminate) OnTerminate(this, info);
    g.lock();
    deliveryBusy_ = false;
    deliveryIdle_.notify_all();
  }
}

void TCustomFFmpegVCL::DrainDeliveries() {
  TEngineHost* host = GetEngineHost();
  // On the main thread the host is serviced between waits, so work queued for the main thread can
  // go on; elsewhere this only waits.
  const bool onMain = host && host->OnMainThread();
  std::unique_lock<std::mutex> g(deliveryLock_);
  while (!deliveryQueue_.empty() || deliveryBusy_) {
    if (onMain) {
      g.unlock();
      host->ServiceMainThread();
      g.lock();
    }
    // The timed wait re-checks every 10 ms even without a notify.
    deliveryIdle_.wait_for(g, std::chrono::milliseconds(10));
  }
}

void TCustomFFmpegVCL::StopDeliveryThread() {
  DrainDeliveries();
  {
    std::lock_guard<std::mutex> g(deliveryLock_);
    // The quit flag is set under the lock, so the loop's wait predicate sees it.
    deliveryQuit_ = true;
  }
  deliveryWake_.notify_one();
  // Joined only if a threaded event ever started the thread.
  if (deliveryThread_.joinable()) deliveryThread_.join();
}

}  // namespace quenza
