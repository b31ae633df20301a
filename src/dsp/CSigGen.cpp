#include "dsp/CSigGen.h"

#include <cmath>
#include <limits>

#include "chart/CRates.h"
#include "chart/EngineState.h"
#include "chart/FrameLoop.h"
#include "dsp/CSineTable.h"
#include "dsp/SampleMath.h"

namespace tarvex {

namespace {
constexpr std::int64_t kNsPerSecond = 1000000000;
// The longest chirp on or off time in frames (a day at the highest rate); the counter stays far
// from overflowing.
constexpr std::int64_t kMaxChirpFrames = std::int64_t{86400} * 100000;

// Period in nanoseconds of a frequency, truncated; 1 for 0 Hz. A negative frequency (a damaged
// chart) is taken by its size.
std::int64_t PeriodOf(float frequency) {
  if (frequency == 0.0f) return 1;
  const double p = static_cast<double>(kNsPerSecond) / std::fabs(static_cast<double>(frequency));
  if (!(p < static_cast<double>(std::numeric_limits<std::int64_t>::max() / 4)))
    return std::numeric_limits<std::int64_t>::max() / 4;
  return p < 1.0 ? 1 : static_cast<std::int64_t>(p);
}
}  // namespace

CSigGen::CSigGen(int numInputs, int numOutputs, const CSigGenSettings* settings)
    : CTemplateComponent<CSigGenSettings>(numInputs, numOutputs, settings, 1) {}

std::int32_t CSigGen::Rate() const {
  return m_pRate != nullptr ? m_pRate->load(std::memory_order_relaxed) : 0;
}

std::int32_t CSigGen::Wrap(std::int64_t index) const {
  // A frequency at or above the rate steps past the table's end; reduce as often as needed.
  std::int64_t r = index % m_TableSize;
  if (r < 0) r += m_TableSize;
  return static_cast<std::int32_t>(r);
}

std::int32_t CSigGen::StepIndex(std::int32_t index, double frequency) const {
  const double step = 2.0 * frequency;
  const double bounded = std::fmod(step, static_cast<double>(m_TableSize));
  return Wrap(static_cast<std::int64_t>(index) + TruncClamp<std::int64_t>(bounded));
}

std::int32_t CSigGen::TableOffset() const {
  switch (m_pSettings->m_PhaseDiff) {
    case PhaseDiff::HalfPeriod: return m_TableSize / 2;
    case PhaseDiff::QuarterPeriod: return m_TableSize / 4;
    default: return 0;
  }
}

int CSigGen::NextRandom() {
  std::uint32_t& state = EngineState().m_NoiseRandom;
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

void CSigGen::Process() {
  if (Rate() == 0) {
    m_Out[0] = 0.0f;
    m_Out[1] = 0.0f;
    return;
  }
  const double level = m_Level;
  m_Out[0] = static_cast<float>(GetSample(0) * level);
  m_Out[1] = static_cast<float>(GetSample(1) * level);
}

void CSigGen::ProcessBlock(const float* input, float* output, int frames) {
  LoopFrames(m_Out, input, output, frames, [this](const float*, float*) { CSigGen::Process(); });
}

double CSigGen::GetSample(int channel) {
  const CSigGenSettings& s = *m_pSettings;
  const std::int32_t rate = Rate();
  if (channel == 0 && rate > 0) {
    m_Phase += kNsPerSecond / rate;
    if (m_Phase > m_Period) {
      m_Phase -= m_Period;
      if (m_Phase > m_Period) m_Phase %= m_Period;  // a period shorter than one frame
    }
  }
  std::int64_t p = m_Phase;
  const std::int64_t period = m_Period > 0 ? m_Period : 1;
  if (channel == 1) {
    if (s.m_PhaseDiff == PhaseDiff::HalfPeriod) p = (m_Phase + period / 2) % period;
    if (s.m_PhaseDiff == PhaseDiff::QuarterPeriod) p = (m_Phase + period / 4) % period;
  }
  const bool hasTable = m_pSineTable != nullptr && m_TableSize > 0;

  switch (s.m_Shape) {
    case ShapeType::Sine:
      if (m_Frequency == 0.0f) return 1.0;
      if (!hasTable) return 0.0;
      if (channel == 0) {
        m_TableIndex = StepIndex(m_TableIndex, m_Frequency);
        return Entry(m_TableIndex);
      }
      return Entry(static_cast<std::int64_t>(m_TableIndex) + TableOffset());
    case ShapeType::Square:
      return p < period / 2 ? -1.0 : 1.0;
    case ShapeType::Rectangle:
      return static_cast<double>(p) < 0.01 * s.m_RectPerCent * static_cast<double>(period) ? -1.0
                                                                                            : 1.0;
    case ShapeType::Triangle:
      if (p <= period / 2) return static_cast<double>(p) * m_SlopePerNs - 1.0;
      return static_cast<double>(period - p) * m_SlopePerNs - 1.0;
    case ShapeType::Sawtooth:
      return static_cast<double>(p) * m_SlopePerNs - 1.0;
    case ShapeType::Noise:
      return (NextRandom() - 16384) / 16384.0;
    case ShapeType::Chirp: {
      if (!hasTable) return 0.0;
      // Saturated: a time from a damaged chart (NaN, infinite, huge) gives a bounded frame count.
      const auto on = TruncClamp<std::int64_t>(static_cast<double>(rate) * s.m_ChirpOnTime, 0, kMaxChirpFrames);
      const auto off = TruncClamp<std::int64_t>(static_cast<double>(rate) * s.m_ChirpOffTime, 0, kMaxChirpFrames);
      if (channel == 1) {
        return m_ChirpCounter >= on ? 0.0
                                    : Entry(static_cast<std::int64_t>(m_TableIndex) + TableOffset());
      }
      float f = 0.0f;
      // An on time of no frames is silent throughout; no frequency is needed then.
      if (on > 0) {
        const auto d = static_cast<double>(
            TruncClamp<std::int64_t>(static_cast<double>(s.m_ChirpEndFreq) - s.m_ChirpStartFreq));
        if (!s.m_bTriangle) {
          f = static_cast<float>(d * m_ChirpCounter / static_cast<double>(on) + s.m_ChirpStartFreq);
        } else {
          f = static_cast<float>(2.0 * d * m_ChirpCounter / static_cast<double>(on) +
                                 s.m_ChirpStartFreq);
          if (f >= s.m_ChirpEndFreq) f = 2.0f * s.m_ChirpEndFreq - f;
        }
        const auto half = static_cast<std::uint32_t>(rate / 2);
        if (static_cast<std::uint32_t>(TruncClamp<std::int64_t>(f)) >= half)
          f = static_cast<float>(half);
      }
      ++m_ChirpCounter;
      if (m_ChirpCounter >= on + off) m_ChirpCounter = 0;
      if (m_ChirpCounter >= on) return 0.0;
      m_TableIndex = StepIndex(m_TableIndex, f);
      return Entry(m_TableIndex);
    }
    case ShapeType::Harmonics: {
      if (!hasTable) return 0.0;
      float sum = 0.0f;
      const std::int32_t offset = channel == 1 ? TableOffset() : 0;
      for (int m = 0; m < CSigGenSettings::kHarmonics; ++m) {
        if (channel == 0)
          m_HarmonicIndex[m] = StepIndex(m_HarmonicIndex[m],
                                         static_cast<double>(m + 1) * s.m_FundamentalFreq);
        sum += static_cast<float>(0.01 * s.m_HarmonicLevels[m] *
                                  Entry(static_cast<std::int64_t>(m_HarmonicIndex[m]) + offset));
      }
      return sum;
    }
  }
  return 0.0;
}

void CSigGen::SetSampleRate(int rate) {
  // A rate no sub-group may hold (a chart refuses it) sizes no table.
  if (rate <= 0 || !CRates::IsSubGroupRate(rate)) return;
  m_TableIndex = 0;
  for (std::int32_t& h : m_HarmonicIndex) h = 0;
  m_pSineTable = CSineTable::For(rate);
  m_TableSize = CSineTable::Size(rate);
  if (m_Frequency != 0.0f) m_Period = PeriodOf(m_Frequency);
  if (static_cast<float>(rate / 2) == m_Frequency) m_TableIndex = rate / 2;
}

void CSigGen::SettingsChanged(CBaseSettingInfo* info) {
  CSigGenSettings& s = *m_pSettings;
  m_Level = static_cast<float>(s.m_Vol.GetGain());
  if (s.m_ChirpStartFreq == 0.0f) s.m_ChirpStartFreq = 1.0f;
  if (s.m_ChirpEndFreq == 0.0f) s.m_ChirpEndFreq = 1.0f;
  const bool frequency = info->HasName("Frequency");
  const bool shape = info->HasName("Shape");
  if (frequency) {
    m_Frequency = s.m_Frequency;
    const std::int32_t rate = Rate();
    if (static_cast<float>(rate / 2) == m_Frequency) m_TableIndex = rate / 2;
    m_Period = PeriodOf(m_Frequency);
  }
  if (shape) m_Phase = 0;
  if (!frequency && !shape) return;
  switch (s.m_Shape) {
    case ShapeType::Square:
    case ShapeType::Triangle:
      if (m_Frequency != 0.0f) {
        const auto h = TruncClamp<std::int64_t>(5.0e8 / std::fabs(static_cast<double>(m_Frequency)));
        if (h != 0) m_SlopePerNs = 2.0 / static_cast<double>(h);
      }
      break;
    case ShapeType::Sawtooth:
      if (m_Frequency != 0.0f) {
        const std::int64_t p = PeriodOf(m_Frequency);
        if (p != 0) m_SlopePerNs = 2.0 / static_cast<double>(p);
      }
      break;
    case ShapeType::Chirp:
      m_ChirpCounter = 0;
      break;
    default:
      break;
  }
}

}  // namespace tarvex
