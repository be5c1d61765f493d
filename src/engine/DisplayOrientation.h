#pragma once
// How a video stream's display matrix shows its coded pictures (what phones record):
// a quarter turn, a mirror, or both, and the filters that turn the picture upright.

struct AVStream;

namespace quenza {

struct TDisplayOrientation {
  // Filter chain that makes a coded picture look as displayed; empty when it already does.
  const char* filters = "";
  // A quarter turn: the displayed picture is as wide as the coded one is high.
  bool swapsSides = false;

  bool Upright() const { return !*filters; }
};

// The orientation of a stream's display matrix; upright without one, and for matrices
// that are no quarter turn or mirror (those are left alone).
TDisplayOrientation StreamDisplayOrientation(const AVStream* st);

}  // namespace quenza
