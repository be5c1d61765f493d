#pragma once
// The widget that shows a player's pictures: a black QWidget for any layout. The
// player hands it pictures on its play thread; they are converted and scaled there to
// the picture rectangle's size and handed to the widget latest-wins, without waiting
// for the main thread, which paints the newest one (one upload per picture). The last
// picture stays and is painted again on expose. A resize tells the player, which then
// lays its picture out for the new size. The widget takes no keyboard focus: input
// stays with the application.
//
// Use: TPlayerView* view = new TPlayerView(parent); player.Open(file, view);
// Close the player (Close(true)) before the widget is destroyed.

#include <QImage>
#include <QWidget>

#include <atomic>
#include <mutex>

#include "media/player/PlayerDisplay.h"

struct SwsContext;

namespace quenza {

class TPlayerView : public QWidget, public TPlayerDisplay {
 public:
  explicit TPlayerView(QWidget* parent = nullptr);
  ~TPlayerView() override;

  // TPlayerDisplay, called on the player's play thread.
  TDisplaySize Open(TDisplaySize wanted) override;
  void Present(const AVFrame* picture, const TDisplayRect& rect) override;
  void Fill(uint32_t colour) override;
  void DrawWaveform(const TWaveformPicture& wave) override;
  void Close() override;
  // Any thread.
  TDisplaySize SurfaceSize() const override;
  unsigned WindowId() const override { return fWindowId.load(); }

  // What the widget shows now: the surface with the newest picture (main thread).
  QImage Snapshot();

  QSize sizeHint() const override { return {370, 240}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Hands a finished picture (null for none) to the main thread, latest wins.
  void Post(QImage image, const QRect& rect, QRgb background);
  // Takes the newest posted picture, if any (main thread).
  void TakePosted();

  std::mutex fLock;  // guards the posted picture
  QImage fPosted;
  QRect fPostedRect;
  QRgb fPostedBackground = qRgb(0, 0, 0);
  bool fHasPosted = false;
  std::atomic<bool> fUpdateQueued{false};

  // Main thread: what is painted.
  QImage fFront;
  QRect fFrontRect;
  QRgb fBackground = qRgb(0, 0, 0);

  // Play thread: the scaler.
  SwsContext* fScaler = nullptr;

  std::atomic<int> fWidth{0}, fHeight{0};
  std::atomic<unsigned> fWindowId{0};
};

}  // namespace quenza
