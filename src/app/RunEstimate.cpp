/*
 * Keeps each task's media length and converted amount, plus the paused time, and turns them into
 * elapsed and remaining seconds. Begin resets everything. Progress and TaskEnded update single
 * tasks. Pause and Resume add up the time that Worked subtracts, and Left divides the media still
 * to do by the rate so far.
 */
#include "app/RunEstimate.h"

#include <algorithm>
#include <cmath>

#include "media/ClockText.h"

namespace quenza {

void TRunEstimate::Begin(std::vector<int64_t> taskLengthsUs, double now) {
  Tasks_.clear();
  for (int64_t length : taskLengthsUs) Tasks_.push_back(TTask{length, 0, false});
  Start_ = now;
  PausedSeconds_ = 0;
  PausedAt_.reset();
}

TRunEstimate::TTask* TRunEstimate::Find(int task) {
  return task >= 0 && task < static_cast<int>(Tasks_.size()) ? &Tasks_[static_cast<std::size_t>(task)] : nullptr;
}

void TRunEstimate::Progress(int task, int64_t currentUs, int64_t totalUs) {
  TTask* t = Find(task);
  // Reports for an unknown index or an ended task are dropped.
  if (!t || t->Ended) return;
  if (totalUs > 0) t->LengthUs = totalUs;
  t->DoneUs = std::max<int64_t>(0, currentUs);
}

void TRunEstimate::TaskEnded(int task) {
  if (TTask* t = Find(task)) t->Ended = true;
}

void TRunEstimate::Pause(double now) {
  if (!PausedAt_) PausedAt_ = now;
}

void TRunEstimate::Resume(double now) {
  if (!PausedAt_) return;
  PausedSeconds_ += std::max(0.0, now - *PausedAt_);
  PausedAt_.reset();
}

double TRunEstimate::Elapsed(double now) const { return std::max(0.0, now - Start_); }

double TRunEstimate::Worked(double now) const {
  // While paused, work ends at the pause moment, so the estimate stands still.
  const double end = PausedAt_ ? *PausedAt_ : now;
  return std::max(0.0, end - Start_ - PausedSeconds_);
}

std::optional<double> TRunEstimate::Left(double now) const {
  const double worked = Worked(now);
  if (worked < kFirstEstimateAfter) return std::nullopt;
  int64_t doneUs = 0, leftUs = 0;
  for (const TTask& t : Tasks_) {
    // Ended tasks still count toward the rate by what they converted, but not toward what is left.
    doneUs += t.DoneUs;
    if (t.Ended) continue;
    if (t.LengthUs <= 0) return std::nullopt;
    leftUs += std::max<int64_t>(0, t.LengthUs - t.DoneUs);
  }
  if (doneUs <= 0) return std::nullopt;
  // Example: 60 s of media after 20 s of work is 3 per second; 90 s still to convert then leaves
  // 30 s.
  const double rate = static_cast<double>(doneUs) / worked;  // media microseconds per second
  return static_cast<double>(leftUs) / rate;
}

TRunTimeTexts MakeRunTimeTexts(const TRunEstimate& estimate, double now) {
  TRunTimeTexts texts;
  texts.Elapsed = SecondsToClock(static_cast<int64_t>(estimate.Elapsed(now)));
  if (const std::optional<double> left = estimate.Left(now))
    texts.Left = SecondsToClock(static_cast<int64_t>(std::ceil(*left)));
  return texts;
}

}  // namespace quenza
