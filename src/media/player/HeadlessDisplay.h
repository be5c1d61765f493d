#pragma once
// A display without a window: it records what the player gave it (for tests and for
// quenza-play --headless) and keeps a reference to the last picture.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "engine/AvPtr.h"
#include "media/player/PlayerDisplay.h"

namespace quenza {

class THeadlessDisplay : public TPlayerDisplay {
 public:
  // With a fixed size the surface keeps it whatever is asked for (like a window placed
  // in a layout); without one it takes every size asked for.
  THeadlessDisplay() = default;
  explicit THeadlessDisplay(TDisplaySize fixed) : fFixed(fixed), fSurface(fixed) {}

  TDisplaySize Open(TDisplaySize wanted) override;
  void Present(const AVFrame* picture, const TDisplayRect& rect) override;
  void Fill(uint32_t colour) override;
  void DrawWaveform(const TWaveformPicture& wave) override;
  void Close() override;
  TDisplaySize SurfaceSize() const override;

  // Plays the window system: the surface takes a new size (tells the player) or is
  // uncovered.
  void Resize(TDisplaySize size);
  void Expose();

  // What was recorded; safe from any thread.
  struct TRecord {
    int Opens = 0;
    int Presents = 0;
    int Fills = 0;
    int Waveforms = 0;
    int Closes = 0;
    TDisplayRect LastRect;
    uint32_t LastFill = 0;
    TWaveformPicture LastWaveform;
  };
  TRecord Record() const;
  // A new reference to the last picture presented, or null.
  AVFramePtr LastPicture() const;
  // Waits until pred(record) holds; false on timeout.
  bool WaitFor(const std::function<bool(const TRecord&)>& pred, std::chrono::milliseconds timeout) const;
  // Called on the play thread after each Present with the picture (tests read it).
  void SetOnPresent(std::function<void(const AVFrame*, const TDisplayRect&)> fn);

 private:
  mutable std::mutex fLock;
  mutable std::condition_variable fChanged;
  TDisplaySize fFixed;
  TDisplaySize fSurface;
  TRecord fRecord;
  AVFramePtr fLast;
  std::function<void(const AVFrame*, const TDisplayRect&)> fOnPresent;
};

}  // namespace quenza
