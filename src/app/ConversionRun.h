#pragma once
// What a conversion run keeps beside the converter: which list row (or command-line
// file) each task came from, each task's result and time, and the summary. Shared by
// the main window and quenza-convert.
//
// A file written under a temporary name (Partial) is given its final name by its
// terminate event when it converted, and its temporary is removed when it did not: the
// final name only ever holds a whole file.
//
// Threads. The run is filled on the thread that builds the tasks, before they start.
// The event methods (Progress, Terminated) may then be called from any thread (the
// converter's workers or its delivery thread); every member is guarded by one lock,
// which is not held while files are renamed or removed. Readers get copies.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/OutputFiles.h"
#include "engine/FFmpeg.h"
#include "media/FFmpegVCL.h"

namespace quenza {

// The worker priority of the "priority" setting: 0 idle, 1 normal, 2 lower, 3 lowest;
// nothing for other values (the converter keeps what it has).
std::optional<TCustomFFmpeg::TThreadPriority> PriorityFromSetting(int value);

class TConversionRun {
 public:
  enum class TResult { Queued, Running, Done, Failed, Stopped };

  struct TFile {
    int Row = -1;        // list row or position on the command line
    int TaskIndex = -1;  // -1: no task (the file could not be added)
    std::string Input, Output, Message;
    // The task writes a temporary file, not Output itself; Partial is its name while it
    // exists (emptied once the file was renamed to Output or removed).
    bool WritesPartial = false;
    std::string Partial;
    TResult Result = TResult::Queued;
    int Percent = -1;     // last reported percentage; -1 = none yet
    double Seconds = 0;   // the task's own run time, from its start to its end
  };

  // Forgets the previous run.
  void Clear();
  // A file that became converter task taskIndex, writing partial (or, when that is
  // empty, output itself); returns its position in Files().
  std::size_t AddTask(int row, int taskIndex, std::string input, std::string output, std::string partial = {});
  // Whether a converted file may replace a file that appeared under its final name
  // (Never by default: the move fails and the file counts as failed).
  void SetReplace(TReplace replace) { Replace_ = replace; }
  // A file that could not become a task: it counts as failed with the message.
  std::size_t AddFailed(int row, std::string input, std::string message);
  // Marks the start of the run (for TotalSeconds).
  void Begin();

  // Row of a task; -1 for an unknown task index.
  int RowOfTask(int taskIndex) const;
  // TaskMap: the row of task k at position k, for the tasks added.
  std::vector<int> TaskMap() const;
  int TaskCount() const;

  // A progress report: records the task's percentage (ProgressPercent) and returns it;
  // nothing when the task is unknown or its length is not known (0 or below).
  std::optional<int> Progress(const TProgressInfo& info);
  // A task's terminate event (TaskIndex >= 0). seconds: the task's own run time
  // (TCustomFFmpeg::RunSeconds). A converted file is moved to its final name (a move
  // that fails makes it failed, with the reason); the temporary of any other is
  // removed. Returns the row, or -1 for an unknown task.
  int Terminated(const TTerminateInfo& info, double seconds);
  // The final event: the run is over.
  void Finished();
  // The converter's handler for both: looks the task's run time up in the converter.
  int Terminated(TCustomFFmpegVCL& converter, const TTerminateInfo& info);

  bool Over() const;
  std::vector<TFile> Files() const;
  std::optional<TFile> FileOfTask(int taskIndex) const;
  int Converted() const;     // files that ended Done
  int NotConverted() const;  // all others
  struct TCounts {
    int Converted = 0;
    int Failed = 0;   // ended with an error, or could not become a task
    int Stopped = 0;  // stopped, or never started
  };
  TCounts Counts() const;
  // Seconds since Begin (to Finished once the run is over).
  double TotalSeconds() const;
  // Removes what tasks that did not end Done (stopped, failed, or never ended) left: the
  // temporary file of a task that writes one, else its output, which a stop finishes
  // with a trailer so that it would pass for a whole file. Returns the paths removed.
  std::vector<std::string> RemoveUnfinishedOutputs();

  static const char* ResultText(TResult result);

 private:
  TFile* Find(int taskIndex);           // under Lock_
  const TFile* Find(int taskIndex) const;

  mutable std::mutex Lock_;
  std::vector<TFile> Files_;
  TReplace Replace_ = TReplace::Never;
  bool Over_ = false;
  std::chrono::steady_clock::time_point Start_{}, End_{};
};

}  // namespace quenza
