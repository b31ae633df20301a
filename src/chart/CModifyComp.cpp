#include "chart/CModifyComp.h"

#include <algorithm>
#include <limits>

#include "chart/CComponentChart.h"
#include "chart/CDeferredFrees.h"
#include "chart/EngineState.h"
#include "chart/SettingRecords.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

CModifyComp::CModifyComp(const CLocation* location, std::uint8_t kind, std::uint32_t duration,
                         std::int32_t stepSamples, bool background,
                         std::unique_ptr<CBaseSettingInfo> change)
    : CChange(location, kind, duration),
      m_pCtrlrs(std::make_unique<TTypedList<CGradModCtrlr>>(true)),
      m_bGradual(stepSamples != 0),
      m_bBackground(background),
      m_StepSamples(stepSamples),
      m_pChange(std::move(change)) {}

CModifyComp::~CModifyComp() = default;

void CModifyComp::WriteData(CChartFileWriter& file) const {
  if (m_pChange) WriteSettingChange(file, *m_pChange, m_bGradual, m_bBackground, m_StepSamples);
}

std::uint8_t CModifyComp::GetRecordFlags(const CChartFileStream& file) const {
  return m_pChange ? SettingChangeRecordFlags(file, *m_pChange, m_bGradual, m_bBackground) : 0;
}

std::unique_ptr<CChange> CModifyComp::Clone() const {
  return std::make_unique<CModifyComp>(&m_Location, m_Kind, m_Duration, m_StepSamples,
                                       m_bBackground,
                                       m_pChange ? m_pChange->CloneChange() : nullptr);
}

bool CModifyComp::AppliesInCallback(bool undo) const {
  (void)undo;
  // A change that would be refused (no component) is refused off the callback: the refusal
  // builds its text.
  const TProcessingThrd* thread = EngineState().m_pProcessingThrd.load(std::memory_order_acquire);
  // A gradual change ends its ramp, whose record it frees.
  if (thread == nullptr || thread->m_pChart == nullptr || !m_pChange || m_bGradual) return false;
  const CComponent* component = thread->m_pChart->GetComponent(&m_Location);
  return component != nullptr && component->SettingChangeAppliesInCallback(m_pChange.get());
}

bool CModifyComp::ReadyToApply(bool undo) const {
  const TProcessingThrd* thread = EngineState().m_pProcessingThrd.load(std::memory_order_acquire);
  if (thread == nullptr || thread->m_pChart == nullptr || !m_pChange || (m_bBackground && !undo))
    return true;
  CComponent* component = thread->m_pChart->GetComponent(&m_Location);
  return component == nullptr || component->SettingChangeReady(m_pChange.get(), undo);
}

bool CModifyComp::TryClaim() {
  std::uint8_t expected = 0;
  return m_HandOver.compare_exchange_strong(expected, kExecuting, std::memory_order_acq_rel);
}

void CModifyComp::Release() {
  std::uint8_t expected = kExecuting;
  m_HandOver.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

bool CModifyComp::SameSetting(const CModifyComp& other) const {
  if (!m_Location.SameComponent(other.m_Location) || !m_pChange || !other.m_pChange) return false;
  return m_pChange->m_Index == other.m_pChange->m_Index &&
         m_pChange->m_SubIndex == other.m_pChange->m_SubIndex &&
         m_pChange->m_SubCount == other.m_pChange->m_SubCount;
}

void CModifyComp::DoChange(bool undo) {
  if (m_bBackground && !undo) return;
  if (!m_pChange) Refuse("no setting change record for", m_Location);
  CComponent& component = ComponentAt(m_Location);
  m_bRamping.store(false, std::memory_order_release);
  if (!m_bSkipCancel) component.CancelGradMod(false, m_pChange.get(), m_pCtrlrs.get());
  m_bSkipCancel = false;
  component.ApplySettingChange(m_pChange.get(), undo);
}

void CModifyComp::ApplyValue(bool restorePrevious) {
  if (!m_pChange) return;
  ComponentAt(m_Location).CancelGradMod(restorePrevious, m_pChange.get(), m_pCtrlrs.get());
}

void CModifyComp::StartGradual(bool skipCancel) {
  m_bSkipCancel = skipCancel;
  if (!m_pChange) return;
  CComponent& component = ComponentAt(m_Location);
  const std::int32_t rate =
      component.m_pRate != nullptr ? component.m_pRate->load(std::memory_order_acquire) : 0;
  if (rate <= 0) return;
  component.CancelGradMod(false, m_pChange.get(), m_pCtrlrs.get());
  m_bRamping.store(true, std::memory_order_release);
  CBaseSettingInfo* running = component.FindGradModRecord(m_pChange->m_Index);
  // A delay long enough to overflow the sample count ramps over the longest count there is.
  const std::int64_t total = static_cast<std::int64_t>(rate) * m_Duration / 1000;
  const int totalSamples =
      static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
  CBaseSettingInfo* record =
      m_pChange->PrepareGradModRecord(m_pCtrlrs.get(), totalSamples, m_StepSamples, running);
  if (record != nullptr) component.AddGradModRecord(record, m_pCtrlrs.get());
}

void CModifyComp::MergeFrom(const CModifyComp& newer, std::int32_t index, void (*pump)()) {
  for (;;) {
    std::uint8_t expected = 0;
    if (m_HandOver.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) break;
    if (pump != nullptr) pump();
  }
  if (m_pChange && newer.m_pChange) m_pChange->CopyValueFrom(newer.m_pChange.get());
  m_bReExecute.store(true, std::memory_order_release);
  LowerReExecuteFloor(index);
  m_HandOver.store(0, std::memory_order_release);
  HistoryState().m_bReExecutePending.store(true, std::memory_order_release);
  WakeEngine();
}

void CModifyComp::Detach(CComponentChart& chart) {
  if (m_pCtrlrs->Empty()) return;
  // The running record may sit on whatever component stood at the location when the ramp began,
  // so every component is asked; a record left without controllers goes.
  const CGradModCtrlr* first = m_pCtrlrs->Get(0);
  CChartIterator<CComponentChart> walk(chart);
  while (!walk.Done()) {
    CComponent* component = walk.Next();
    auto& records = *component->m_pGradMods;
    for (int i = records.Count() - 1; i >= 0; --i) {
      CBaseSettingInfo* record = records.Get(i);
      if (record->m_pGradModCtrlrs->IndexOf(first) < 0) continue;
      // Freed once the chart is let go of, when a scope is open (the callback may detach).
      if (!record->RemoveGradModCtrlrs(m_pCtrlrs.get())) RetirePart(records.Extract(i));
    }
  }
  m_bRamping.store(false, std::memory_order_release);
}

}  // namespace tarvex
