#pragma once
// The whole run's times for the progress window: the time since the run began and an
// estimate of the time left, from the seconds of media converted so far against the
// seconds still to convert, over every file of the run. The caller gives the time
// (seconds on a steady clock), so the arithmetic needs no waiting to be tried.
//
// Threads: one (the main thread's progress and terminate handlers).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenza {

class TRunEstimate {
 public:
  // Seconds of work before an estimate is given.
  static constexpr double kFirstEstimateAfter = 5.0;

  // A run of tasks with these media lengths (microseconds; 0 or less: not known yet).
  void Begin(std::vector<int64_t> taskLengthsUs, double now);
  // A progress report: media converted so far by the task, and its length when known.
  void Progress(int task, int64_t currentUs, int64_t totalUs);
  // The task ended, whatever its result: what it did not convert is no longer to do.
  void TaskEnded(int task);
  // Paused time is not work: the estimate stands still meanwhile.
  void Pause(double now);
  void Resume(double now);

  // Seconds since Begin, pauses included.
  double Elapsed(double now) const;
  // Seconds left: the media still to convert at the rate converted so far (media
  // seconds per second of work). Nothing in the first kFirstEstimateAfter seconds of
  // work, before any media was converted, or while the length of a file still to
  // convert is not known.
  std::optional<double> Left(double now) const;

 private:
  struct TTask {
    int64_t LengthUs = 0;
    int64_t DoneUs = 0;
    bool Ended = false;
  };
  double Worked(double now) const;
  TTask* Find(int task);

  std::vector<TTask> Tasks_;
  double Start_ = 0;
  double PausedSeconds_ = 0;
  std::optional<double> PausedAt_;
};

struct TRunTimeTexts {
  std::string Elapsed;  // "H:MM:SS"
  std::string Left;     // "H:MM:SS", rounded up; empty while there is no estimate
};
TRunTimeTexts MakeRunTimeTexts(const TRunEstimate& estimate, double now);

}  // namespace quenza
