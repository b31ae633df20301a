#pragma once
// The low-frequency filter's processing: per channel a chain of three or five running-sum stages
// that walks a ring of past samples in steps of N = rate / (2 x cut-off), optionally followed by a
// running mean over N; the high pass is the delayed input minus the low pass. Engine thread
// only; only SetSampleRate allocates (the rings and mean buffers of the rate).

#include <cstdint>
#include <memory>

#include "dsp/CLF_FilterSettings.h"

namespace tarvex {

// One stage of the chain.
struct CFilterSegment {
  double m_Acc = 0.0;   // running sum of differences
  double m_A = 0.0;     // coefficient a
  double m_B = 0.0;     // coefficient b
  double m_Acc2 = 0.0;  // second running sum
  bool m_bKindB = false;
};

// The stage chain of one channel. The stages live inline, so re-forming the chain on a setting
// change allocates nothing.
class CSegmentController {
 public:
  static constexpr int kMaxStages = 5;
  void SetSharp(bool sharp);
  void Clear();
  double Evaluate(std::int32_t start, const float* ring);

  std::int32_t m_RingIndex = 0;
  double m_PrevProduct = 0.0;
  float m_Sample = 0.0f;
  double m_Sum = 0.0;
  CFilterSegment m_Segments[kMaxStages];
  int m_StageCount = 0;
  std::int32_t m_RingLength = 0;
  std::int32_t m_Step = 0;  // N
};

class CLF_FilterKernel {
 public:
  static constexpr int kMaxChannels = 2;

  CLF_FilterKernel(const CLF_FilterSettings& settings, int channels);

  // Allocates the rings and mean buffers of the rate and clears everything; rate 0 drops them.
  void SetSampleRate(int rate);
  // A setting changed: `name` is the changed descriptor's name; applyingAll is the busy flag.
  void SettingsChanged(const char* name, bool applyingAll, int rate);
  void Process(const float* in, float* out);
  // Process over a block, through out (the component's m_Out) as the component's frame call
  // would (see LoopFrames).
  void ProcessFrames(const float* input, float* output, int frames, float* out);

  std::uint8_t m_SegmentCount = 5;
  std::int32_t m_N = 0;
  std::int32_t m_RingLength = 0;
  std::int32_t m_EvalIndex = 0;
  std::int32_t m_DelayIndex = 0;
  std::int32_t m_WriteIndex = 0;
  std::int32_t m_MeanIndex = 0;
  double m_OutScale = 0.0;
  bool m_bSharp = true;  // the roll-off the chain was formed for

 private:
  std::int32_t ComputeN(int rate) const;
  void ComputeDelays();
  void ResetBuffers();

  const CLF_FilterSettings& m_Settings;
  int m_Channels;
  std::int32_t m_M = 0;  // rate / 40 of the rate the buffers were made for
  std::unique_ptr<float[]> m_pRing[kMaxChannels];
  std::unique_ptr<double[]> m_pMeanBuf[kMaxChannels];
  double m_MeanSum[kMaxChannels] = {};
  double m_PrevMeanSum[kMaxChannels] = {};
  CSegmentController m_Controller[kMaxChannels];
};

}  // namespace tarvex
