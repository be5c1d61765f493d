/*
 * Drives a TCustomFFmpegVCL run for the progress window and keeps a copy of the latest preview
 * frame. Skip acts on the task set by ShowingTask. Pause and Resume report the new state through
 * OnPausedChanged after telling the converter.
 */
#include "app/ProgressRun.h"

#include <cstring>

namespace quenza {

void CopyBitmap(const TBitmap& source, TBitmap& target) {
  // The target is resized first, so an empty source leaves it empty too.
  target.SetSize(source.Width(), source.Height());
  if (source.Width() <= 0 || source.Height() <= 0) return;
  // Each row copies three bytes per pixel, the row's pixel data only. The source is read at its
  // own stride, which may be wider.
  const size_t rowBytes = static_cast<size_t>(source.Width()) * 3;
  const uint8_t* rows = source.ConstRows(0, source.Height());
  for (int y = 0; y < source.Height(); ++y)
    std::memcpy(target.RawScanLine(y), rows + static_cast<size_t>(y) * source.Stride(), rowBytes);
}

void TConverterRun::StartRun() {
  // The shown task is reset so that an early Skip targets task 0.
  ShownTask_ = 0;
  Converter_.StartTask(1);
}

void TConverterRun::PauseRun() {
  Converter_.PauseTasks();
  if (OnPausedChanged) OnPausedChanged(true);
}

void TConverterRun::ResumeRun() {
  Converter_.ResumeTasks();
  if (OnPausedChanged) OnPausedChanged(false);
}

void TConverterRun::StopRun() { Converter_.StopTasks(true); }

void TConverterRun::SkipFile() { Converter_.StopTask(ShownTask_, false); }

void TConverterRun::KeepPreview(const TPreviewInfo& info) {
  // A null or empty frame is ignored, so the last kept preview stays shown.
  if (!info.Bitmap || info.Bitmap->Width() <= 0 || info.Bitmap->Height() <= 0) return;
  CopyBitmap(*info.Bitmap, Preview_);
}

}  // namespace quenza
