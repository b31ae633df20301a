#include "dsp/CLF_FilterKernel.h"

#include <algorithm>
#include <cstring>

#include "chart/FrameLoop.h"
#include "dsp/SampleMath.h"

namespace tarvex {

namespace {

struct StageSpec {
  double a;
  double b;
  bool kindB;
};

constexpr StageSpec kSharpStages[] = {
    {-0.3259, 0.3259, false}, {1.3259, -1.6518, false}, {1.3259, 0.0, true},
    {-0.3259, 1.6518, false}, {0.0, -0.3259, false}};
constexpr StageSpec kPlainStages[] = {{1.0, -1.0, false}, {1.0, 0.0, true}, {0.0, 1.0, false}};

}  // namespace

void CSegmentController::SetSharp(bool sharp) {
  const StageSpec* specs = sharp ? kSharpStages : kPlainStages;
  m_StageCount = sharp ? 5 : 3;
  for (int i = 0; i < m_StageCount; ++i) {
    m_Segments[i] = CFilterSegment{0.0, specs[i].a, specs[i].b, 0.0, specs[i].kindB};
  }
}

void CSegmentController::Clear() {
  for (int i = 0; i < m_StageCount; ++i) m_Segments[i].m_Acc = m_Segments[i].m_Acc2 = 0.0;
}

double CSegmentController::Evaluate(std::int32_t start, const float* ring) {
  m_RingIndex = start;
  m_Sample = ring[start];
  m_PrevProduct = 0.0;
  m_Sum = 0.0;
  const double n = m_Step;
  for (int i = 0; i < m_StageCount; ++i) {
    CFilterSegment& s = m_Segments[i];
    const double p = m_Sample;
    m_RingIndex += m_Step;
    if (m_RingIndex >= m_RingLength) m_RingIndex -= m_RingLength;
    m_Sample = ring[m_RingIndex];
    const double t = s.m_A * m_Sample;
    if (s.m_bKindB) {
      s.m_Acc2 += t - m_PrevProduct;
    } else {
      s.m_Acc += (m_Sample - p) / n;
      s.m_Acc2 += s.m_B * s.m_Acc - m_PrevProduct + t;
    }
    m_Sum += s.m_Acc2;
    m_PrevProduct = t;
  }
  return m_Sum;
}

CLF_FilterKernel::CLF_FilterKernel(const CLF_FilterSettings& settings, int channels)
    : m_Settings(settings), m_Channels(std::clamp(channels, 1, kMaxChannels)) {}

std::int32_t CLF_FilterKernel::ComputeN(int rate) const {
  const int cutoff = m_Settings.m_CutoffFrequency;
  if (cutoff == 0 || rate <= 0) return 0;
  // The chain walks at most five steps of N inside a ring made for rate / 40: cut-offs below
  // 20 Hz act as 20 Hz instead of reading past the stored signal.
  return std::min<std::int32_t>(rate / (2 * cutoff), m_M);
}

void CLF_FilterKernel::SetSampleRate(int rate) {
  if (rate <= 0) {
    for (int c = 0; c < kMaxChannels; ++c) {
      m_pRing[c].reset();
      m_pMeanBuf[c].reset();
    }
    m_M = 0;
    return;
  }
  m_M = rate / 40;
  m_N = ComputeN(rate);
  m_RingLength = m_SegmentCount * m_M + 1;
  for (CSegmentController& ctl : m_Controller) {
    ctl.m_Step = m_N;
    ctl.m_RingLength = m_RingLength;
  }
  ComputeDelays();
  for (int c = 0; c < m_Channels; ++c) {
    m_pMeanBuf[c] = std::make_unique<double[]>(static_cast<std::size_t>(m_M));
    m_pRing[c] = std::make_unique<float[]>(static_cast<std::size_t>(5 * m_M + 1));
  }
  ResetBuffers();
}

void CLF_FilterKernel::SettingsChanged(const char* name, bool applyingAll, int rate) {
  const bool sharpChanged = std::strcmp(name, "Sharp roll-off") == 0;
  const std::int32_t oldN = m_N;
  m_N = ComputeN(rate);
  for (CSegmentController& ctl : m_Controller) ctl.m_Step = m_N;
  if (applyingAll || sharpChanged) m_SegmentCount = m_Settings.m_bSharpRollOff ? 5 : 3;
  if (!applyingAll && !sharpChanged && m_N == oldN) return;
  m_RingLength = m_SegmentCount * m_M + 1;
  for (CSegmentController& ctl : m_Controller) ctl.m_RingLength = m_RingLength;
  ComputeDelays();
  ResetBuffers();
}

void CLF_FilterKernel::ComputeDelays() {
  m_bSharp = m_Settings.m_bSharpRollOff;
  const double f = m_bSharp ? 2.0 : 1.5;
  for (CSegmentController& ctl : m_Controller) ctl.SetSharp(m_bSharp);
  m_DelayIndex = TruncToInt32(m_N * f + 1.0);
  m_EvalIndex = 0;
  if (m_RingLength != 0)
    m_WriteIndex = m_DelayIndex + m_RingLength - TruncToInt32(m_M * f + 1.0) - 1;
  if (m_N != 0)
    m_OutScale = 1.0 / (2.0 * m_N);
  else
    m_DelayIndex = 0;
  m_MeanIndex = 0;
}

void CLF_FilterKernel::ResetBuffers() {
  for (int c = 0; c < kMaxChannels; ++c) {
    if (m_pRing[c]) std::fill_n(m_pRing[c].get(), m_RingLength, 0.0f);
    if (m_pMeanBuf[c]) std::fill_n(m_pMeanBuf[c].get(), m_N, 0.0);
    m_MeanSum[c] = m_PrevMeanSum[c] = 0.0;
    m_Controller[c].Clear();
  }
}

void CLF_FilterKernel::Process(const float* in, float* out) {
  if (!m_pRing[0]) {
    // No rate, no rings: silence.
    for (int c = 0; c < m_Channels; ++c) out[c] = 0.0f;
    return;
  }
  const bool highPass = m_Settings.m_FilterType == FilterType::HighPass;
  for (int c = 0; c < m_Channels; ++c) {
    float* ring = m_pRing[c].get();
    ring[m_WriteIndex] = in[c];
    const double delayed = ring[m_DelayIndex];
    if (m_N == 0) {
      out[c] = static_cast<float>(delayed);
      continue;
    }
    const double y = m_Controller[c].Evaluate(m_EvalIndex, ring) * m_OutScale;
    double z = y;
    if (m_bSharp) {
      double& slot = m_pMeanBuf[c][static_cast<std::size_t>(m_MeanIndex)];
      m_MeanSum[c] += y - slot;
      slot = y;
      z = (m_MeanSum[c] + m_PrevMeanSum[c]) / (2.0 * m_N);
      m_PrevMeanSum[c] = m_MeanSum[c];
    }
    out[c] = static_cast<float>(highPass ? delayed - z : z);
  }
  if (m_RingLength != 0) {
    if (++m_EvalIndex == m_RingLength) m_EvalIndex = 0;
    if (++m_DelayIndex == m_RingLength) m_DelayIndex = 0;
    if (++m_WriteIndex == m_RingLength) m_WriteIndex = 0;
  }
  if (m_N != 0 && ++m_MeanIndex == m_N) m_MeanIndex = 0;
}

void CLF_FilterKernel::ProcessFrames(const float* input, float* output, int frames, float* out) {
  LoopFrames(out, input, output, frames, [this](const float* in, float* o) { Process(in, o); });
}

}  // namespace tarvex
