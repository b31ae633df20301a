#include "dsp/CDelayKernel.h"

#include <algorithm>

#include "dsp/SampleMath.h"

namespace tarvex {

CDelayKernel::CDelayKernel(const CDelaySettings& settings, int channels)
    : m_Settings(settings), m_Channels(std::clamp(channels, 1, kMaxChannels)) {}

std::uint32_t CDelayKernel::LengthFor(int rate) const {
  return TruncClamp<std::uint32_t>(static_cast<double>(rate) * m_Settings.m_MaxDelay + 1.0, 1u,
                                   kMaxLength);
}

void CDelayKernel::SetDelay(double frames) {
  m_DelaySamples = TruncClamp<std::uint32_t>(frames + 0.499999999999, 0u, m_Length - 1);
}

void CDelayKernel::AllocateLines() {
  for (int c = 0; c < m_Channels; ++c)
    m_pLine[c] = std::make_unique<float[]>(m_Length);  // zero-filled
  m_Capacity = m_Length;
}

void CDelayKernel::SetSampleRate(int rate, bool applyingAll) {
  m_WriteIndex = 0;
  m_Length = LengthFor(rate);
  SetDelay(static_cast<double>(rate) * m_Settings.m_Delay);
  for (auto& line : m_pLine) line.reset();
  m_Capacity = 0;
  if (rate != 0 && !applyingAll) AllocateLines();
}

void CDelayKernel::SettingsChanged(int rate, bool applyingAll) {
  const std::uint32_t length = LengthFor(rate);
  if (applyingAll || m_Capacity == 0 || length <= m_Capacity) {
    m_Length = length;
    if (m_WriteIndex >= m_Length) m_WriteIndex %= m_Length;
  }
  // The product is held as a float before rounding, as a slider's value would be.
  SetDelay(static_cast<float>(static_cast<float>(rate) * m_Settings.m_Delay));
  if (rate != 0 && applyingAll) AllocateLines();
}

void CDelayKernel::Process(const float* in, float* out) {
  const std::uint32_t w = m_WriteIndex;
  const std::uint32_t d = m_DelaySamples;
  const std::uint32_t r = w >= d ? w - d : w + m_Length - d;
  for (int c = 0; c < m_Channels; ++c) {
    float* line = m_pLine[c].get();
    if (line == nullptr) {
      out[c] = 0.0f;
      continue;
    }
    line[w] = in[c];
    out[c] = line[r];
  }
  m_WriteIndex = w + 1 == m_Length ? 0 : w + 1;
}

CReverbKernel::CReverbKernel(const CReverbSettings& settings, int channels)
    : m_Settings(settings), m_Channels(std::clamp(channels, 1, kMaxChannels)) {}

void CReverbKernel::SetSpacing(int rate) {
  // Eight spacings must stay inside the ring: a longer spacing is clamped to the longest echo the
  // ring can hold instead of reading a wrapped-round position.
  const std::uint32_t longest = m_Length > 0 ? (m_Length - 1) / (kTaps - 1) : 0;
  m_TapSpacing = TruncClamp<std::uint32_t>(
      static_cast<double>(rate) * m_Settings.m_Delay * 0.001 + 0.499999, 0u, longest);
}

void CReverbKernel::SetSampleRate(int rate) {
  m_WriteIndex = 0;
  const std::int64_t product = static_cast<std::int64_t>(rate) * 4500;
  m_Length = TruncClamp<std::uint32_t>(static_cast<double>(product) * 0.001 + 1.0);
  for (auto& line : m_pLine) line.reset();
  if (rate != 0 && m_Length != 0) {
    for (int c = 0; c < m_Channels; ++c)
      m_pLine[c] = std::make_unique<float[]>(m_Length);  // zero-filled
  }
  SetSpacing(rate);
}

void CReverbKernel::SettingsChanged(int rate) { SetSpacing(rate); }

void CReverbKernel::Process(const float* in, float* out) {
  const std::uint32_t w = m_WriteIndex;
  for (int c = 0; c < m_Channels; ++c) {
    if (m_pLine[c]) m_pLine[c][w] = in[c];
    out[c] = 0.0f;
  }
  const float* levels = m_Settings.m_Levels;
  std::uint32_t r = w;  // tap k reads k spacings back, wrapped into the ring
  for (int k = 0; k < kTaps; ++k) {
    const double level = static_cast<double>(levels[k]);
    for (int c = 0; c < m_Channels; ++c) {
      const float* line = m_pLine[c].get();
      if (line == nullptr) continue;
      out[c] = static_cast<float>(line[r] * level * 0.01 + out[c]);
    }
    r = r >= m_TapSpacing ? r - m_TapSpacing : r + m_Length - m_TapSpacing;
  }
  if (m_Length != 0) m_WriteIndex = w + 1 == m_Length ? 0 : w + 1;
}

}  // namespace tarvex
