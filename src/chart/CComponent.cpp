#include "chart/CComponent.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "chart/CDeferredFrees.h"

namespace tarvex {

CComponent::CComponent(int numInputs, int numOutputs, int channels)
    : m_pGradMods(std::make_unique<TTypedList<CBaseSettingInfo>>(true)),
      m_Channels(channels),
      m_InChannels(channels * numInputs),
      m_OutChannels(channels * numOutputs) {}

CComponent::~CComponent() { EngineState().m_ServicedComponents.Remove(this); }

void CComponent::StepGradMods() {
  // The count is read anew before each step: applying a record may not add one, but the list is
  // the component's own and nothing else guards it.
  for (int i = 0; i < m_pGradMods->Count(); ++i) {
    CBaseSettingInfo* record = m_pGradMods->Get(i);
    if (record->StepGradModCtrlrs()) {
      ApplySettingChange(record, false);
      m_bCtrlrChanged.store(true, std::memory_order_release);
    }
  }
}

namespace {
// The bit of m_HeldOutMoved that stands for the record at place i.
std::uint64_t HeldOutBit(int i) { return std::uint64_t{1} << std::min(i, 63); }
}  // namespace

void CComponent::StepHeldOutGradMods() {
  for (int i = 0; i < m_pGradMods->Count(); ++i)
    if (m_pGradMods->Get(i)->StepGradModCtrlrs()) m_HeldOutMoved |= HeldOutBit(i);
}

void CComponent::ApplyHeldOutGradMods() {
  const std::uint64_t moved = std::exchange(m_HeldOutMoved, 0);
  if (moved == 0) return;
  for (int i = 0; i < m_pGradMods->Count(); ++i)
    if ((moved & HeldOutBit(i)) != 0) ApplySettingChange(m_pGradMods->Get(i), false);
  m_bCtrlrChanged.store(true, std::memory_order_release);
}

CBaseSettingInfo* CComponent::FindGradModRecord(int settingIndex) const {
  for (CBaseSettingInfo* record : *m_pGradMods)
    if (record->m_Index == settingIndex) return record;
  return nullptr;
}

void CComponent::AddGradModRecord(CBaseSettingInfo* record,
                                  const TTypedList<CGradModCtrlr>* ctrls) {
  if (record == nullptr) return;
  CBaseSettingInfo* existing = FindGradModRecord(record->m_Index);
  if (existing == nullptr) {
    m_pGradMods->Add(record);
  } else if (ctrls != nullptr && !ctrls->Empty()) {
    existing->RestartGradModCtrlrs(ctrls);
  }
}

void CComponent::CancelGradMod(bool applyPrevious, CBaseSettingInfo* change,
                               const TTypedList<CGradModCtrlr>* ctrls) {
  if (change == nullptr) return;
  CBaseSettingInfo* record = FindGradModRecord(change->m_Index);
  if (record != nullptr && ctrls != nullptr && !ctrls->Empty() &&
      !record->RemoveGradModCtrlrs(ctrls))
    RetirePart(m_pGradMods->Extract(m_pGradMods->IndexOf(record)));  // freed off a lent step
  if (applyPrevious) ApplySettingChange(change, true);
}

void CComponent::SetErrorText(const char* text) {
  if (text == nullptr) text = "";
  std::unique_lock<std::mutex> lock(m_ErrorTextMutex, std::defer_lock);
  if (!InEngineCycle()) lock.lock();
  const std::size_t length = std::strlen(text);
  if (length < kErrorTextSize) {
    std::memcpy(m_ErrorText, text, length + 1);
  } else {
    static constexpr char kMore[] = "...";
    const std::size_t room = kErrorTextSize - sizeof kMore;
    std::size_t end = room;
    while (end > 0 && text[end] != ' ' && text[end] != '\n') --end;
    if (end == 0) end = room;
    std::memcpy(m_ErrorText, text, end);
    std::memcpy(m_ErrorText + end, kMore, sizeof kMore);
  }
  m_bFailed.store(text[0] != '\0', std::memory_order_release);
}

std::string CComponent::ErrorText() const {
  const std::lock_guard<std::mutex> lock(m_ErrorTextMutex);
  return std::string(m_ErrorText, strnlen(m_ErrorText, kErrorTextSize));
}

}  // namespace tarvex
