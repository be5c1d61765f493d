#pragma once
// Types of the player component shared by its parts and its users; plain declarations
// (no library is needed to use them: quenza-play's option parsing in app includes them).

#include <cstdint>

namespace quenza {

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };
// The state's name as the user sees it ("psPlay" ...).
constexpr const char* PlayStateName(TPlayState state) {
  switch (state) {
    case psPlay: return "psPlay";
    case psPause: return "psPause";
    case psResume: return "psResume";
    case psStep: return "psStep";
    case psStop: return "psStop";
    case psEnd: return "psEnd";
  }
  return "psStop";
}

// Kept for callers written for other systems: every driver plays through SDL's default.
enum TAudioDriver { adDefault, adDirectSound, adWaveOut };
enum TVideoDriver { vdDefault, vdDirectDraw, vdGDI };

// The clock the others follow.
enum TMasterClock { mcAudio, mcVideo };

// Seek flags (a set).
enum TSeekFlag : unsigned {
  sfBackward = 1,
  sfByte = 2,
  sfAny = 4,
  sfFrame = 8,
};
using TSeekFlags = unsigned;

// What a finished or running playback measured.
struct TPlayStatistics {
  int64_t Shown = 0;      // pictures shown
  int64_t Dropped = 0;    // pictures dropped for being late
  int64_t Discarded = 0;  // pictures decoded before a seek and never shown
  double MaxAVDrift = 0;  // largest |video clock - audio clock| at a shown picture while playing, seconds
};

}  // namespace quenza
