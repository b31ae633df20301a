#pragma once
// What the engine hands to a signal display: the analysed connection's two samples per frame and
// the sample rate of that connection.

#include <atomic>

#include "chart/EngineState.h"

namespace tarvex {

class CGraphFeed {
 public:
  CGraphFeed() = default;
  CGraphFeed(const CGraphFeed&) = delete;
  CGraphFeed& operator=(const CGraphFeed&) = delete;
  virtual ~CGraphFeed() = default;

  // Stores one frame (channel 0, channel 1) and moves the write position on. Engine thread only;
  // never blocks and never allocates (a display that is busy copying out drops or overwrites).
  virtual void PutFrame(float ch0, float ch1) noexcept = 0;
  // The rate of the analysed connection, 0 for no signal; the graph rebuilds for it at its next
  // update. Engine thread, or the GUI thread when a chart closes.
  virtual void RequestSampleRate(int rate) noexcept = 0;
};

}  // namespace tarvex
