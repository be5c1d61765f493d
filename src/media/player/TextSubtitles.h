#pragma once
// Text subtitles (SubRip, ASS, WebVTT, mov_text...) drawn with libass: the subtitle
// thread adds the decoder's events, the play thread draws those showing at a picture's
// time into its planes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "media/player/PlayerMath.h"

struct AVCodecContext;
struct ass_library;
struct ass_renderer;
struct ass_track;

namespace quenza {

class TTextSubtitles {
 public:
  // Null when libass cannot be set up; the styles come from the decoder's header.
  static std::unique_ptr<TTextSubtitles> Create(const AVCodecContext* decoder);
  ~TTextSubtitles();
  TTextSubtitles(const TTextSubtitles&) = delete;
  TTextSubtitles& operator=(const TTextSubtitles&) = delete;

  // One decoded event line ("ReadOrder,Layer,Style,...,Text"), times in milliseconds.
  void Add(char* line, int64_t startMs, int64_t durationMs);
  // Forgets every event (after a seek).
  void Flush();
  // Blends the events showing at timeMs into a width x height picture whose planes
  // `planes` gives (called only when something shows; null gives up). False when nothing
  // was drawn.
  bool Draw(int width, int height, int64_t timeMs, const std::function<const TYuvPlanes*()>& planes);

 private:
  TTextSubtitles() = default;
  std::mutex fLock;
  ass_library* fLibrary = nullptr;
  ass_renderer* fRenderer = nullptr;
  ass_track* fTrack = nullptr;
  int fWidth = 0, fHeight = 0;
};

}  // namespace quenza
