/*
 * Records, for one conversion run, where each task came from, how it ended and how long it took.
 * Each file is a TFile, found by task index through a linear search under Lock_; events move its
 * Result from Queued to Running and then to Done, Failed or Stopped. Terminated puts a finished
 * task's temporary output in place or removes it outside the lock, then takes the lock again to
 * store the outcome. Readers get copies or counts taken under the lock.
 */
#include "app/ConversionRun.h"

#include <filesystem>

#include "app/ProgressTexts.h"

namespace quenza {

std::optional<TCustomFFmpeg::TThreadPriority> PriorityFromSetting(int value) {
  switch (value) {
    case 0: return TCustomFFmpeg::tpIdle;
    case 1: return TCustomFFmpeg::tpNormal;
    case 2: return TCustomFFmpeg::tpLower;
    case 3: return TCustomFFmpeg::tpLowest;
    default: return std::nullopt;
  }
}

void TConversionRun::Clear() {
  std::lock_guard<std::mutex> g(Lock_);
  Files_.clear();
  Over_ = false;
  Start_ = End_ = {};
}

std::size_t TConversionRun::AddTask(int row, int taskIndex, std::string input, std::string output,
                                    std::string partial) {
  std::lock_guard<std::mutex> g(Lock_);
  TFile f;
  f.Row = row;
  f.TaskIndex = taskIndex;
  f.Input = std::move(input);
  f.Output = std::move(output);
  // WritesPartial is kept apart from Partial because Partial is emptied later, while
  // RemoveUnfinishedOutputs still needs to know the task never wrote Output directly.
  f.WritesPartial = !partial.empty();
  f.Partial = std::move(partial);
  Files_.push_back(std::move(f));
  // Entries are never removed except by Clear, so the returned position stays valid until then.
  return Files_.size() - 1;
}

std::size_t TConversionRun::AddFailed(int row, std::string input, std::string message) {
  std::lock_guard<std::mutex> g(Lock_);
  TFile f;
  f.Row = row;
  f.Input = std::move(input);
  f.Message = std::move(message);
  // TaskIndex stays -1, so Find never matches a failed file.
  f.Result = TResult::Failed;
  Files_.push_back(std::move(f));
  return Files_.size() - 1;
}

void TConversionRun::Begin() {
  std::lock_guard<std::mutex> g(Lock_);
  Over_ = false;
  Start_ = std::chrono::steady_clock::now();
  End_ = {};
}

TConversionRun::TFile* TConversionRun::Find(int taskIndex) {
  if (taskIndex < 0) return nullptr;
  for (TFile& f : Files_)
    if (f.TaskIndex == taskIndex) return &f;
  return nullptr;
}

const TConversionRun::TFile* TConversionRun::Find(int taskIndex) const {
  return const_cast<TConversionRun*>(this)->Find(taskIndex);
}

int TConversionRun::RowOfTask(int taskIndex) const {
  std::lock_guard<std::mutex> g(Lock_);
  const TFile* f = Find(taskIndex);
  return f ? f->Row : -1;
}

std::vector<int> TConversionRun::TaskMap() const {
  std::lock_guard<std::mutex> g(Lock_);
  std::vector<int> map;
  for (const TFile& f : Files_) {
    if (f.TaskIndex < 0) continue;
    // Task indices without a file read as -1. Example: tasks 0 and 3 give [row of 0, -1, -1, row
    // of 3].
    if (static_cast<std::size_t>(f.TaskIndex) >= map.size()) map.resize(static_cast<std::size_t>(f.TaskIndex) + 1, -1);
    map[static_cast<std::size_t>(f.TaskIndex)] = f.Row;
  }
  return map;
}

int TConversionRun::TaskCount() const {
  std::lock_guard<std::mutex> g(Lock_);
  int n = 0;
  for (const TFile& f : Files_) n += f.TaskIndex >= 0;
  return n;
}

std::optional<int> TConversionRun::Progress(const TProgressInfo& info) {
  std::lock_guard<std::mutex> g(Lock_);
  TFile* f = Find(info.TaskIndex);
  if (!f) return std::nullopt;
  // A task's first progress report marks it as running, even when its length is unknown.
  if (f->Result == TResult::Queued) f->Result = TResult::Running;
  if (info.TotalDuration <= 0) return std::nullopt;
  f->Percent = ProgressPercent(info.CurrentDuration, info.TotalDuration);
  return f->Percent;
}

int TConversionRun::Terminated(const TTerminateInfo& info, double seconds) {
  // An exception makes the task failed even if it also reports finished.
  TResult result = info.Exception ? TResult::Failed : info.Finished ? TResult::Done : TResult::Stopped;
  std::string message = info.ExceptionMsg;
  std::string partial, output;
  TReplace replace;
  {
    std::lock_guard<std::mutex> g(Lock_);
    const TFile* f = Find(info.TaskIndex);
    // The paths are copied so that the rename or removal below can run without the lock.
    if (!f) return -1;
    partial = f->Partial;
    output = f->Output;
    replace = Replace_;
  }
  // The task's files are closed by now.
  bool partialLeft = false;
  if (!partial.empty()) {
    if (result == TResult::Done) {
      if (std::optional<std::string> error = MoveOutputIntoPlace(partial, output, replace)) {
        result = TResult::Failed;
        message = std::move(*error);
      }
    } else {
      RemovePartialOutput(partial);
    }
    std::error_code ec;
    // symlink_status also counts a dangling link as present. Partial is kept only while something
    // is left, so RemoveUnfinishedOutputs can try again.
    partialLeft = std::filesystem::exists(std::filesystem::symlink_status(partial, ec));
  }
  std::lock_guard<std::mutex> g(Lock_);
  // The file is looked up again, as the run may have been cleared while the lock was released.
  TFile* f = Find(info.TaskIndex);
  if (!f) return -1;
  f->Result = result;
  if (result == TResult::Done) f->Percent = 100;
  f->Message = std::move(message);
  f->Seconds = seconds;
  if (!partialLeft) f->Partial.clear();
  return f->Row;
}

int TConversionRun::Terminated(TCustomFFmpegVCL& converter, const TTerminateInfo& info) {
  // A negative task index marks the run's final event.
  if (info.TaskIndex < 0) {
    Finished();
    return -1;
  }
  const TFFmpeg* task = converter.Task(info.TaskIndex);
  // An unknown task records a run time of 0 seconds.
  return Terminated(info, task ? task->RunSeconds() : 0.0);
}

void TConversionRun::Finished() {
  std::lock_guard<std::mutex> g(Lock_);
  Over_ = true;
  End_ = std::chrono::steady_clock::now();
  // Tasks that never started end without a terminate event of their own when the run
  // is stopped before them.
  for (TFile& f : Files_)
    if (f.Result == TResult::Queued || f.Result == TResult::Running) f.Result = TResult::Stopped;
}

bool TConversionRun::Over() const {
  std::lock_guard<std::mutex> g(Lock_);
  return Over_;
}

std::vector<TConversionRun::TFile> TConversionRun::Files() const {
  std::lock_guard<std::mutex> g(Lock_);
  return Files_;
}

std::optional<TConversionRun::TFile> TConversionRun::FileOfTask(int taskIndex) const {
  std::lock_guard<std::mutex> g(Lock_);
  const TFile* f = Find(taskIndex);
  if (!f) return std::nullopt;
  return *f;
}

int TConversionRun::Converted() const {
  std::lock_guard<std::mutex> g(Lock_);
  int n = 0;
  for (const TFile& f : Files_) n += f.Result == TResult::Done;
  return n;
}

int TConversionRun::NotConverted() const {
  std::lock_guard<std::mutex> g(Lock_);
  int n = 0;
  for (const TFile& f : Files_) n += f.Result != TResult::Done;
  return n;
}

TConversionRun::TCounts TConversionRun::Counts() const {
  std::lock_guard<std::mutex> g(Lock_);
  TCounts c;
  for (const TFile& f : Files_) {
    if (f.Result == TResult::Done)
      ++c.Converted;
    else if (f.Result == TResult::Failed)
      ++c.Failed;
    else
      ++c.Stopped;
  }
  return c;
}

double TConversionRun::TotalSeconds() const {
  std::lock_guard<std::mutex> g(Lock_);
  // A default time point means Begin was never called.
  if (Start_ == std::chrono::steady_clock::time_point{}) return 0;
  const auto end = Over_ ? End_ : std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - Start_).count();
}

std::vector<std::string> TConversionRun::RemoveUnfinishedOutputs() {
  std::lock_guard<std::mutex> g(Lock_);
  std::vector<std::string> removed;
  for (TFile& f : Files_) {
    if (f.Result == TResult::Done || f.TaskIndex < 0) continue;
    if (f.WritesPartial) {
      if (f.Partial.empty()) continue;
      std::error_code ec;
      // Whether the temporary existed is checked before the removal, so only paths that were
      // really there are reported.
      const bool existed = std::filesystem::exists(std::filesystem::symlink_status(f.Partial, ec));
      if (RemovePartialOutput(f.Partial)) {
        if (existed) removed.push_back(f.Partial);
        f.Partial.clear();
      }
      continue;
    }
    if (f.Output.empty()) continue;
    std::error_code ec;
    // Without a temporary, the output is removed by its final name; the error_code keeps a missing
    // file or a failure from throwing.
    if (std::filesystem::remove(f.Output, ec)) removed.push_back(f.Output);
  }
  return removed;
}

const char* TConversionRun::ResultText(TResult result) {
  switch (result) {
    case TResult::Done: return "done";
    case TResult::Failed: return "failed";
    case TResult::Stopped: return "stopped";
    case TResult::Running: return "running";
    case TResult::Queued: break;
  }
  // Queued leaves the switch, and so does any value outside the enum.
  return "queued";
}

}  // namespace quenza
