#include "mainwindow/CChartEditor.h"

#include <algorithm>
#include <iterator>

#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"
#include "chart/CreateSettings.h"
#include "devices/CCardSettings.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {

namespace {
bool Contains(const std::vector<CImageSeries*>& list, const CImageSeries* s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}
bool IsFork(CompType t) { return NumInputs(t) == 1 && NumOutputs(t) == 2; }
bool IsMixer(CompType t) { return NumInputs(t) == 2 && NumOutputs(t) == 1; }
}  // namespace

bool IsNotSinkType(CompType type) { return type != kCardOut && type != kWriteFile; }

bool CChartEditor::Record(CEditChanges& changes, bool lastContinued) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i]->m_Kind = (i + 1 < changes.size() || lastContinued) ? 1 : 0;
    std::unique_ptr<CChange> change = std::move(changes[i]);
    const bool recorded = m_Recorder ? m_Recorder(std::move(change)) : UpdateChangeList(std::move(change), false, false);
    if (!recorded) return false;
  }
  changes.clear();
  return true;
}

int CChartEditor::SeriesIndex(const CImageSubGroup& subGroup, const CImageSeries* series) const {
  return series != nullptr ? subGroup.m_pSeries->IndexOf(series) : -1;
}

void CChartEditor::AskRateCheck(QWidget* form, CRateCheckRequest* request) {
  m_pRateCheckForm = form;
  m_pRateCheck = request;
}

bool CChartEditor::RateCheckPending() const {
  return m_pRateCheckForm != nullptr && m_pRateCheck != nullptr && m_pRateCheck->m_bPending;
}

void CChartEditor::ServeRateCheck() {
  if (m_bCheckingRate || !RateCheckPending()) return;
  m_bCheckingRate = true;
  const QPointer<QWidget> form = m_pRateCheckForm;
  CRateCheckRequest* request = m_pRateCheck;
  const TImage* asking = request->m_pLocation != nullptr ? m_Chart.GetImage(request->m_pLocation) : nullptr;
  CEditChanges resets;
  bool accepted = asking != nullptr && m_Rates.CheckChosenFileRate(asking, request->m_bFileWindow, request->m_Rate, resets);
  if (accepted) accepted = Record(resets, true);
  // The window may have withdrawn its request, or gone, while a message box was open.
  if (form != nullptr && m_pRateCheck == request && request->m_bPending) {
    request->m_bAccepted = accepted;
    request->m_bPending = false;
  }
  m_bCheckingRate = false;
}

bool CChartEditor::TakeJackRequest(bool input) {
  if (!(input ? m_bJackInputPending : m_bJackOutputPending)) return false;
  m_bJackInputPending = m_bJackOutputPending = false;
  return true;
}

// --- dropping ---

bool CChartEditor::CanDropOnConnector(const TBetterBevel* connector, CompType type) const {
  const CLocation* loc = ConnectorLocation(connector);
  const CImageSeries* series = loc != nullptr ? SeriesAt(*loc) : nullptr;
  // A disabled connector (in front of a component without inputs) takes nothing.
  if (series == nullptr || !connector->isEnabled()) return false;
  const int ch = ConnectorChannels(connector);
  const int in = NumInputs(type);
  const int out = NumOutputs(type);
  if (in == 1 && out == 1) return true;
  if (in == 2 && out == 2 && ch == 2) return true;
  if (loc->m_Index == 0 && ch == out && series->m_pSource[0] == nullptr && series->m_pSource[1] == nullptr)
    return true;
  return loc->m_Index == series->m_pItems->Count() && ch == in && series->m_pTarget[0] == nullptr &&
         series->m_pTarget[1] == nullptr;
}

void CChartEditor::DropPlace(const TBetterBevel* connector, CompType type, CLocation& loc, int& channels) const {
  if (const CLocation* at = ConnectorLocation(connector)) {
    loc = *at;
    channels = ConnectorChannels(connector) == 2 && NumInputs(type) == 1 && NumOutputs(type) == 1 ? 2 : 1;
    return;
  }
  loc = CLocation(static_cast<std::uint16_t>(m_Chart.m_pGroups->Count()), 0, 0, 0, 0);
  channels = 1;
}

bool CChartEditor::AsioUsedBy(CompType type) const {
  for (const CImageGroup* g : *m_Chart.m_pGroups)
    for (const CImageSubGroup* sg : *g->m_pSubGroups)
      for (const CImageSeries* s : *sg->m_pSeries)
        for (const TImage* icon : *s->m_pItems) {
          if (icon->Tag == nullptr || icon->Tag->m_Type != type) continue;
          auto* card = dynamic_cast<const CCardSettings*>(icon->Tag->m_pSettings.get());
          if (card != nullptr && card->m_DriverType == Driver::ASIO) return true;
        }
  return false;
}

bool CChartEditor::InsertComponent(CompType type, const CLocation& loc, int channels) {
  const CImageSubGroup* subGroup = m_Chart.GetSubGroup(&loc);
  std::uint32_t oldRate = subGroup != nullptr ? static_cast<std::uint32_t>(subGroup->m_Rate.load()) : 0;
  std::uint32_t newRate = 0;
  CEditChanges edit;
  if (type == kCardIn || type == kSigGen || type == kCardOut || type == kVst) {
    if (oldRate != 0 && m_Rates.NewComponentSupportsRate(type, oldRate)) {
      newRate = oldRate;
    } else if (type != kVst) {
      // One rate that both the sub-group and the new component support, checked and recorded.
      newRate = m_Rates.RateForNewComponent(subGroup, type);
      if (newRate == 0) {
        MessageBox(nullptr, CRateRules::kNoCommonRateText, CRateRules::kIncompatibleCaption, MB_OK);
        return false;
      }
      if (m_Rates.TrySubGroupRate(subGroup, newRate, edit) != CRateRules::kGoOn) return false;
    }
  }
  if (newRate != 0 && oldRate != 0 && newRate != oldRate) {
    edit.push_back(std::make_unique<CModifySRate>(&loc, oldRate, 0, 0, 0));
    oldRate = 0;
  }
  if (newRate == oldRate) newRate = 0;
  const bool first = loc.m_Group == 0 && loc.m_SubGroup == 0 && loc.m_Series == 0 && loc.m_Index == 0 &&
                     m_Chart.GetImage(&loc) == nullptr;
  SetCurrentCompType(type);
  std::unique_ptr<CSettings> settings = CreateSettings(type);
  auto* card = dynamic_cast<CCardSettings*>(settings.get());
  if (card != nullptr) m_Rates.ChooseNewCardDevice(type == kCardIn, *card);
  // A card that starts beside a JACK card is moved to JACK by its window, in the same edit; one
  // that starts on JACK needs no move.
  const bool startsOnJack = card != nullptr && card->m_DriverType == Driver::ASIO;
  if (type == kCardIn) m_bJackInputPending = !startsOnJack && AsioUsedBy(kCardOut);
  if (type == kCardOut) m_bJackOutputPending = !startsOnJack && AsioUsedBy(kCardIn);
  const bool asio = m_bJackInputPending || m_bJackOutputPending;
  edit.push_back(std::make_unique<CInsOrDel>(type, std::move(settings), loc, false, 0, channels, false, 0, -1, -1));
  if (first) {
    CLocation analysed = loc;
    analysed.m_Index = IsNotSinkType(type) ? 1 : 0;
    const CLocation none;
    edit.push_back(std::make_unique<CAnalyse>(&none, analysed, 0, 0));
  }
  if (newRate != 0) edit.push_back(std::make_unique<CModifySRate>(&loc, 0, newRate, 0, 0));
  return Record(edit, asio);
}

// --- connecting ---

bool CChartEditor::CanConnect(const TBetterBevel* source, const TBetterBevel* target, int channel) const {
  const CLocation* from = ConnectorLocation(source);
  const CLocation* to = ConnectorLocation(target);
  // A disabled end (the input of a component that takes none) is no end of a link, whichever way
  // the drag went.
  if (from == nullptr || to == nullptr || source == target || !source->isEnabled() || !target->isEnabled()) return false;
  CImageSeries* fromSeries = SeriesAt(*from);
  CImageSeries* toSeries = SeriesAt(*to);
  if (fromSeries == nullptr || toSeries == nullptr || channel < 0 || channel > 1) return false;
  CImageSeries* outSeries;
  CImageSeries* inSeries;
  if (from->m_Index != 0) {
    if (to->m_Index != 0 || toSeries->m_pSource[channel] != nullptr) return false;
    outSeries = fromSeries;
    inSeries = toSeries;
  } else {
    if (to->m_Index != toSeries->m_pItems->Count() || toSeries->m_pTarget[channel] != nullptr) return false;
    outSeries = toSeries;
    inSeries = fromSeries;
  }
  const CImageSubGroup* a = m_Chart.GetSubGroup(from);
  const CImageSubGroup* b = m_Chart.GetSubGroup(to);
  const std::int32_t rateA = a->m_Rate.load(), rateB = b->m_Rate.load();
  if (rateA != rateB && rateA != 0 && rateB != 0) return false;
  const std::vector<CImageSeries*> downstream = m_Chart.CollectConnectedSeries(inSeries, false, false);
  return !Contains(downstream, outSeries);
}

bool CChartEditor::Connect(const TBetterBevel* source, int sourceChannel, const TBetterBevel* target,
                           int targetChannel) {
  const bool sourceIsOutput = ConnectorLocation(source)->m_Index != 0;
  const TBetterBevel* outEnd = sourceIsOutput ? source : target;
  CLocation out = *ConnectorLocation(outEnd);
  CLocation in = *ConnectorLocation(sourceIsOutput ? target : source);
  out.m_Connector = static_cast<std::uint16_t>(sourceIsOutput ? sourceChannel : targetChannel);
  in.m_Connector = static_cast<std::uint16_t>(sourceIsOutput ? targetChannel : sourceChannel);
  const CImageSeries* outSeries = SeriesAt(out);
  const CImageSeries* inSeries = SeriesAt(in);
  const TImage* firstIn = inSeries->m_pItems->Count() > 0 ? inSeries->m_pItems->Get(0) : nullptr;
  const int otherSlot = (out.m_Connector + 1) % 2;
  const bool merges = m_Chart.OneChannelJoins(outSeries->m_OutChannels, firstIn) ||
                      (out.m_Connector == in.m_Connector && outSeries->m_pTarget[otherSlot] == inSeries);
  CEditChanges edit;
  if (m_AnalysedConnector && m_AnalysedConnector() == outEnd && merges)
    edit.push_back(std::make_unique<CAnalyse>(&out, in, 0, 0));
  // The rates come from the drawn chart, which the engine never changes under the GUI.
  const CImageSubGroup* outSub = m_Chart.GetSubGroup(&out);
  const CImageSubGroup* inSub = m_Chart.GetSubGroup(&in);
  const std::int32_t outRate = outSub->m_Rate.load(), inRate = inSub->m_Rate.load();
  if (outSub != inSub && (outRate == 0) != (inRate == 0)) {
    const CLocation& without = outRate == 0 ? out : in;
    edit.push_back(std::make_unique<CModifySRate>(&without, 0, outRate == 0 ? inRate : outRate, 0, 0));
  }
  edit.push_back(std::make_unique<CModifyConnection>(&out, &in, false, nullptr, 0, 0, 0));
  return Record(edit, false);
}

// --- disconnecting ---

// A branch cut inside a series may still be joined to the part before the cut further down (a
// fork whose branches an add joins again): a series linked, either way and without passing the
// cut series, to the part after the cut feeds the part before it.
bool CChartEditor::CutHalvesStayJoined(const CImageSeries& series) const {
  std::vector<const CImageSeries*> reached;
  std::vector<const CImageSeries*> pending(std::begin(series.m_pTarget), std::end(series.m_pTarget));
  while (!pending.empty()) {
    const CImageSeries* s = pending.back();
    pending.pop_back();
    if (s == nullptr || s == &series || std::find(reached.begin(), reached.end(), s) != reached.end()) continue;
    reached.push_back(s);
    pending.insert(pending.end(), std::begin(s->m_pSource), std::end(s->m_pSource));
    pending.insert(pending.end(), std::begin(s->m_pTarget), std::end(s->m_pTarget));
  }
  for (const CImageSeries* from : series.m_pSource)
    if (from != nullptr && std::find(reached.begin(), reached.end(), from) != reached.end()) return true;
  return false;
}

bool CChartEditor::Disconnect(const CLocation& where, bool deleting) {
  CImageSeries* series = SeriesAt(where);
  CImageSubGroup* subGroup = m_Chart.GetSubGroup(&where);
  if (series == nullptr || where.m_Connector > 1) return false;
  const int count = series->m_pItems->Count();
  const bool inner = where.m_Index != 0 && where.m_Index < count;
  const int slot = where.m_Connector;
  CLocation out = where;
  bool separate = true;
  CImageSeries* outSeries = series;
  CImageSeries* inSeries = series;
  int inSlot = slot;
  if (inner) {
    const TImage* icon = series->m_pItems->Get(where.m_Index);
    separate = ConnectorChannels(icon->Tag->m_pConnector) == 1;
  } else {
    int outSlot = slot;
    if (where.m_Index >= count || (count == 1 && where.m_Index == 1)) {
      inSeries = series->m_pTarget[slot];
      inSlot = series->m_TargetSlot[slot];
    } else {
      outSeries = series->m_pSource[slot];
      outSlot = series->m_SourceSlot[slot];
    }
    if (outSeries == nullptr || inSeries == nullptr) return false;
    out.m_Series = static_cast<std::uint16_t>(SeriesIndex(*subGroup, outSeries));
    out.m_Index = static_cast<std::uint16_t>(outSeries->m_pItems->Count());
    out.m_Connector = static_cast<std::uint16_t>(outSlot);
  }
  std::vector<CImageSeries*> collected;
  bool apart = false;
  if (separate) {
    CImageSeries* start = inner ? series : inSeries;
    start->m_LookBackSlot = (inSlot + 1) % 2;
    // Cut inside a series, the part that moves is the icons after the cut: the series' own
    // sources feed the part that stays, as the engine and the drawn chart split it.
    collected = m_Chart.CollectConnectedSeries(start, false, true, !inner);
    // In the sub-group's order.
    std::stable_sort(collected.begin(), collected.end(), [&](CImageSeries* a, CImageSeries* b) {
      return SeriesIndex(*subGroup, a) < SeriesIndex(*subGroup, b);
    });
    if (inner) collected.erase(std::remove(collected.begin(), collected.end(), series), collected.end());
    apart = inner ? !CutHalvesStayJoined(*series) : !Contains(collected, outSeries);
  }
  CLocation in;
  std::vector<std::int32_t> order;
  std::int32_t moved = 0;
  const CLocation* rateAt = nullptr;
  CLocation rateLocation;
  const std::int32_t rate = subGroup->m_Rate.load();
  if (apart) {
    const int outIndex = SeriesIndex(*subGroup, outSeries);
    for (CImageSeries* s : collected) {
      const int index = SeriesIndex(*subGroup, s);
      order.push_back(index);
      if (index < outIndex) ++moved;
    }
    out.m_Series = static_cast<std::uint16_t>(out.m_Series - moved);
    const auto inPos = std::find(collected.begin(), collected.end(), inSeries);
    in = CLocation(static_cast<std::uint16_t>(out.m_Group + 1), 0,
                   static_cast<std::uint16_t>(inner || inPos == collected.end() ? 0 : inPos - collected.begin()), 0,
                   static_cast<std::uint16_t>(inSlot));
    if (rate != 0) {
      int movingBound = 0;
      for (const TImage* bound : subGroup->m_RateBoundIcons) {
        const CImageSeries* holder = SeriesAt(*CRateRules::IconLocation(bound));
        const int index = CRateRules::IconLocation(bound)->m_Index;
        if (Contains(collected, holder) || (inner && holder == series && index >= where.m_Index)) ++movingBound;
      }
      if (movingBound == 0) rateLocation = in, rateAt = &rateLocation;
      else if (movingBound == subGroup->m_RateBoundIcons.Count()) rateLocation = out, rateAt = &rateLocation;
    }
  } else {
    const int inIndex = SeriesIndex(*subGroup, inSeries);
    in = CLocation(out.m_Group, out.m_SubGroup,
                   static_cast<std::uint16_t>(inner ? out.m_Series + 1 : (inIndex < 0 ? 0 : inIndex)), 0,
                   static_cast<std::uint16_t>(inSlot));
  }
  CEditChanges edit;
  edit.push_back(std::make_unique<CModifyConnection>(&out, &in, true, apart ? &order : nullptr, moved, 0, 0));
  if (rateAt != nullptr) edit.push_back(std::make_unique<CModifySRate>(rateAt, rate, 0, 0, 0));
  return Record(edit, deleting);
}

// --- deleting ---

bool CChartEditor::CanDelete(const TImage* icon) const {
  const CLocation* loc = CRateRules::IconLocation(icon);
  const CImageSeries* series = loc != nullptr ? SeriesAt(*loc) : nullptr;
  if (series == nullptr || DeletionInProgress()) return false;
  const CompType type = icon->Tag->m_Type;
  if (!IsFork(type) && !IsMixer(type)) return true;
  const int n = series->m_pItems->Count();
  if (n == 1) return true;
  if (loc->m_Index == 0 && !(IsMixer(type) && series->m_pSource[1] != nullptr)) return true;
  return loc->m_Index == n - 1 && !(IsFork(type) && series->m_pTarget[1] != nullptr);
}

CLocation* CChartEditor::ConnectedEnd(CLocation* end, int k) const {
  end->m_Index = k < 2 ? 0 : 1;
  end->m_Connector = static_cast<std::uint16_t>(k % 2);
  const CImageSeries* series = SeriesAt(*end);
  if (series == nullptr) return nullptr;
  const bool linked = k < 2 ? series->m_pSource[k % 2] != nullptr : series->m_pTarget[k % 2] != nullptr;
  return linked ? end : nullptr;
}

void CChartEditor::Delete(TImage* icon) {
  if (!CanDelete(icon)) return;
  const CLocation loc = *CRateRules::IconLocation(icon);
  const CImageSeries* series = SeriesAt(loc);
  const int n = series->m_pItems->Count();
  TBetterBevel* analysed = m_AnalysedConnector ? m_AnalysedConnector() : nullptr;
  CEditChanges edit;
  if (analysed != nullptr && analysed == icon->Tag->m_pConnector) {
    CLocation next = loc;
    next.m_Index = static_cast<std::uint16_t>(loc.m_Index + 1);
    edit.push_back(std::make_unique<CAnalyse>(&loc, n == 1 ? CLocation() : next, 0, 0));
  }
  if (n == 1 && analysed != nullptr && analysed == series->m_pTrailingConnector)
    edit.push_back(std::make_unique<CAnalyse>(ConnectorLocation(analysed), CLocation(), 0, 0));
  if (n == 1) {
    for (int k = 0; k < 4; ++k) {
      CLocation end = loc;
      if (ConnectedEnd(&end, k) == nullptr) continue;
      if (!Record(edit, true)) return;
      m_pPendingIcon = icon;
      m_NextEnd = k;
      // A disconnection the history refuses (it could not wait for the engine) ends the
      // deletion: nothing would ever be drawn to continue it.
      if (!Disconnect(end, true)) m_pPendingIcon = nullptr;
      return;
    }
  }
  CLocation end = loc;
  if (n > 1 && PlanRelink(loc, end)) {
    if (!Record(edit, true)) return ForgetRelink();
    m_pPendingIcon = icon;
    m_NextEnd = 4;  // only that one link goes before the component
    if (!Disconnect(end, true)) {
      m_pPendingIcon = nullptr;
      ForgetRelink();
    }
    return;
  }
  if (!Record(edit, true)) return;
  DeleteComponent(icon);
}

bool CChartEditor::PlanRelink(const CLocation& loc, CLocation& end) {
  const CImageSeries* series = SeriesAt(loc);
  const auto& items = *series->m_pItems;
  const int n = items.Count();
  for (int k = 0; k < 2; ++k) {
    const int other = (k + 1) % 2;
    // The last icon goes: the icon before it gives the series' end its channels.
    const CImageSeries* target = series->m_pTarget[k];
    if (loc.m_Index == n - 1 && target != nullptr && series->m_pTarget[other] == nullptr &&
        m_Chart.OneChannelJoins(m_Chart.GetOutChannels(items.Get(n - 2)), target->m_pItems->Get(0))) {
      m_pRelinkOut = items.Get(n - 2);
      m_RelinkOutSlot = k;
      m_pRelinkIn = target->m_pItems->Get(0);
      m_RelinkInSlot = series->m_TargetSlot[k];
      end.m_Index = static_cast<std::uint16_t>(n);
      end.m_Connector = static_cast<std::uint16_t>(k);
      return true;
    }
    // The first icon goes: the icon after it takes the link.
    const CImageSeries* source = series->m_pSource[k];
    if (loc.m_Index == 0 && source != nullptr && series->m_pSource[other] == nullptr &&
        m_Chart.OneChannelJoins(source->m_OutChannels, items.Get(1))) {
      m_pRelinkOut = source->m_pItems->Last();
      m_RelinkOutSlot = series->m_SourceSlot[k];
      m_pRelinkIn = items.Get(1);
      m_RelinkInSlot = k;
      end.m_Index = 0;
      end.m_Connector = static_cast<std::uint16_t>(k);
      return true;
    }
  }
  return false;
}

void CChartEditor::ForgetRelink() {
  m_pRelinkOut = nullptr;
  m_pRelinkIn = nullptr;
  m_bRelinkDue = false;
}

void CChartEditor::Relink() {
  const TImage* out = m_pRelinkOut;
  const TImage* in = m_pRelinkIn;
  ForgetRelink();
  const CLocation* at = out != nullptr ? CRateRules::IconLocation(out) : nullptr;
  const CImageSeries* series = at != nullptr ? SeriesAt(*at) : nullptr;
  TBetterBevel* target = in != nullptr && in->Tag != nullptr ? in->Tag->m_pConnector : nullptr;
  if (series == nullptr || series->m_pTrailingConnector == nullptr || target == nullptr) return;
  Connect(series->m_pTrailingConnector, m_RelinkOutSlot, target, m_RelinkInSlot);
}

void CChartEditor::ContinueDeletion() {
  if (m_bRelinkDue) return Relink();
  if (!m_pPendingIcon) return;
  TImage* icon = m_pPendingIcon;
  const CLocation* loc = CRateRules::IconLocation(icon);
  for (; loc != nullptr && m_NextEnd < 4; ++m_NextEnd) {
    CLocation end = *loc;
    if (ConnectedEnd(&end, m_NextEnd) == nullptr) continue;
    if (!Disconnect(end, true)) m_pPendingIcon = nullptr;
    return;
  }
  m_pPendingIcon = nullptr;
  m_pPendingDeletion = icon;
}

bool CChartEditor::DeleteComponent(TImage* icon) {
  const CLocation* at = CRateRules::IconLocation(icon);
  CImageSubGroup* subGroup = m_Chart.GetSubGroup(at);
  const CImageSeries* series = at != nullptr ? SeriesAt(*at) : nullptr;
  if (series == nullptr) return false;
  const CLocation loc = *at;
  CImageInfo* info = icon->Tag;
  CEditChanges edit;
  const std::int32_t rate = subGroup->m_Rate.load();
  // The rate goes to 0 first where the icon gives the sub-group its rate, and where the deletion
  // takes the whole sub-group away: Undo brings a sub-group back without a rate, and the rate
  // change's own undo gives it its rate again.
  const bool lastOfSubGroup = series->m_pItems->Count() == 1 && subGroup->m_pSeries->Count() == 1;
  const bool onlyRateBound = subGroup->m_RateBoundIcons.Count() == 1 && subGroup->m_RateBoundIcons.Get(0) == icon;
  if (rate != 0 && (onlyRateBound || lastOfSubGroup)) {
    m_Rates.ConfirmRateChange(subGroup, false, edit);
    edit.push_back(std::make_unique<CModifySRate>(&loc, rate, 0, 0, 0));
  }
  const int inputs = NumInputs(info->m_Type);
  const int channels = inputs != 0 ? m_Chart.GetItemChannels(icon) / inputs : 1;
  const bool last = series->m_pItems->Count() == 1;
  std::unique_ptr<CSettings> settings;
  if (info->m_pSettings) {
    info->m_pSettings->m_ErrorText.clear();
    settings = info->m_pSettings->Clone();
  }
  if (m_MidiAssignments)
    for (const CMidiAssignment& a : m_MidiAssignments(icon))
      edit.push_back(std::make_unique<CModMidi>(&loc, a.m_Control, CMidiControlInfo{}, a.m_InfoIndex, a.m_Element,
                                                kMidiRemoveFlags, 0, 0));
  if (m_StoreFormPositions) m_StoreFormPositions();
  edit.push_back(std::make_unique<CInsOrDel>(info->m_Type, std::move(settings), loc, true, 0, channels, last, 0,
                                             info->m_EditorTop, info->m_EditorLeft));
  const bool relink = m_pRelinkOut && m_pRelinkIn;
  const bool recorded = Record(edit, relink);
  if (relink && recorded) m_bRelinkDue = true;
  else ForgetRelink();
  return recorded;
}

void CChartEditor::Reset() {
  m_pPendingIcon = nullptr;
  m_NextEnd = 0;
  m_pPendingDeletion = nullptr;
  ForgetRelink();
}

}  // namespace tarvex
