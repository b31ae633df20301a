#pragma once
// The cut-off frequencies a low-frequency filter can realise at a sample rate: those whose half
// period is a whole number of samples, r / (2 N). Pure arithmetic, any thread.

#include <cstdint>

namespace tarvex {

class CCutoffGrid {
 public:
  explicit CCutoffGrid(std::uint32_t rate) : m_Rate(rate) {}

  // The realisable cut-off nearest to f (whole hertz). Values between 1 and 19 jump to 20 when
  // above the stored cut-off, else to 0; 0 stays 0 (the filter is off). Without a rate nothing
  // is realisable: 0.
  int Realisable(int f, int stored) const;
  // Half period in samples of a cut-off as the filter takes it (r / (2 c) truncated); 0 for
  // cut-off 0 or no rate.
  int HalfPeriod(int cutoff) const;
  // The cut-off of a half period, truncated to whole hertz; 0 for half period 0.
  int CutoffOf(int halfPeriod) const;

  // What the window shows for a stored cut-off: its half period, the realised frequency, the
  // value label on a grid that suits the distance to the next realisable cut-off, and the
  // slider's line size (about one realisable step).
  struct Shown {
    int halfPeriod = 0;
    float cutoff = 0.0f;
    int label = 0;
    int lineSize = 1;
  };
  Shown Show(int stored) const;

 private:
  std::uint32_t m_Rate;
};

}  // namespace tarvex
