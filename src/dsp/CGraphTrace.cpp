// CGraph: point layout, trace heights with peak-keeping decimation, the two-stage FIR
// interpolator and the cursor's sample search.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/CGraph.h"

namespace tarvex {

std::int32_t CGraph::ClampHeight(double h) const {
  // Far enough outside the panel that a clipped line keeps its slope, never wrapping round.
  const double limit = 4.0 * std::max(1, m_Height) + 64.0;
  if (!(h == h)) return 0;  // NaN
  return static_cast<std::int32_t>(std::clamp(h, -limit, limit));
}

void CGraph::BuildInterpolators() {
  m_bInterpolators = true;
  m_FlushLength = kHalfLength + 2;
  m_Taps1.assign(kTaps1, 0.0f);
  m_Taps2.assign(kTaps2, 0.0f);
  m_Line1.assign(kTaps1, 0.0f);
  m_Line2.assign(kTaps2, 0.0f);
  std::vector<double> h1(kTaps1, 0.0), h2(kTaps2, 0.0);
  const double pi = std::numbers::pi;
  const int c1 = kHalfLength;  // half band
  h1[c1] = 0.5;
  h1[c1 - 1] = 1.0 / pi;
  for (int k = 3; k < kHalfLength; k += 2) h1[c1 - k] = std::sin(k * pi / 2) / (k * pi);
  const int c2 = 2 * kHalfLength;  // quarter band
  h2[c2] = 0.25;
  for (int k = 1; k <= c2; ++k) h2[c2 - k] = std::sin(k * pi / 4) / (k * pi);
  auto finish = [pi](std::vector<double>& h, std::vector<float>& out) {
    const int length = static_cast<int>(h.size()), centre = length / 2;
    for (int i = 0; i <= centre; ++i) {
      const int k = centre - i;
      h[i] *= 0.54 + 0.46 * std::cos(2 * pi * k / length);
    }
    for (int i = 0; i < centre; ++i) h[length - 1 - i] = h[i];
    double sum = 0.0;
    for (double v : h) sum += v;
    for (int i = 0; i < length; ++i) out[i] = static_cast<float>(2.0 * h[i] / sum);
  };
  finish(h1, m_Taps1);
  finish(h2, m_Taps2);
}

void CGraph::ComputeLayout() {
  const std::size_t points = m_PointCount == 0 ? 0 : static_cast<std::size_t>(m_Width + 1);
  m_XTable.assign(static_cast<std::size_t>(m_PointCount) + 1, 0);
  for (auto& p : m_Points) p.assign(points, TPoint{});
  m_ShownCount = 0;
  m_FirstShown = 0;
  if (m_PointCount == 0 || m_Active.m_SampleRate == 0) return;

  if (m_Active.m_bXLog) {
    m_pInterpY.clear();
    for (auto& p : m_InterpPoints) p.clear();
    const double half = m_Active.m_SampleRate / 2;
    const double perPoint = m_PointCount > 1 ? half / (m_PointCount - 1) : 0.0;
    const double f = perPoint > 0.0 ? m_Active.m_XStart / perPoint : 1.0;
    m_FirstShown = std::max(1, static_cast<std::int32_t>(f));
    for (std::int32_t i = 0; i < std::min(m_FirstShown, m_PointCount); ++i) m_XTable[i] = -9876543;
    const double p = m_PixPerXDiv / std::log10(4.0);
    std::int32_t previous = -9876543;
    for (std::int32_t i = m_FirstShown; i < m_PointCount && m_ShownCount < m_Width + 1; ++i) {
      const std::int32_t x = static_cast<std::int32_t>(0.49999 + (std::log10(double(i)) - std::log10(f)) * p);
      m_XTable[i] = x;
      if (x != previous) {
        for (auto& pts : m_Points) pts[m_ShownCount] = {x, 0};
        ++m_ShownCount;
        previous = x;
        if (m_ShownCount >= m_Width) break;
      }
    }
    m_Ratio1024Width = static_cast<float>(std::log10(1.024) * m_PixPerXDiv / std::log10(4.0));
    return;
  }

  m_ShownCount = std::min(m_Width + 1, m_PointCount);
  const double spacing = m_PointCount < 2 ? 0.0 : double(m_Width) / (m_PointCount - 1);
  for (std::int32_t i = 0; i < m_PointCount; ++i) m_XTable[i] = static_cast<std::int32_t>(i * spacing + 0.49999);
  m_XTable[m_PointCount] = 0;
  m_InterpTotal = kFactor1 * kFactor2 * (m_ShownCount - 1) + 1;
  m_pInterpY.clear();
  for (auto& p : m_InterpPoints) p.clear();
  const double s = m_ShownCount < 2 ? 0.0 : double(m_Width) / (m_ShownCount - 1);
  const bool interpolate = m_bInterpolators && s > 5.0;
  if (interpolate) {
    const std::size_t sub = static_cast<std::size_t>(kFactor1 * kFactor2 * m_ShownCount);
    for (auto& p : m_InterpPoints) p.assign(sub + 1, TPoint{});
    m_pInterpY.assign(sub, 0);
  }
  for (std::int32_t i = 0; i < m_ShownCount; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(0.49999 + i * s);
    for (auto& p : m_Points) p[i] = {x, 0};
    if (interpolate)
      for (int j = 0; j < 4; ++j)
        for (auto& p : m_InterpPoints) p[4 * i + j].x = static_cast<std::int32_t>(j * s / 4 + i * s + 0.49999);
  }
  if (interpolate)
    for (auto& p : m_InterpPoints) p[(m_ShownCount - 1) * 4].x = m_Width;
}

void CGraph::InterpolateSample(bool restart, float x, std::int32_t* output) {
  if (restart) m_OutputsProduced = m_OutputsWritten = 0;
  auto emit = [&](float z) {
    if (!output || m_OutputsWritten >= m_InterpTotal) return;
    if (m_OutputsProduced++ >= kSkipOutputs)
      output[m_OutputsWritten++] = ClampHeight(double(m_YScale) * z + m_YOffset);
  };
  auto stage2 = [&](float y) {
    float* line = m_Line2.data();
    std::move(line + 1, line + kTaps2, line);
    line[kTaps2 - 1] = 0.0f;
    double z = 0.0;
    for (int k = 0; k < kTaps2; ++k) z += double(line[k]) * m_Taps2[k];
    emit(static_cast<float>(z));
    std::move(line + 1, line + kTaps2, line);
    line[kTaps2 - 1] = y;
    emit(line[kTaps2 / 2]);
  };
  float* line = m_Line1.data();
  std::move(line + 1, line + kTaps1, line);  // the last slot keeps its value
  double y = 0.0;
  for (int k = 1; k < kTaps1 - 1; k += 2) y += double(line[k]) * m_Taps1[k];
  stage2(static_cast<float>(y));
  std::move(line + 1, line + kTaps1, line);
  line[kTaps1 - 1] = x;
  stage2(line[kTaps1 / 2]);
}

const std::int32_t* CGraph::ComputeTrace(int channel) {
  if (m_XTable.empty() || !m_pDisplay[channel] || m_PointCount == 0) return m_YBuffer.data();
  const float* buffer = m_pDisplay[channel].get();
  const double ref = std::log10(m_VertRange);
  const bool interpolate = !m_pInterpY.empty();
  // The shown block starts after the priming samples whenever the interpolators exist.
  const float* block = buffer + BlockOffset();
  if (interpolate)
    for (std::int32_t j = 0; j < kTaps1 / 2; ++j) InterpolateSample(j == 0, buffer[j], nullptr);
  std::int32_t counter = m_FirstShown;
  const std::int32_t flush = interpolate ? m_FlushLength : 0;
  std::int32_t lastHeight = 0;
  for (std::int32_t i = 0; i < m_ShownCount + flush; ++i) {
    float v;
    if (interpolate) {
      v = block[i];
    } else {
      if (counter >= m_PointCount) break;
      // Peak-keeping decimation over the points that share this pixel column.
      v = block[counter];
      const std::int32_t column = m_XTable[counter];
      ++counter;
      while (counter < m_PointCount && m_XTable[counter] == column) {
        if (std::fabs(block[counter]) > std::fabs(v)) v = block[counter];
        ++counter;
      }
    }
    if (m_Active.m_bYLog) {
      if (i < m_ShownCount) {
        m_YBuffer[i] = v <= 0.0f ? 0
                                 : ClampHeight((10.0 * (std::log10(double(v)) - ref) - m_Active.m_LogMax) * m_PixPerDB +
                                               m_Height - 1);
        lastHeight = m_YBuffer[i];
      }
    } else {
      if (i < m_ShownCount) {
        m_YBuffer[i] = ClampHeight(double(m_YScale) * v + m_YOffset);
        lastHeight = m_YBuffer[i];
      }
      if (interpolate) InterpolateSample(i == 0, v, m_pInterpY.data());
    }
  }
  if (m_Active.m_TrigChannel - 1 == channel && m_ShownCount > 0) {
    std::int32_t h = 0;
    switch (m_Active.m_TrigPosition) {
      case TrigPosition::Left: h = m_YBuffer[0]; break;
      case TrigPosition::Right: h = lastHeight; break;
      case TrigPosition::Centre: h = m_YBuffer[m_ShownCount / 2]; break;
      default: break;
    }
    m_TrigHeight = m_Height - h;
  }
  if (channel == m_CursorChannel) {
    if (m_CursorMode != 2) {
      m_CursorIndex[channel] = FindCursorSample(channel);
      m_CursorX[channel] = GetXStep() * (m_CursorIndex[channel] - m_InterpOffset);
    }
    m_CursorY[channel] = buffer[m_CursorIndex[channel]];
  }
  return m_YBuffer.data();
}

void CGraph::TraceToPoints(int channel) {
  auto& points = m_Points[channel];
  for (std::int32_t i = 0; i < m_ShownCount && i < static_cast<std::int32_t>(points.size()); ++i)
    points[i].y = m_Height - m_YBuffer[i];
  if (!m_pInterpY.empty()) {
    auto& sub = m_InterpPoints[channel];
    for (std::int32_t j = 0; j < m_InterpTotal && j < static_cast<std::int32_t>(sub.size()); ++j)
      sub[j].y = m_Height - m_pInterpY[j];
  }
}

std::int32_t CGraph::FindCursorSample(int channel) {
  const std::int32_t offset = BlockOffset();
  m_InterpOffset = offset;
  const float* buffer = m_pDisplay[channel].get();
  if (!buffer || m_PointCount == 0) return offset;
  const bool edge = GetTriggerEdge();
  if (m_Active.m_bPeak && ((m_CursorMode == 1 && edge) || (m_CursorMode == 0 && !edge))) {
    switch (m_Active.m_TrigPosition) {
      case TrigPosition::Left: return offset;
      case TrigPosition::Centre: return offset + m_PointCount / 2;
      case TrigPosition::Right: return offset + m_PointCount - 1;
      default: return 0;
    }
  }
  std::int32_t best = offset;
  if (m_CursorMode == 1) {
    float value = -1.0e8f;
    for (std::int32_t i = offset; i < offset + m_PointCount; ++i)
      if (buffer[i] > value) {
        value = buffer[i];
        best = i;
      }
  } else {
    float value = 1.0e8f;
    for (std::int32_t i = offset; i < offset + m_PointCount; ++i)
      if (buffer[i] < value) {
        value = buffer[i];
        best = i;
      }
  }
  return best;
}

}  // namespace tarvex
