#pragma once
// The finite impulse response of the nine-band filter (coefficients designed from the band
// levels by cosine modulation of a fixed low-pass prototype) and of the band-pass filter.
// Engine thread only; only SetSampleRate allocates (the rate's cosine table).

#include <cstdint>
#include <memory>

#include "dsp/CFilterSettings.h"

namespace tarvex {

class CFilterKernel {
 public:
  static constexpr int kMaxChannels = 2;
  static constexpr int kMaxTaps = 65;
  static constexpr int kShortTaps = 33;
  static constexpr int kLevelsDiffer = -1;

  CFilterKernel(const CFilterSettings& settings, int channels);

  // Rebuilds the cosine table of one period in `rate` entries and designs; rate 0 only drops it.
  void SetSampleRate(int rate);
  // A setting changed: `name` is the changed descriptor's name; applyingAll is the component's
  // busy flag of a whole re-application.
  void SettingsChanged(const char* name, bool applyingAll, int rate);
  void Design(int rate);
  void Process(const float* in, float* out);
  // Process over a block, through out (the component's m_Out) as the component's frame call
  // would (see LoopFrames), with the same sums in the same order: both channels side by side in
  // SSE2 doubles, over a window of the block's samples converted to double once.
  void ProcessFrames(const float* input, float* output, int frames, float* out);

  // The taps in use: 33 or 65. A stored length other than those two is refused and the last
  // valid one stays.
  int Length() const { return m_Length; }
  const double* Coefficients() const { return m_Coeffs; }
  const double* CosTable() const { return m_pCosTable.get(); }
  int CommonLevel() const { return m_CommonLevel; }

  // The low-pass prototypes (cut-off at 1/32 of the rate), 33 and 65 taps.
  static const float* Prototype(int length);

 private:
  void ClearHistories();
  // Convolves up to kChunkFrames frames (levels differing) and moves the histories on.
  void ConvolveChunk(const float* input, float* output, int frames);

  static constexpr int kChunkFrames = 128;

  const CFilterSettings& m_Settings;
  int m_Channels;
  int m_Length = kShortTaps;
  // Each history is a ring written twice (at p and p + length), so the last `length` samples,
  // oldest first, always lie contiguous at m_History[c] + m_Pos + 1.
  float m_History[kMaxChannels][2 * kMaxTaps] = {};
  int m_Pos = 0;
  double m_Coeffs[kMaxTaps] = {};
  int m_CommonLevel = 100;  // the level all nine bands share, or kLevelsDiffer
  std::unique_ptr<double[]> m_pCosTable;
  int m_TableRate = 0;  // entries of m_pCosTable
  // ConvolveChunk's window: the len - 1 samples before the chunk, then the chunk's, as
  // (left, right) pairs of doubles.
  alignas(16) double m_Window[2 * (kMaxTaps - 1 + kChunkFrames)] = {};
};

// The band-pass filter: 20 taps over coefficients that are all 0.
class CBPFKernel {
 public:
  static constexpr int kTaps = 20;
  explicit CBPFKernel(int channels) : m_Channels(channels > 2 ? 2 : channels) {}
  void Process(const float* in, float* out);

 private:
  int m_Channels;
  double m_Coeffs[kTaps] = {};
  // Rings written twice, as the nine-band filter's histories.
  float m_History[2][2 * kTaps] = {};
  int m_Pos = 0;
};

}  // namespace tarvex
