#include "chart/CModifyComp.h"

#include <algorithm>
#include <limits>

#include "chart/CComponentChart.h"
#include "chart/CDeferredFrees.h"
#include "chart/EngineState.h"
#include "chart/SettingRecords.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

namespace {

// Frames of a ramp over duration ms at rate; a delay long enough to overflow the count ramps over
// the longest count there is.
int RampSamples(std::int32_t rate, std::uint32_t duration) {
  const std::int64_t total = static_cast<std::int64_t>(rate) * duration / 1000;
  return static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

// The component at the location in the engine's chart, or null.
CComponent* EngineComponentAt(const CLocation& location) {
  const TProcessingThrd* thread = EngineState().m_pProcessingThrd.load(std::memory_order_acquire);
  return thread != nullptr && thread->m_pChart != nullptr ? thread->m_pChart->GetComponent(&location) : nullptr;
}

// Whether a list has room for more entries, in its own storage or in the larger one made for it.
template <typename T>
bool Fits(const TTypedList<T>& list, const std::vector<T*>& room, int more) {
  const auto needed = static_cast<std::size_t>(list.Count() + more);
  return list.Capacity() >= needed || room.capacity() >= needed;
}

// A prepared record no start took, with the controllers it made.
void FreePrepared(std::unique_ptr<CBaseSettingInfo>& record) {
  if (!record) return;
  for (CGradModCtrlr* ctrl : *record->m_pGradModCtrlrs) delete ctrl;
  record.reset();
}

}  // namespace

CModifyComp::CModifyComp(const CLocation* location, std::uint8_t kind, std::uint32_t duration,
                         std::int32_t stepSamples, bool background,
                         std::unique_ptr<CBaseSettingInfo> change)
    : CChange(location, kind, duration),
      m_pCtrlrs(std::make_unique<TTypedList<CGradModCtrlr>>(true)),
      m_bGradual(stepSamples != 0),
      m_bBackground(background),
      m_StepSamples(stepSamples),
      m_pChange(std::move(change)) {}

CModifyComp::~CModifyComp() { DropPreparedRamp(); }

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
  if (TakePrepared(undo)) return;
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

void CModifyComp::StartGradual(bool skipCancel, bool prepared) {
  m_bSkipCancel = skipCancel;
  if (!m_pChange) return;
  CComponent& component = ComponentAt(m_Location);
  const std::int32_t rate =
      component.m_pRate != nullptr ? component.m_pRate->load(std::memory_order_acquire) : 0;
  if (rate <= 0) return;
  component.CancelGradMod(false, m_pChange.get(), m_pCtrlrs.get());
  m_bRamping.store(true, std::memory_order_release);
  CBaseSettingInfo* running = component.FindGradModRecord(m_pChange->m_Index);
  CBaseSettingInfo* record =
      prepared ? TakePreparedRecord(component, running)
               : m_pChange->PrepareGradModRecord(m_pCtrlrs.get(), RampSamples(rate, m_Duration), m_StepSamples, running);
  if (record != nullptr) component.AddGradModRecord(record, m_pCtrlrs.get());
}

void CModifyComp::PrepareRamp() {
  DropPreparedRamp();
  const CComponent* component = m_pChange ? EngineComponentAt(m_Location) : nullptr;
  if (component == nullptr) return;
  m_RampRate = component->m_pRate != nullptr ? component->m_pRate->load(std::memory_order_acquire) : 0;
  m_pRampRecord = m_pChange->CloneChange();
  m_pRampSingle = m_pChange->CloneChange();
  if (!m_pRampRecord || !m_pRampSingle) {
    DropPreparedRamp();
    return;
  }
  // The controllers as PrepareGradModRecord makes them: for the whole range on a record of its
  // own, for the first element alone on the setting's running record.
  int made = 0;
  if (m_pCtrlrs->Empty()) {
    const int samples = RampSamples(m_RampRate, m_Duration);
    const int step = std::max<std::int32_t>(1, m_StepSamples);
    m_pRampRecord->CreateGradModCtrlrs(samples, step);
    if (m_pChange->CopyFirstValueTo(m_pRampSingle.get())) m_pRampSingle->CreateGradModCtrlrs(samples, step);
    made = std::max(m_pRampRecord->m_pGradModCtrlrs->Count(), m_pRampSingle->m_pGradModCtrlrs->Count());
  } else {
    m_pRampRecord->m_pGradModCtrlrs->Reserve(m_pCtrlrs->Count());
  }
  const int adds = m_pCtrlrs->Empty() ? made : m_pCtrlrs->Count();
  m_pCtrlrs->Reserve(m_pCtrlrs->Count() + made);
  if (const CBaseSettingInfo* running = component->FindGradModRecord(m_pChange->m_Index))
    running->m_pGradModCtrlrs->MakeRoom(m_RunningRoom, adds);
  component->m_pGradMods->MakeRoom(m_RecordRoom, 1);
  m_bRampPrepared = true;
}

bool CModifyComp::RampReady() const {
  if (!m_bRampPrepared || !m_pChange) return false;
  const CComponent* component = EngineComponentAt(m_Location);
  if (component == nullptr) return false;
  const std::int32_t rate =
      component->m_pRate != nullptr ? component->m_pRate->load(std::memory_order_acquire) : 0;
  if (rate <= 0) return true;  // the start does nothing
  const bool making = m_pCtrlrs->Empty();
  // Controllers made at another rate would step another ramp.
  if (making && rate != m_RampRate) return false;
  const CDeferredFrees* frees = CDeferredFrees::Current();
  if (frees == nullptr || !frees->HasRoom(1)) return false;
  const int made = std::max(m_pRampRecord->m_pGradModCtrlrs->Count(), m_pRampSingle->m_pGradModCtrlrs->Count());
  const int adds = making ? made : m_pCtrlrs->Count();
  if (m_pCtrlrs->Capacity() < static_cast<std::size_t>(m_pCtrlrs->Count() + (making ? made : 0))) return false;
  if (!making && m_pRampRecord->m_pGradModCtrlrs->Capacity() < static_cast<std::size_t>(adds)) return false;
  const CBaseSettingInfo* running = component->FindGradModRecord(m_pChange->m_Index);
  if (running != nullptr && !Fits(*running->m_pGradModCtrlrs, m_RunningRoom, adds)) return false;
  return Fits(*component->m_pGradMods, m_RecordRoom, 1);
}

CBaseSettingInfo* CModifyComp::TakePreparedRecord(CComponent& component, CBaseSettingInfo* running) {
  TTypedList<CGradModCtrlr>& ctrls = *m_pCtrlrs;
  if (running != nullptr) {
    const int first = running->m_SubIndex;
    const int count = running->m_SubCount;
    if (!m_pChange->CopyFirstValueTo(running)) return nullptr;
    running->m_pGradModCtrlrs->TakeRoom(m_RunningRoom);
    if (!ctrls.Empty()) {
      for (CGradModCtrlr* ctrl : ctrls) {
        running->m_pGradModCtrlrs->Add(ctrl);
        running->AttachGradModCtrlr(ctrl);
      }
    } else {
      TTypedList<CGradModCtrlr>& made = *m_pRampSingle->m_pGradModCtrlrs;
      while (!made.Empty()) {
        CGradModCtrlr* ctrl = made.Extract(0);
        running->m_pGradModCtrlrs->Add(ctrl);
        running->AttachGradModCtrlr(ctrl);
        ctrls.Add(ctrl);
      }
      if (running->m_pGradModCtrlrs->Empty()) return nullptr;
    }
    running->UniteRange(m_pChange->m_SubIndex, first, count);
    return running;
  }
  CBaseSettingInfo* record = m_pRampRecord.get();
  if (!ctrls.Empty()) {
    for (CGradModCtrlr* ctrl : ctrls) {
      record->m_pGradModCtrlrs->Add(ctrl);
      record->AttachGradModCtrlr(ctrl);
    }
  } else {
    for (CGradModCtrlr* ctrl : *record->m_pGradModCtrlrs) ctrls.Add(ctrl);
    if (record->m_pGradModCtrlrs->Empty()) return nullptr;
  }
  component.m_pGradMods->TakeRoom(m_RecordRoom);
  return m_pRampRecord.release();
}

void CModifyComp::DropPreparedRamp() {
  m_bRampPrepared = false;
  FreePrepared(m_pRampRecord);
  FreePrepared(m_pRampSingle);
  std::vector<CGradModCtrlr*>().swap(m_RunningRoom);
  std::vector<CBaseSettingInfo*>().swap(m_RecordRoom);
}

bool CModifyComp::EndsRampInCallback() const {
  if (!m_pChange) return false;
  const CComponent* component = EngineComponentAt(m_Location);
  const CDeferredFrees* frees = CDeferredFrees::Current();
  return component != nullptr && component->SettingChangeAppliesInCallback(m_pChange.get()) &&
         frees != nullptr && frees->HasRoom(1);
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
