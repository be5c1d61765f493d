#pragma once
// The conversion run a progress window shows and controls.

#include <functional>

#include "engine/Bitmap.h"
#include "media/FFmpegVCL.h"

namespace quenza {

// Called on the main thread.
class TProgressRun {
 public:
  virtual ~TProgressRun() = default;
  // Starts the run, one task at a time.
  virtual void StartRun() = 0;
  virtual void PauseRun() = 0;
  virtual void ResumeRun() = 0;
  // Stops every task not yet finished and returns when all have ended.
  virtual void StopRun() = 0;
  // Stops the file being converted, which counts as stopped, and goes on with the next;
  // returns at once (the file's end arrives as its terminate event).
  virtual void SkipFile() = 0;
  // The latest converted picture; null or without pixels while there is none.
  virtual const TBitmap* PreviewBitmap() const = 0;
};

// The run of a converter: StartTask(1), PauseTasks, ResumeTasks, StopTasks(true),
// StopTask of the file shown, and a copy of the latest preview frame. The owner of the
// converter's events hands each OnPreviewBitmap frame to KeepPreview and tells which
// task its progress texts show (ShowingTask).
class TConverterRun : public TProgressRun {
 public:
  explicit TConverterRun(TCustomFFmpegVCL& converter) : Converter_(converter) {}

  void StartRun() override;
  void PauseRun() override;
  void ResumeRun() override;
  void StopRun() override;
  // Stops the task shown; one that has just ended is left alone, so a Skip that comes
  // too late never reaches the next file.
  void SkipFile() override;
  const TBitmap* PreviewBitmap() const override { return &Preview_; }

  // The task whose progress is shown (task 0 when the run starts).
  void ShowingTask(int taskIndex) { ShownTask_ = taskIndex; }
  int ShownTask() const { return ShownTask_; }

  // Copies a preview frame that has a width and a height (main thread).
  void KeepPreview(const TPreviewInfo& info);
  // Forgets the kept frame.
  void ClearPreview() { Preview_.SetSize(0, 0); }
  // Told after Pause (true) and Resume (false), for controls that mirror the state.
  std::function<void(bool paused)> OnPausedChanged;

 private:
  TCustomFFmpegVCL& Converter_;
  TBitmap Preview_;
  int ShownTask_ = 0;
};

// Copies the pixels of source into target, which takes its size.
void CopyBitmap(const TBitmap& source, TBitmap& target);

}  // namespace quenza
