#include "chart/CModifySRate.h"

#include "chart/CChartFileWriter.h"
#include "chart/CComponentChart.h"
#include "chart/CGraphFeed.h"
#include "chart/CRates.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

void RequestGraphSampleRate(int rate) {
  if (CGraphFeed* scope = EngineState().m_pScopeFeed.load(std::memory_order_acquire))
    scope->RequestSampleRate(rate);
  if (CGraphFeed* spec = EngineState().m_pSpecFeed.load(std::memory_order_acquire))
    spec->RequestSampleRate(rate);
}

CModifySRate::CModifySRate(const CLocation* location, std::int32_t oldRate, std::int32_t newRate,
                           std::uint8_t kind, std::uint32_t duration)
    : CChange(location, kind, duration), m_OldRate(oldRate), m_NewRate(newRate) {}

std::unique_ptr<CChange> CModifySRate::Clone() const {
  return std::make_unique<CModifySRate>(&m_Location, m_OldRate, m_NewRate, m_Kind, m_Duration);
}

void CModifySRate::WriteData(CChartFileWriter& file) const {
  file.WriteVarLen(static_cast<std::uint32_t>(m_OldRate));
  // A rate of whole kilohertz (0 included) is written in kilohertz.
  file.WriteVarLen(static_cast<std::uint32_t>(GetRecordBit() ? m_NewRate / 1000 : m_NewRate));
}

void CModifySRate::DoChange(bool undo) {
  const bool prepared = TakePrepared(undo);
  CComponentSubGroup* sg = Chart().GetSubGroup(&m_Location);
  if (sg == nullptr) Refuse("no sub-group at", m_Location);
  const std::int32_t rate = undo ? m_OldRate : m_NewRate;
  if (!CRates::IsSubGroupRate(rate)) Refuse("a sample rate out of range for", m_Location);
  if (prepared)
    sg->m_Rate.store(rate, std::memory_order_release);
  else
    sg->SetSampleRate(rate);
  Chart().GetGroup(&m_Location)->ComputeBufferTiming();
  if (sg == EngineState().m_pAnalysedSubGroup.load(std::memory_order_acquire)) RequestGraphSampleRate(rate);
}

CAnalyse::CAnalyse(const CLocation* previous, const CLocation& newLocation, std::uint8_t kind,
                   std::uint32_t duration)
    : CChange(previous, kind, duration), m_NewLocation(newLocation) {}

std::unique_ptr<CChange> CAnalyse::Clone() const {
  return std::make_unique<CAnalyse>(&m_Location, m_NewLocation, m_Kind, m_Duration);
}

void CAnalyse::WriteData(CChartFileWriter& file) const {
  if (!GetRecordBit()) file.WriteLocationDelta(m_NewLocation);
}

void CAnalyse::DoChange(bool undo) {
  const CLocation& p = undo ? m_Location : m_NewLocation;
  if (p.IsNone()) {
    EngineState().m_pAnalysed.store(nullptr, std::memory_order_release);
    EngineState().m_pAnalysedSubGroup.store(nullptr, std::memory_order_release);
    RequestGraphSampleRate(0);
    return;
  }
  CComponentChart& chart = Chart();
  CComponentSeries* s = chart.GetSeries(&p);
  if (s == nullptr || s->m_pItems->Empty() || p.m_Index > s->m_pItems->Count())
    Refuse("no connector to analyse at", p);
  CComponentSubGroup* sg = chart.GetSubGroup(&p);
  CComponent* c = nullptr;
  if (p.m_Index < s->m_pItems->Count()) {
    c = s->m_pItems->Get(p.m_Index);
    c->m_bAnalyseOutput.store(false, std::memory_order_release);
  } else {
    c = s->m_pItems->Last();
    c->m_bAnalyseOutput.store(true, std::memory_order_release);
  }
  EngineState().m_pAnalysed.store(c, std::memory_order_release);
  EngineState().m_pAnalysedSubGroup.store(sg, std::memory_order_release);
  RequestGraphSampleRate(sg->m_Rate.load(std::memory_order_acquire));
}

bool CAnalyse::AppliesInCallback(bool undo) const {
  const CLocation& p = undo ? m_Location : m_NewLocation;
  if (p.IsNone()) return true;
  const TProcessingThrd* thread = EngineState().m_pProcessingThrd.load(std::memory_order_acquire);
  const CComponentSeries* s =
      thread != nullptr && thread->m_pChart != nullptr ? thread->m_pChart->GetSeries(&p) : nullptr;
  return s != nullptr && !s->m_pItems->Empty() && p.m_Index <= s->m_pItems->Count();
}

CModMidi::CModMidi(const CLocation* location, const CMidiControlInfo& oldInfo,
                   const CMidiControlInfo& newInfo, std::int32_t infoIndex, std::int32_t element,
                   std::uint8_t flags, std::uint8_t kind, std::uint32_t duration)
    : CChange(location, kind, duration),
      m_OldInfo(oldInfo),
      m_NewInfo(newInfo),
      m_InfoIndex(infoIndex),
      m_Element(element),
      m_Flags(flags) {}

std::unique_ptr<CChange> CModMidi::Clone() const {
  return std::make_unique<CModMidi>(&m_Location, m_OldInfo, m_NewInfo, m_InfoIndex, m_Element,
                                    m_Flags, m_Kind, m_Duration);
}

std::uint8_t CMidiControlInfo::GetChangeFlags(const CMidiControlInfo& newer,
                                              const CMidiControlInfo& older) {
  // An unordered comparison (a NaN) counts as equal.
  auto differs = [](float a, float b) { return a < b || a > b; };
  return static_cast<std::uint8_t>((differs(newer.m_Min, older.m_Min) ? CModMidi::kMin : 0) |
                                   (differs(newer.m_Max, older.m_Max) ? CModMidi::kMax : 0) |
                                   (differs(newer.m_Third, older.m_Third) ? CModMidi::kThird : 0));
}

void CModMidi::WriteData(CChartFileWriter& file) const {
  file.WriteVarLen(static_cast<std::uint32_t>(m_InfoIndex));
  file.WriteVarLen(static_cast<std::uint32_t>(m_Element));
  file.WriteByte(m_Flags);
  if (GetRecordBit()) {
    file.WriteByte(m_OldInfo.m_Status);
    file.WriteByte(m_OldInfo.m_Controller);
    file.WriteByte(m_NewInfo.m_Status);
    file.WriteByte(m_NewInfo.m_Controller);
  }
  const std::uint8_t floats = CMidiControlInfo::GetChangeFlags(m_NewInfo, m_OldInfo);
  const float CMidiControlInfo::*fields[] = {&CMidiControlInfo::m_Min, &CMidiControlInfo::m_Max,
                                              &CMidiControlInfo::m_Third};
  const std::uint8_t bits[] = {kMin, kMax, kThird};
  for (int i = 0; i < 3; ++i) {
    if ((floats & bits[i]) == 0) continue;
    file.WriteFloat(m_OldInfo.*fields[i]);
    file.WriteFloat(m_NewInfo.*fields[i]);
  }
}

std::uint8_t CModMidi::GetRecordFlags(const CChartFileStream& file) const {
  (void)file;
  return CMidiControlInfo::GetChangeFlags(m_NewInfo, m_OldInfo);
}

}  // namespace tarvex
