#include "chart/CInsOrDel.h"

#include "chart/CChartFileWriter.h"
#include "chart/CComponentChart.h"
#include "chart/CDeferredFrees.h"
#include "chart/CreateSettings.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

CInsOrDel::CInsOrDel(CompType type, std::unique_ptr<CSettings> settings, CLocation location,
                     bool deletes, std::uint8_t kind, std::int32_t channels, bool newSeries,
                     std::uint32_t duration, std::int32_t formTop, std::int32_t formLeft)
    : CChange(&location, kind, duration),
      m_bDelete(deletes),
      m_bNewSeries(newSeries),
      m_FormTop(formTop),
      m_FormLeft(formLeft),
      m_Channels(channels),
      m_Type(type),
      m_pSettings(std::move(settings)) {}

CInsOrDel::~CInsOrDel() { FreeUnplacedComponent(std::move(m_pPrepared)); }

std::unique_ptr<CChange> CInsOrDel::Clone() const {
  if (m_pSettings) SetCurrentCompType(m_Type);
  return std::make_unique<CInsOrDel>(m_Type, m_pSettings ? m_pSettings->Clone() : nullptr,
                                     m_Location, m_bDelete, m_Kind, m_Channels, m_bNewSeries,
                                     m_Duration, m_FormTop, m_FormLeft);
}

void CInsOrDel::WriteData(CChartFileWriter& file) const {
  file.WriteVarLen(m_Type);
  // The settings block is there exactly when the type has a settings class.
  if (std::unique_ptr<CSettings> defaults = CreateSettings(m_Type)) {
    (m_pSettings ? *m_pSettings : *defaults).Write(file);
  }
  if (m_Channels > 1) file.WriteVarLen(static_cast<std::uint32_t>(m_Channels));
  if (m_FormTop != -1) {
    file.WriteVarLen(static_cast<std::uint32_t>(m_FormTop));
    file.WriteVarLen(static_cast<std::uint32_t>(m_FormLeft));
  }
}

std::uint8_t CInsOrDel::GetRecordFlags(const CChartFileStream& file) const {
  (void)file;
  return static_cast<std::uint8_t>((m_bNewSeries ? 0x10 : 0) | (m_FormTop != -1 ? 0x20 : 0) |
                                   (m_Channels > 1 ? 0x40 : 0));
}

void CInsOrDel::DoChange(bool undo) {
  if (undo == m_bDelete)
    Insert();
  else
    Delete();
  StructureChanged();
}

namespace {

// The sides a series' links reach: a source stands first and a sink last, so nothing feeds the
// one or is fed by the other. A link cut here is cut at both ends, so that no series keeps
// pointing at one that may later be destroyed.
void ConfirmEnds(CComponentSeries* s, CompType type) {
  if (s == nullptr) return;
  if (NumInputs(type) == 0) {
    for (CComponentSeries*& from : s->m_pSource) {
      if (from != nullptr)
        for (CComponentSeries*& target : from->m_pTarget)
          if (target == s) target = nullptr;
      from = nullptr;
    }
  } else if (NumOutputs(type) == 0) {
    for (CComponentSeries*& to : s->m_pTarget) {
      if (to != nullptr)
        for (CComponentSeries*& source : to->m_pSource)
          if (source == s) source = nullptr;
      to = nullptr;
    }
  }
}

}  // namespace

const char* CInsOrDel::InsertMisfit() const {
  CComponentChart& chart = Chart();
  const CLocation& at = m_Location;
  const CComponentGroup* g = m_bNewSeries ? nullptr : chart.GetGroup(&at);
  const CComponentSubGroup* sg = m_bNewSeries ? nullptr : chart.GetSubGroup(&at);
  const CComponentSeries* s = m_bNewSeries ? nullptr : chart.GetSeries(&at);
  // Every level to be made must lie within its list (at most one past the end).
  if (g == nullptr) {
    if (at.m_Group > chart.m_pGroups->Count() || at.m_SubGroup != 0 || at.m_Series != 0)
      return "no place for a new group at";
  } else if (sg == nullptr) {
    if (at.m_SubGroup > g->m_pSubGroups->Count() || at.m_Series != 0) return "no place for a new sub-group at";
  } else if (s == nullptr) {
    if (at.m_Series > sg->m_pSeries->Count()) return "no place for a new series at";
  }
  if (s == nullptr ? at.m_Index != 0 : at.m_Index > s->m_pItems->Count()) return "no place for a component at";
  return nullptr;
}

const char* CInsOrDel::DeleteMisfit() const {
  const CComponentChart& chart = Chart();
  if (chart.GetComponent(&m_Location) == nullptr) return "no component to delete at";
  // The main window disconnects a lone component first: its series must not vanish while
  // another series still links to it.
  const CComponentSeries* s = chart.GetSeries(&m_Location);
  if (s->m_pItems->Count() == 1 && (s->m_pSource[0] != nullptr || s->m_pSource[1] != nullptr ||
                                    s->m_pTarget[0] != nullptr || s->m_pTarget[1] != nullptr))
    return "a component whose series is still connected at";
  return nullptr;
}

bool CInsOrDel::PrepareAllocationFree(bool undo, CDeferredFrees& frees) {
  CComponentChart& chart = Chart();
  const CLocation& at = m_Location;
  CEngineState& engine = EngineState();
  if (undo != m_bDelete) {
    if (DeleteMisfit() != nullptr) return false;
    // The component, and the series, sub-group and group it may leave empty.
    frees.Reserve(4);
    engine.m_JustDeleted.Reserve(engine.m_JustDeleted.Count() + 1);
    return true;
  }
  if (!m_pPrepared || InsertMisfit() != nullptr) return false;
  // A component whose settings were not applied beforehand (a sound card) gets them in the
  // step, when that is a short one.
  if (!m_PreparedRate && !m_pPrepared->SetUpAppliesInCallback()) return false;
  CComponentGroup* g = m_bNewSeries ? nullptr : chart.GetGroup(&at);
  CComponentSubGroup* sg = m_bNewSeries ? nullptr : chart.GetSubGroup(&at);
  CComponentSeries* s = m_bNewSeries ? nullptr : chart.GetSeries(&at);
  // Its settings were applied at the rate it will run at (a new sub-group starts at 0).
  if (m_PreparedRate && *m_PreparedRate != (sg != nullptr ? sg->m_Rate.load(std::memory_order_acquire) : 0)) return false;
  // A list without room gets a larger storage, made here and taken up by the step (the chart's
  // lists are the callback's to swap).
  if (g == nullptr) {
    chart.m_pGroups->MakeRoom(m_Spare.m_GroupRoom, 1);
    g = CSpareParts::Ready(m_Spare.m_pGroup);
  }
  if (sg == nullptr) {
    g->m_pSubGroups->MakeRoom(m_Spare.m_SubGroupRoom, 1);
    sg = CSpareParts::Ready(m_Spare.m_pSubGroup);
  }
  if (s == nullptr) {
    sg->m_pSeries->MakeRoom(m_Spare.m_SeriesRoom, 1);
    s = CSpareParts::Ready(m_Spare.m_pSeries);
  }
  s->m_pItems->MakeRoom(m_Spare.m_ItemRoom, 1);
  engine.m_JustCreated.Reserve(engine.m_JustCreated.Count() + 1);
  if (m_pPrepared->m_bNeedsTick) engine.m_ServicedComponents.Reserve(engine.m_ServicedComponents.Count() + 1);
  return true;
}

void CInsOrDel::Insert() {
  CComponentChart& chart = Chart();
  const CLocation& at = m_Location;
  CComponentGroup* g = chart.GetGroup(&at);
  CComponentSubGroup* sg = chart.GetSubGroup(&at);
  CComponentSeries* s = chart.GetSeries(&at);
  if (m_bNewSeries) g = nullptr, sg = nullptr, s = nullptr;
  // Every level to be made must fit, and the component must exist, before anything of the chart
  // changes.
  if (const char* misfit = InsertMisfit()) Refuse(misfit, at);
  // The rate a prepared component's settings were applied at, -1 when they were not.
  const std::int32_t preparedRate = m_pPrepared && m_PreparedRate ? *m_PreparedRate : -1;
  std::unique_ptr<CComponent> made =
      m_pPrepared ? std::move(m_pPrepared) : CreateComponent(m_Type, m_pSettings.get(), m_Channels);
  if (!made) Refuse("the component type cannot be made for", at);

  CComponent* const p = s != nullptr && !s->m_pItems->Empty() ? s->m_pItems->Last() : nullptr;
  if (s == nullptr) {
    if (sg == nullptr) {
      if (g == nullptr) {
        // A group made beforehand starts its clock now, as a new one would.
        g = CSpareParts::Take(m_Spare.m_pGroup);
        g->m_ClockMs = static_cast<double>(EngineTickCount());
        chart.m_pGroups->TakeRoom(m_Spare.m_GroupRoom);
        chart.m_pGroups->Insert(at.m_Group, g);
      }
      sg = CSpareParts::Take(m_Spare.m_pSubGroup);
      g->m_pSubGroups->TakeRoom(m_Spare.m_SubGroupRoom);
      g->m_pSubGroups->Insert(at.m_SubGroup, sg);
    }
    s = CSpareParts::Take(m_Spare.m_pSeries);
    sg->m_pSeries->TakeRoom(m_Spare.m_SeriesRoom);
    sg->m_pSeries->Insert(at.m_Series, s);
  }
  CComponent* x = made.get();
  if (x->m_bNeedsTick) EngineState().m_ServicedComponents.Add(x);
  x->m_pRate = &sg->m_Rate;
  if (preparedRate < 0 || preparedRate != sg->m_Rate.load(std::memory_order_acquire)) x->ApplyAllSettings();
  s->m_pItems->TakeRoom(m_Spare.m_ItemRoom);
  s->m_pItems->Insert(at.m_Index, made.release());
  if (at.m_Index == s->m_pItems->Count() - 1) {
    s->m_OutChannels = x->m_OutChannels;
    if (p != nullptr && EngineState().m_pAnalysed.load(std::memory_order_acquire) == p &&
        p->m_bAnalyseOutput.load(std::memory_order_acquire)) {
      x->m_bAnalyseOutput.store(s->m_OutChannels != 0, std::memory_order_release);
      EngineState().m_pAnalysed.store(x, std::memory_order_release);
    }
  }
  EngineState().m_JustCreated.Add(x);
  ConfirmEnds(s, m_Type);
}

void CInsOrDel::Delete() {
  CComponentChart& chart = Chart();
  const CLocation& at = m_Location;
  if (const char* misfit = DeleteMisfit()) Refuse(misfit, at);
  CComponent* x = chart.GetComponent(&at);
  CComponentGroup* g = chart.GetGroup(&at);
  CComponentSubGroup* sg = chart.GetSubGroup(&at);
  CComponentSeries* s = chart.GetSeries(&at);
  CComponent* const p = s->m_pItems->Last();
  const bool wasAnalysed = EngineState().m_pAnalysed.load(std::memory_order_acquire) == x;

  // Off the window's lists within the step: the window walks them while the engine is not
  // editing, which the component's free after the step may be.
  EngineState().m_FailedComponents.RemoveAll(x);
  EngineState().m_ServicedComponents.Remove(x);
  // The card clocking the group is freed after a lent step, while the host's cycles go on: the
  // group leaves it now and picks its clock anew at the cycle's end.
  if (g->m_pClockCard == x) {
    g->m_pClockCard = nullptr;
    EngineState().DeviceChanged.store(true, std::memory_order_release);
  }
  // What is taken out is freed after the step lets go of the chart (see CDeferredFrees).
  RetirePart(s->m_pItems->Extract(at.m_Index));
  // The main window links a component to its icon only once it learns of it; one it never
  // learned of needs no notice.
  if (EngineState().m_JustCreated.Remove(x) < 0) EngineState().m_JustDeleted.Add(x);

  if (s->m_pItems->Empty()) {
    RetirePart(sg->m_pSeries->Extract(sg->m_pSeries->IndexOf(s)));
    s = nullptr;
    if (sg->m_pSeries->Empty()) {
      if (EngineState().m_pAnalysedSubGroup.load(std::memory_order_acquire) == sg)
        EngineState().m_pAnalysedSubGroup.store(nullptr, std::memory_order_release);
      RetirePart(g->m_pSubGroups->Extract(g->m_pSubGroups->IndexOf(sg)));
      if (g->m_pSubGroups->Empty()) {
        // Only this group's cut block: another group's still waits for its rest.
        CComponentGroup* cut = g;
        EngineState().m_pCutGroup.compare_exchange_strong(cut, nullptr, std::memory_order_acq_rel);
        if (TProcessingThrd* thread = EngineState().m_pProcessingThrd.load(std::memory_order_acquire))
          if (thread->m_pTimedGroup == g) thread->m_pTimedGroup = nullptr;
        RetirePart(chart.m_pGroups->Extract(chart.m_pGroups->IndexOf(g)));
      }
    }
  } else if (at.m_Index == s->m_pItems->Count()) {
    CComponent* last = s->m_pItems->Last();
    s->m_OutChannels = last->m_OutChannels;
    if (EngineState().m_pAnalysed.load(std::memory_order_acquire) == p) {
      last->ResetChannelMap();
      EngineState().m_pAnalysed.store(last, std::memory_order_release);
    }
  }
  // The analysis point never outlives its component, whatever the producer recorded first.
  CComponent* expected = x;
  if (wasAnalysed && EngineState().m_pAnalysed.compare_exchange_strong(expected, nullptr))
    EngineState().m_pAnalysedSubGroup.store(nullptr, std::memory_order_release);
  ConfirmEnds(s, m_Type);
}

}  // namespace tarvex
