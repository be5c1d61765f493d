// The task's life: starting on a worker thread, stopping, pausing, releasing and the
// one terminate event.

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/EngineHost.h"
#include "engine/FFmpeg.h"
#include "engine/FFmpegException.h"

namespace quenza {

namespace {

// Thread priorities as scheduling policy and nice values; raising above normal needs
// privileges, so those stay at normal when refused.
// The calling thread's scheduling: idle runs under SCHED_IDLE, the others under the
// normal policy with a nice value. Threads the worker starts later (codec and helper
// threads) inherit both. A refused change (raising needs privileges) is logged and the
// thread keeps what it has.
bool ApplyPriority(TCustomFFmpeg::TThreadPriority priority, std::string& error) {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  sched_param param{};
  if (priority == TCustomFFmpeg::tpIdle) {
    if (sched_setscheduler(tid, SCHED_IDLE, &param) != 0) {
      error = std::string("Cannot set the idle priority: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  static const int kNice[] = {19, 15, 5, 0, -5, -10, -15};
  const int index = static_cast<int>(priority);
  if (index < 0 || index >= static_cast<int>(std::size(kNice))) return true;
  if (sched_getscheduler(tid) == SCHED_IDLE && sched_setscheduler(tid, SCHED_OTHER, &param) != 0) {
    error = std::string("Cannot leave the idle priority: ") + std::strerror(errno);
    return false;
  }
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNice[index]) != 0) {
    error = std::string("Cannot set the thread priority: ") + std::strerror(errno);
    return false;
  }
  return true;
}

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string TCustomFFmpeg::ErrorMessage() const {
  std::lock_guard<std::mutex> g(errorLock_);
  return errorMessage_;
}

void TCustomFFmpeg::RecordError(const std::string& msg) {
  Log(llQuiet, msg);
  std::lock_guard<std::mutex> g(errorLock_);
  error_ = true;
  errorMessage_ = msg;
}

bool TCustomFFmpeg::StartConvert(bool background, TThreadPriority priority) {
  // Tested and set in one step: of two starts at once, one runs.
  bool idle = false;
  if (terminated_ || !running_.compare_exchange_strong(idle, true)) return false;
  try {
    if (outputFiles_.empty()) {
      ReleaseTask();
      throw FFmpegException("At least one output file must be specified");
    }
    if (inputFiles_.empty()) {
      ReleaseTask();
      throw FFmpegException("At least one input file must be specified");
    }
  } catch (const std::exception& e) {
    RecordError(e.what());
    TerminateTask();
    return false;
  }
  stopRequested_ = false;
  completed_ = false;
  if (!background) {
    RunConvert();
    return false;
  }
  if (worker_.joinable()) worker_.join();
  runEvent_.Reset();
  worker_ = std::thread([this, priority] {
    std::string error;
    if (!ApplyPriority(priority, error)) Log(llWarning, error);
    RunConvert();
    runEvent_.Set();
  });
  return true;
}

double TCustomFFmpeg::RunSeconds() const {
  const int64_t start = runStartNs_;
  if (start == 0) return 0;
  const int64_t end = runEndNs_;
  return static_cast<double>((end ? end : SteadyNowNs()) - start) / 1e9;
}

void TCustomFFmpeg::RunConvert() {
  completed_ = false;
  runEndNs_ = 0;
  runStartNs_ = SteadyNowNs();
  auto guarded = [this](auto&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      RecordError(e.what());
    } catch (...) {
      RecordError("unknown error");
    }
  };
  guarded([this] { Transcode(); });
  guarded([this] { CloseCodecs(); });
  guarded([this] { ReleaseTask(); });
  guarded([this] { TerminateTask(); });
}

void TCustomFFmpeg::TerminateTask() {
  // Terminated before no longer running: a stop that finds the task not running finds
  // it terminated too and delivers nothing of its own. The event comes once per engine.
  const bool delivered = terminated_.exchange(true);
  if (!delivered && runStartNs_ != 0 && runEndNs_ == 0) runEndNs_ = SteadyNowNs();
  running_ = false;
  if (delivered) return;
  if (OnTerminate) {
    try {
      OnTerminate(this);
    } catch (const std::exception& e) {
      RecordError(e.what());
    }
  }
}

void TCustomFFmpeg::WaitServicing(TManualEvent& event) {
  TEngineHost* host = GetEngineHost();
  const bool onMain = host && host->OnMainThread();
  while (!event.WaitFor(std::chrono::milliseconds(20)))
    if (onMain) host->ServiceMainThread();
}

void TCustomFFmpeg::AbortConvert(bool wait) {
  stopRequested_ = true;
  if (!worker_.joinable()) return;
  ResumeConvert();
  if (!wait) return;
  if (worker_.get_id() == std::this_thread::get_id()) return;  // from a handler on the worker
  WaitServicing(runEvent_);
  worker_.join();
}

void TCustomFFmpeg::StopConvert(bool wait) {
  if (running_) {
    AbortConvert(wait);
    return;
  }
  if (terminated_) return;
  if (terminateThread_.joinable()) {
    if (wait) WaitServicing(terminateEvent_);
    return;
  }
  terminateEvent_.Reset();
  terminateThread_ = std::thread([this] {
    TerminateTask();
    terminateEvent_.Set();
  });
  if (wait) WaitServicing(terminateEvent_);
}

// A task paused before it starts waits at the gate before it opens anything.
void TCustomFFmpeg::PauseConvert() { pauseGate_.Close(); }

void TCustomFFmpeg::ResumeConvert() { pauseGate_.Open(); }

void TCustomFFmpeg::ReleaseTask() {
  TEngineHost* host = GetEngineHost();
  if (!host || !host->EngineLibrariesLoaded()) return;
  ReleaseFiles(error_);
  ReleaseOptionState();
  preFrames_.clear();
  hookConverter_.Reset();
  previewConverter_.Reset();
  lastPreviewTime_ = 0;
}

}  // namespace quenza
