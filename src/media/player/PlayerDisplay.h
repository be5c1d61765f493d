#pragma once
// The surface a player shows its pictures on. The player owns no window: it hands
// finished pictures to a display (the Qt widget of the application, or the headless
// display that only records what it was given).
//
// Threads: Open, Present, Fill, DrawWaveform and Close are called by the player's play
// thread only, one at a time; a display must not block in them for long (a widget
// converts on the calling thread and hands the result to its own thread, latest wins).
// SurfaceSize and SetListener may be called from any thread. The display calls its
// listener from any thread; the listener only queues work and never blocks.

#include <cstdint>
#include <mutex>
#include <vector>

struct AVFrame;

namespace quenza {

struct TDisplaySize {
  int Width = 0;
  int Height = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  bool operator==(const TDisplaySize&) const = default;
};

// A rectangle in surface pixels.
struct TDisplayRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TDisplayRect&) const = default;
};

// What an audio-only file shows: one band per channel with a vertical line per column
// from the band's middle row, and separator rows between the bands. White on black.
struct TWaveformPicture {
  TDisplaySize Size;             // the surface it was made for
  int Channels = 0;
  std::vector<int> BandMiddle;   // per channel: the row of the band's middle
  std::vector<int> Lines;        // [channel * Size.Width + x]: line end relative to the middle (rows; < 0 is up)
  std::vector<int> Separators;   // rows of the separator lines
};

// Draws a waveform picture into 32-bit pixels (stride in pixels): background first,
// then the lines and separators in foreground.
void RenderWaveform(const TWaveformPicture& wave, uint32_t* pixels, int stride, uint32_t background,
                    uint32_t foreground);

// Told by a display when its surface changed.
class TDisplayListener {
 public:
  // The surface has a new size (the widget was resized).
  virtual void DisplayResized(TDisplaySize size) = 0;
  // The surface lost what was drawn on it and should be drawn again.
  virtual void DisplayExposed() = 0;

 protected:
  ~TDisplayListener() = default;
};

class TPlayerDisplay {
 public:
  virtual ~TPlayerDisplay() = default;

  // Opens the surface for a playback at the wanted size and returns the size it really
  // has (a widget keeps the size its layout gives it); an empty size means failure.
  virtual TDisplaySize Open(TDisplaySize wanted) = 0;
  // Shows a planar YUV 4:2:0 picture scaled into rect; the rest of the surface is
  // black. The display may keep a reference to the picture (av_frame_ref), never the
  // pointer.
  virtual void Present(const AVFrame* picture, const TDisplayRect& rect) = 0;
  // Fills the whole surface with a colour (0x00BBGGRR).
  virtual void Fill(uint32_t colour) = 0;
  // Shows a waveform over the whole surface.
  virtual void DrawWaveform(const TWaveformPicture& wave) = 0;
  // The playback ended: the surface goes black (the idle look).
  virtual void Close() = 0;

  // The current surface size; empty when unknown.
  virtual TDisplaySize SurfaceSize() const = 0;
  // A number naming the window for messages (0 for none).
  virtual unsigned WindowId() const { return 0; }

  // Registers who hears of resizes and exposes; nullptr detaches. Returns only when no
  // call to the previous listener is running any more.
  void SetListener(TDisplayListener* listener) {
    std::lock_guard guard(fListenerLock);
    fListener = listener;
  }

 protected:
  // For implementations: tell the listener, if any.
  void NotifyResized(TDisplaySize size) {
    std::lock_guard guard(fListenerLock);
    if (fListener) fListener->DisplayResized(size);
  }
  void NotifyExposed() {
    std::lock_guard guard(fListenerLock);
    if (fListener) fListener->DisplayExposed();
  }

 private:
  std::mutex fListenerLock;
  TDisplayListener* fListener = nullptr;
};

}  // namespace quenza
