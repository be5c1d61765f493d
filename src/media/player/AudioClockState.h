#pragma once

#include <atomic>

namespace quenza {

// What the last sound callback left: the audio clock at the end of what the device was
// given, when the callback ran, whether it had only silence, and the decoded bytes it kept.
// One writer (the callback) and any number of readers, who always see the four values of
// one callback together (a sequence counter; the writer never waits).
struct TAudioClockSample {
  double Published = 0.0;
  double CallbackTime = 0.0;
  bool Starved = true;
  int Buffered = 0;
};

class TAudioClockState {
 public:
  void Publish(const TAudioClockSample& sample);
  TAudioClockSample Read() const;

 private:
  std::atomic<unsigned> fSeq{0};
  std::atomic<double> fPublished{0.0}, fCallbackTime{0.0};
  std::atomic<bool> fStarved{true};
  std::atomic<int> fBuffered{0};
};

}  // namespace quenza
