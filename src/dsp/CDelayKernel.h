#pragma once
// The rings of past samples behind the delay (one tap a settable time back) and the echo (the
// direct signal plus eight taps at equal spacing, each with its own level). Engine thread only;
// rings are allocated only when a rate or a whole set of settings is applied.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dsp/CDelaySettings.h"

namespace tarvex {

class CDelayKernel {
 public:
  static constexpr int kMaxChannels = 2;
  // Longest ring, in frames: a damaged "MaxDelay" cannot ask for unbounded memory.
  static constexpr std::uint32_t kMaxLength = 1u << 26;

  CDelayKernel(const CDelaySettings& settings, int channels);

  // Re-derives the counts for the rate, drops the rings and, outside a whole re-application,
  // allocates new ones.
  void SetSampleRate(int rate, bool applyingAll);
  // Any setting changed. Inside a whole re-application the rings are made for the new length;
  // otherwise the rings and write index stay, and a longer "MaxDelay" than the rings hold is
  // refused until the next re-application.
  void SettingsChanged(int rate, bool applyingAll);
  void Process(const float* in, float* out);
  // Process over a block, through out (the component's m_Out) as the component's frame call
  // would (see LoopFrames).
  void ProcessFrames(const float* input, float* output, int frames, float* out);

  std::uint32_t m_WriteIndex = 0;
  std::uint32_t m_DelaySamples = 0;
  std::uint32_t m_Length = 1;

 private:
  std::uint32_t LengthFor(int rate) const;
  // The delay count, clamped to the ring (a delay of m_Length or more would wrap round).
  void SetDelay(double frames);
  void AllocateLines();

  const CDelaySettings& m_Settings;
  int m_Channels;
  std::unique_ptr<float[]> m_pLine[kMaxChannels];
  std::uint32_t m_Capacity = 0;  // frames allocated in each ring
};

class CReverbKernel {
 public:
  static constexpr int kMaxChannels = 2;
  static constexpr int kTaps = CReverbSettings::kTaps;

  CReverbKernel(const CReverbSettings& settings, int channels);

  // Allocates rings of 4.5 s of the rate and restarts at write index 0.
  void SetSampleRate(int rate);
  // Any setting changed: the tap spacing follows "Delay"; the rings stay.
  void SettingsChanged(int rate);
  void Process(const float* in, float* out);
  // Process over a block, through out (the component's m_Out) as the component's frame call
  // would (see LoopFrames), with the same sums in the same order: the block's frames go into the
  // ring first, then each group of values takes every tap's level times the ring in tap order,
  // rounded as the frame call rounds.
  void ProcessFrames(const float* input, float* output, int frames, float* out);

  std::uint32_t m_WriteIndex = 0;
  std::uint32_t m_Length = 0;
  std::uint32_t m_TapSpacing = 0;

  // One tap of level not 0 over a chunk: its values (the ring's, channels side by side) from run
  // up to split, then from the ring's start.
  struct Tap {
    const double* run;
    std::size_t split;
    double level;
  };
  // Sums the taps over values into sums (from 0), with the frame call's roundings value by value.
  // A summing may read up to kLinePad values past the end of a run or of the ring (it stores
  // nothing it reads there): the ring is allocated that much longer.
  using SumTaps = void (*)(const Tap* taps, int tapCount, const double* line, std::size_t values, float* sums);
  static constexpr std::size_t kLinePad = 128;
  // A way of summing the taps, and whether this processor runs it.
  struct Summing {
    const char* name;
    bool (*runs)();
    SumTaps sum;
  };
  // Every summing built in, widest first; the last runs everywhere.
  static std::span<const Summing> Summings();
  // The summing ProcessFrames uses: the widest the processor runs, unless a test picks another.
  void UseSumming(SumTaps sum) { m_SumTaps = sum; }

 private:
  static constexpr int kChunkFrames = 256;
  static SumTaps WidestSumming();
  // Writes n samples into the ring widened to double. The widening is exact: any way of doing it
  // gives the same bits, so the widest the processor runs is taken whatever summing is used.
  using Widen = void (*)(const float* from, double* to, std::size_t n);
  static Widen WidestWiden();
  void SetSpacing(int rate);
  // ProcessFrames for up to kChunkFrames frames, none of which a tap reads before the chunk
  // writes it.
  void ProcessChunk(const float* input, float* output, int frames);

  // ProcessChunk's sums of a one-channel echo.
  alignas(16) float m_Sums[kChunkFrames] = {};
  SumTaps m_SumTaps = WidestSumming();
  Widen m_Widen = WidestWiden();

  const CReverbSettings& m_Settings;
  int m_Channels;
  // One ring of frames, the channels of a frame side by side: a tap reads one place for both. The
  // samples are held widened to double (exactly) when written, so no tap widens them again.
  std::unique_ptr<double[]> m_pLine;
};

}  // namespace tarvex
