#include "dsp/COscilloscope.h"

#include <cmath>

#include "platform/draw/TDrawControl.h"

namespace tarvex {

COscilloscope::COscilloscope(TDrawControl* panel, TCanvasControl* xBevel, TCanvasControl* yBevel,
                             TCanvasControl* rightBevel, const GraphSettings* settings, const TriggerSettings* trigger)
    : CGraph(panel, xBevel, yBevel, rightBevel, settings) {
  m_bShowXText = false;
  m_bShowYText = true;
  m_bShowTotal = false;
  m_bShowTrigMarker = true;
  m_ZeroLineFraction = 0.5f;
  m_Active.m_TrigChannel = -1;
  m_Active.m_bPeak = true;
  ModifyRequested([](GraphSettings& s) {
    s.m_bPeak = true;
    s.m_HorzDivisions = 4;
  });
  if (trigger) m_RequestedTrig = *trigger;
  m_TrigLevel = static_cast<float>(m_RequestedTrig.m_Level);
  m_LastMarkRow = m_RequestedTrig.m_Level;
  EngineState().m_pScopeFeed.store(this, std::memory_order_release);
}

COscilloscope::~COscilloscope() {
  // The engine is stopped before a display window goes, so no feed call is in flight here.
  CGraphFeed* self = this;
  EngineState().m_pScopeFeed.compare_exchange_strong(self, nullptr);
}

TriggerSettings COscilloscope::RequestedTrigger() const {
  std::lock_guard<std::mutex> lock(m_RequestMutex);
  return m_RequestedTrig;
}

float COscilloscope::MsPerDiv() const { return RequestedTrigger().m_MsPerDiv; }

void COscilloscope::StepTriggerLevel(bool up, std::int32_t step) {
  std::lock_guard<std::recursive_mutex> graph(m_Mutex);
  ModifyRequestedTrigger([&](TriggerSettings& t) {
    if (up && t.m_Level < 95) t.m_Level += step;
    if (!up && t.m_Level > -95) t.m_Level -= step;
    m_TrigLevel = static_cast<float>(t.m_Level);
  });
}

float COscilloscope::GetLargeCursorStep() { return MsPerDiv(); }
float COscilloscope::GetXMaximum() { return 5.0f * MsPerDiv(); }
float COscilloscope::GetXStep() { return m_Active.m_SampleRate ? 1000.0f / m_Active.m_SampleRate : 0.0f; }
std::string COscilloscope::GetUnitText() { return " mS"; }
std::int32_t COscilloscope::GetXMaximumInt() { return static_cast<std::int32_t>(5.0f * MsPerDiv()); }
bool COscilloscope::GetTriggerEdge() { return m_ActiveTrig.m_bPosEdge; }
std::int32_t COscilloscope::GetPointCount(std::int32_t n) { return n; }

bool COscilloscope::HasPendingSettings() {
  std::lock_guard<std::mutex> lock(m_RequestMutex);
  const TriggerSettings& r = m_RequestedTrig;
  return r.m_bPosEdge != m_ActiveTrig.m_bPosEdge || r.m_Mode != m_ActiveTrig.m_Mode ||
         r.m_Level != m_ActiveTrig.m_Level || m_Requested.m_TrigPosition != m_Active.m_TrigPosition ||
         m_Requested.m_bPeak != m_Active.m_bPeak || m_Requested.m_TrigChannel != m_Active.m_TrigChannel;
}

void COscilloscope::ApplyPendingSettings() {
  std::lock_guard<std::recursive_mutex> graph(m_Mutex);
  const TriggerSettings t = RequestedTrigger();
  const GraphSettings g = Requested();
  m_ActiveTrig.m_bPosEdge = t.m_bPosEdge;
  m_ActiveTrig.m_Level = t.m_Level;
  m_Active.m_TrigChannel = g.m_TrigChannel;
  m_Active.m_bPeak = g.m_bPeak;
  m_Active.m_TrigPosition = g.m_TrigPosition;
  m_bTrigLevelMarkPending = true;
  if (t.m_Mode != m_ActiveTrig.m_Mode) {
    m_ActiveTrig.m_Mode = t.m_Mode;
    SetPause(false);  // leaving single mode, or any change of mode, resumes a frozen display
  }
  MarkTrigLevel();
}

void COscilloscope::ComputeXDivisions() {
  const std::int32_t divisions = m_Snap.m_XDivisions;
  m_PixPerXDiv = divisions == 0 ? 0.0f : static_cast<float>((m_Width + 1) / divisions);
}

void COscilloscope::SampleRateChanged() {
  const float ms = MsPerDiv();
  const std::int32_t rate = m_Snap.m_SampleRate;
  ModifyRequested([&](GraphSettings& s) {
    s.m_BlockLength = static_cast<std::int32_t>(5.0 * ms * rate * 0.001 + 1.0);
  });
  m_bBlockLengthChanged = true;
}

std::int32_t COscilloscope::GetFirstSample() { return FindTrigger(m_Active.m_TrigChannel - 1); }

const float* COscilloscope::TakeBlock(int channel, std::int32_t first) {
  float* out = m_pDisplay[channel].get();
  if (!out || m_Active.m_SampleRate == 0 || m_PointCount == 0 || m_RingLength == 0) return out;
  const std::int32_t count = m_PointCount + m_FlushLength + (m_bInterpolators ? kTaps1 / 2 : 0);
  const float* ring = m_pRing[channel].get();
  std::int32_t idx = Mod(first, m_RingLength);
  for (std::int32_t i = 0; i < count; ++i) {
    out[i] = ring[idx];
    if (++idx >= m_RingLength) idx = 0;
  }
  return out;
}

std::int32_t COscilloscope::FindTrigger(int channel) {
  if (channel < 0 || channel >= kChannels || m_RingLength == 0) return 0;
  const std::int32_t length = m_RingLength, n = m_PointCount, f = m_FlushLength;
  std::int32_t p = 0;
  switch (m_Active.m_TrigPosition) {
    case TrigPosition::Right: p = n - 1; break;
    case TrigPosition::Centre: p = n / 2; break;
    default: p = 0; break;
  }
  const std::int32_t end = Mod(std::int64_t(m_WriteIndex) - n + p - f, length);
  const std::int32_t stop = Mod(std::int64_t(end) - static_cast<std::int32_t>(RequestedSampleRate() * 100 * 0.001), length);
  const bool pos = m_ActiveTrig.m_bPosEdge;
  float threshold = static_cast<float>((1.0 / m_Active.m_VertGain) * m_ActiveTrig.m_Level * 0.01);
  if (!pos) threshold += 0.0001f;
  m_TrigThreshold = threshold;
  const float* ring = m_pRing[channel].get();
  const std::int32_t oldest = Mod(stop + 1, length);
  std::int32_t r = oldest;
  if (m_Active.m_bPeak) {
    float kept = 0.0f;
    for (std::int32_t i = end; i != stop; i = Mod(std::int64_t(i) + length - 1, length)) {
      const float v = ring[i];
      if (pos ? v >= kept : v <= kept) {
        kept = v;
        r = i;
      }
    }
  } else {
    bool armed = false;
    std::int32_t i = end;
    for (; i != stop; i = Mod(std::int64_t(i) + length - 1, length)) {
      const float v = ring[i];
      const bool beyond = pos ? v >= threshold : v < threshold;
      if (!armed) {
        armed = beyond;
      } else if (!beyond) {
        break;
      }
    }
    r = Mod(std::int64_t(i) + 1, length);
  }
  if (r == oldest) {
    if (m_ActiveTrig.m_Mode != TrigMode::Continuous) return -1;
  } else if (m_ActiveTrig.m_Mode == TrigMode::Single) {
    SetPause(true);
  }
  if (m_bInterpolators) r = Mod(std::int64_t(r) - kHalfLength, length);
  return Mod(std::int64_t(r) - p, length);
}

void COscilloscope::MarkTrigLevel() {
  std::lock_guard<std::recursive_mutex> graph(m_Mutex);
  try {
    if (!m_bShowTrigMarker) return;
    auto stroke = [](TCanvasControl* bevel, TrigPosition pos, std::int32_t row) {
      TCanvas& c = bevel->Canvas();
      if (pos == TrigPosition::Left) {
        c.MoveTo(bevel->Width() - 2, row);
        c.LineTo(bevel->Width() - 8, row);
      } else if (pos == TrigPosition::Right) {
        c.MoveTo(0, row);
        c.LineTo(8, row);
      }
    };
    if (m_pLastMarkBevel) {
      m_pLastMarkBevel->Canvas().SetPenColor(clBtnFace);
      stroke(m_pLastMarkBevel, m_LastMarkPos, m_LastMarkRow);
    }
    TCanvasControl* bevel = m_Active.m_TrigPosition == TrigPosition::Left    ? m_pYBevel
                            : m_Active.m_TrigPosition == TrigPosition::Right ? m_pRightBevel
                                                                             : nullptr;
    if (!bevel) return;
    const std::int32_t row =
        m_Active.m_bPeak
            ? m_TrigHeight
            : static_cast<std::int32_t>((m_ZeroLineFraction - 0.01 * m_ActiveTrig.m_Level) * m_Height + 0.499999);
    TCanvas& c = bevel->Canvas();
    const TColor former = c.PenColor();
    c.SetPenColor(clBlack);
    stroke(bevel, m_Active.m_TrigPosition, row);
    c.SetPenColor(former);
    m_LastMarkRow = row;
    m_LastMarkPos = m_Active.m_TrigPosition;
    m_pLastMarkBevel = bevel;
  } catch (...) {
  }
}

}  // namespace tarvex
