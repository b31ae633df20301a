#pragma once
// What the comparisons with sox share: the sox effects nearest to the chain compressor ->
// nine-band filter (bands alternately at 100% and 50%) -> echo with their defaults.

#include <string>

#include "BenchClocks.h"

namespace tarvex::bench {

// compand with the compressor's default curve (0 dB and -30 dB thresholds, half compression,
// 1.5 s release), nine equalizer bands at the filter's band centres with the 50% bands 6 dB
// down, and the echo's default taps.
inline std::string SoxEffects(int rate) {
  std::string e = "compand 0,1.5 -200,-185,-30,-15,0,0 0 -200 0";
  const int spacing = rate / 16;
  for (int b = 0; b < 9; ++b) {
    int f = b * spacing;
    if (b == 0) f = 100;
    if (b == 8) f = rate / 2 - 1000;
    e += " equalizer " + std::to_string(f) + " " + std::to_string(spacing) + "h " +
         (b % 2 == 0 ? "0" : "-6");
  }
  e += " echo 1 1 100 0.5 200 0.25 300 0.12 400 0.06 500 0.03 600 0.01";
  return e;
}

}  // namespace tarvex::bench
