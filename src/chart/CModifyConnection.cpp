#include "chart/CModifyConnection.h"

#include <algorithm>

#include "chart/CChartFileWriter.h"
#include "chart/CDeferredFrees.h"
#include "chart/CModifySRate.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"

namespace tarvex {

namespace {

using Series = CComponentSeries;
using SeriesList = std::vector<Series*>;

int Other(int slot) { return (slot + 1) % 2; }

bool Holds(const SeriesList& list, const Series* s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A group leaving the chart must not stay the engine's cut or timed group.
void ForgetGroup(CComponentGroup* g) {
  CComponentGroup* expected = g;
  EngineState().m_pCutGroup.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  if (TProcessingThrd* thread = EngineState().m_pProcessingThrd.load(std::memory_order_acquire))
    if (thread->m_pTimedGroup == g) thread->m_pTimedGroup = nullptr;
}

void PointRatesAt(CComponentSubGroup* sg, CComponentSubGroup* rateOf) {
  for (Series* s : *sg->m_pSeries)
    for (CComponent* c : *s->m_pItems) c->m_pRate = &rateOf->m_Rate;
}

void TransferSeriesLinks(Series* from, Series* to) {
  for (int i = 0; i < 2; ++i) {
    if (Series* x = from->m_pTarget[i])
      for (int j = 0; j < 2; ++j)
        if (x->m_pSource[j] == from) x->m_pSource[j] = to;
    to->m_TargetSlot[i] = from->m_TargetSlot[i];
    to->m_pTarget[i] = from->m_pTarget[i];
  }
  to->m_OutChannels = from->m_OutChannels;
}

void MergeSeries(Series* a, Series* b, std::vector<CComponent*>& itemRoom) {
  a->m_pItems->TakeRoom(itemRoom);
  for (CComponent* c : *b->m_pItems) a->m_pItems->Add(c);
  a->m_bInputReady[0] = a->m_bInputReady[1] = false;
  TransferSeriesLinks(b, a);
  b->m_pItems->m_bOwnsItems = false;
}

// A one-channel link, or a second link beside one that already runs slot to slot, makes the two
// series one.
bool Merges(const CComponentChart& chart, const Series* a, const Series* b, int slotA, int slotB) {
  const bool oneChannel = a->m_OutChannels == 1 && chart.GetItemChannels(b->m_pItems->Get(0)) == 1;
  return oneChannel || (slotA == slotB && a->m_pTarget[Other(slotA)] == b);
}

bool LinkSeries(Series* a, Series* b, int slotA, int slotB, bool merge, CConnectionRoom& room) {
  if (merge) {
    MergeSeries(a, b, room.m_ItemRoom);
    return true;
  }
  a->m_pTarget[slotA] = b;
  b->m_pSource[slotB] = a;
  a->m_TargetSlot[slotA] = slotB;
  b->m_SourceSlot[slotB] = slotA;
  return false;
}

void MoveSeriesToSubGroup(CComponentSubGroup* from, CComponentSubGroup* to,
                          const std::vector<std::int32_t>* order, std::vector<Series*>& seriesRoom) {
  to->m_pSeries->TakeRoom(seriesRoom);
  for (int i = 0; i < from->m_pSeries->Count(); ++i) {
    Series* s = from->m_pSeries->Get(i);
    if (order != nullptr && i < static_cast<int>(order->size())) {
      const int at = std::clamp((*order)[static_cast<std::size_t>(i)], 0, to->m_pSeries->Count());
      to->m_pSeries->Insert(at, s);
    } else {
      to->m_pSeries->Add(s);
    }
  }
  from->m_pSeries->m_bOwnsItems = false;
}

void MoveSubGroupsToGroup(CComponentGroup* from, CComponentGroup* to,
                          std::vector<CComponentSubGroup*>& subGroupRoom) {
  to->m_pSubGroups->TakeRoom(subGroupRoom);
  for (CComponentSubGroup* sg : *from->m_pSubGroups) to->m_pSubGroups->Add(sg);
  from->m_pSubGroups->m_bOwnsItems = false;
}

Series* SplitSeries(Series* s, int index, int slot, int channels, CConnectionRoom& room) {
  auto* n = CSpareParts::Take(room.m_pSeries);
  while (s->m_pItems->Count() > index) n->m_pItems->Add(s->m_pItems->Extract(index));
  TransferSeriesLinks(s, n);
  s->m_OutChannels = channels;
  s->m_pTarget[0] = s->m_pTarget[1] = nullptr;
  if (channels != 1) {
    // Both slots were joined in parallel: the other one stays linked.
    const int o = Other(slot);
    s->m_pTarget[o] = n;
    n->m_pSource[o] = s;
    s->m_TargetSlot[o] = o;
    n->m_SourceSlot[o] = o;
  }
  return n;
}

Series* GetLinkedSeries(const Series* s, int slot, bool upstream) {
  if (slot < 0 || slot > 1) return nullptr;
  return upstream ? s->m_pSource[slot] : s->m_pTarget[slot];
}

int GetOtherLinkSlot(const Series* s, int slot, bool flag) {
  if (slot < 0 || slot > 1) return 0;
  return flag ? Other(s->m_TargetSlot[slot]) : Other(s->m_SourceSlot[slot]);
}

// The collected list and a pending list per depth of the recursion: room made beforehand, or
// made on the way.
struct Collection {
  Series* root = nullptr;
  std::vector<SeriesList>& lists;
  std::size_t depth = 1;
  SeriesList& list() { return lists[0]; }
};

void Collect(Collection& c, Series* start, bool upstream, bool lookBack) {
  if (c.root == nullptr)
    c.root = start;
  else if (c.root == start)
    return;
  // Indexed anew at each use: a deeper call may grow the lists when no room was made.
  const std::size_t mine = c.depth++;
  if (mine >= c.lists.size()) c.lists.emplace_back();
  auto pending = [&c, mine]() -> SeriesList& { return c.lists[mine]; };
  pending().clear();
  Series* cur = start;
  while (cur != nullptr) {
    while (cur != nullptr && !Holds(c.list(), cur)) {
      if (lookBack) {
        Series* b = GetLinkedSeries(cur, cur->m_LookBackSlot, !upstream);
        if (b != nullptr && !Holds(c.list(), b)) {
          b->m_LookBackSlot = GetOtherLinkSlot(cur, cur->m_LookBackSlot, upstream);
          Collect(c, b, !upstream, true);
        }
      }
      if (upstream && !c.list().empty())
        c.list().insert(c.list().end() - 1, cur);
      else
        c.list().push_back(cur);
      Series* t1 = GetLinkedSeries(cur, 1, upstream);
      if (t1 != nullptr && !Holds(c.list(), t1) && !Holds(pending(), t1)) {
        t1->m_LookBackSlot = GetOtherLinkSlot(cur, 1, !upstream);
        pending().push_back(t1);
      }
      Series* t0 = GetLinkedSeries(cur, 0, upstream);
      if (t0 != nullptr && !Holds(c.list(), t0)) {
        t0->m_LookBackSlot = GetOtherLinkSlot(cur, 0, !upstream);
        cur = t0;
      } else {
        cur = nullptr;
      }
    }
    cur = nullptr;
    while (!pending().empty() && cur == nullptr) {
      cur = Holds(c.list(), pending().front()) ? nullptr : pending().front();
      pending().erase(pending().begin());
    }
  }
  --c.depth;
  if (c.root == start) c.root = nullptr;
}

void ReorderByList(SeriesList& list, const TTypedList<Series>& order) {
  std::size_t j = 0;
  for (Series* e : order) {
    auto it = std::find(list.begin(), list.end(), e);
    if (it == list.end()) continue;
    list.erase(it);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(j), e);
    ++j;
  }
}

bool Apart(const CLocation& a, const CLocation& b) {
  return a.m_Group != b.m_Group || a.m_SubGroup != b.m_SubGroup;
}

}  // namespace

namespace connection {

std::vector<CComponentSeries*> CollectConnectedSeries(CComponentSeries* start, bool upstream) {
  std::vector<SeriesList> lists(1);
  Collection c{.lists = lists};
  Collect(c, start, upstream, true);
  return std::move(lists[0]);
}

void ConnectSeries(CComponentChart& chart, const CLocation& a, const CLocation& b,
                   const std::vector<std::int32_t>* order, CConnectionRoom* room) {
  CConnectionRoom none;
  CConnectionRoom& r = room != nullptr ? *room : none;
  Series* sa = chart.GetSeries(&a);
  CComponentSubGroup* sga = chart.GetSubGroup(&a);
  CComponentGroup* ga = chart.GetGroup(&a);
  Series* sb = chart.GetSeries(&b);
  CComponentSubGroup* sgb = chart.GetSubGroup(&b);
  CComponentGroup* gb = chart.GetGroup(&b);
  const bool differ = Apart(a, b);
  if (differ) PointRatesAt(sgb, sga);
  const bool merge = Merges(chart, sa, sb, a.m_Connector, b.m_Connector);
  // What leaves the chart is freed once the step lets go of it.
  if (LinkSeries(sa, sb, a.m_Connector, b.m_Connector, merge, r))
    RetirePart(sgb->m_pSeries->Extract(sgb->m_pSeries->IndexOf(sb)));
  if (differ) {
    MoveSeriesToSubGroup(sgb, sga, order, r.m_SeriesRoom);
    RetirePart(gb->m_pSubGroups->Extract(b.m_SubGroup));
  }
  if (a.m_Group != b.m_Group) {
    ga->ComputeBufferTiming();
    const bool hadClock = gb->m_pClockCard != nullptr;
    MoveSubGroupsToGroup(gb, ga, r.m_SubGroupRoom);
    // The joined group picks its clocking card anew at the end of the cycle, with every other
    // group, so that no device keeps a stale clocking flag.
    if (hadClock) EngineState().DeviceChanged.store(true, std::memory_order_release);
    ForgetGroup(gb);
    RetirePart(chart.m_pGroups->Extract(chart.m_pGroups->IndexOf(gb)));
  }
}

CComponentSeries* DisconnectSeries(CComponentChart& chart, const CLocation& a, const CLocation& b,
                                   std::int32_t offset, CConnectionRoom* room) {
  CConnectionRoom none;
  CConnectionRoom& r = room != nullptr ? *room : none;
  const int gi = a.m_Group - (b.m_Group < a.m_Group ? 1 : 0);
  CComponentGroup* ga = chart.m_pGroups->Get(gi);
  const int sgi =
      a.m_SubGroup - (b.m_Group == a.m_Group && b.m_SubGroup < a.m_SubGroup ? 1 : 0);
  CComponentSubGroup* sga = ga->m_pSubGroups->Get(sgi);
  Series* sa = sga->m_pSeries->Get(a.m_Series + offset);
  Series* sb = nullptr;
  const bool split = a.m_Index != sa->m_pItems->Count();
  if (split) {
    sb = SplitSeries(sa, a.m_Index, a.m_Connector,
                     chart.GetItemChannels(sa->m_pItems->Get(a.m_Index)), r);
    sga->m_pSeries->TakeRoom(r.m_SeriesRoom);
    sga->m_pSeries->Insert(std::min<int>(b.m_Series, sga->m_pSeries->Count()), sb);
  } else {
    sb = sa->m_pTarget[a.m_Connector];
    sb->m_pSource[b.m_Connector] = nullptr;
    sa->m_pTarget[a.m_Connector] = nullptr;
  }
  CComponentGroup* gb = ga;
  if (b.m_Group != a.m_Group) {
    gb = CSpareParts::Take(r.m_pGroup);
    chart.m_pGroups->TakeRoom(r.m_GroupRoom);
    chart.m_pGroups->Insert(b.m_Group, gb);
  }
  if (Apart(a, b)) {
    auto* sgb = CSpareParts::Take(r.m_pSubGroup);
    gb->m_pSubGroups->TakeRoom(r.m_SubGroupRoom);
    gb->m_pSubGroups->Insert(b.m_SubGroup, sgb);
    sb->m_LookBackSlot = Other(b.m_Connector);
    if (r.m_Collect.empty()) r.m_Collect.emplace_back();
    Collection c{.lists = r.m_Collect};
    c.list().clear();
    Collect(c, sb, false, true);
    SeriesList& moved = c.list();
    ReorderByList(moved, *sga->m_pSeries);
    for (Series* s : moved) {
      sgb->m_pSeries->Add(s);
      sga->m_pSeries->Extract(sga->m_pSeries->IndexOf(s));
    }
    // A part cut off a series stands where the in end names it: the series a merge took in goes
    // back to its own place among those it came with.
    if (split) sgb->m_pSeries->MoveTo(sb, b.m_Series);
  }
  return sb;
}

}  // namespace connection

CModifyConnection::CModifyConnection(const CLocation* location, const CLocation* other,
                                     bool disconnect, const std::vector<std::int32_t>* order,
                                     std::int32_t offset, std::uint8_t kind,
                                     std::uint32_t duration)
    : CChange(location, kind, duration),
      m_bDisconnect(disconnect),
      m_SeriesOffset(offset),
      m_pSeriesOrder(order != nullptr ? std::make_unique<std::vector<std::int32_t>>(*order)
                                      : nullptr),
      m_OtherEnd(other != nullptr ? *other : CLocation(CLocation::kNone, 0, 0, 0)) {}

std::unique_ptr<CChange> CModifyConnection::Clone() const {
  return std::make_unique<CModifyConnection>(&m_Location, &m_OtherEnd, m_bDisconnect,
                                             m_pSeriesOrder.get(), m_SeriesOffset, m_Kind,
                                             m_Duration);
}

void CModifyConnection::WriteData(CChartFileWriter& file) const {
  file.WriteLocationDelta(m_OtherEnd);
  file.WriteVarLen(static_cast<std::uint32_t>(m_SeriesOffset));
  if (!m_pSeriesOrder) return;
  file.WriteVarLen(static_cast<std::uint32_t>(m_pSeriesOrder->size()));
  for (std::int32_t entry : *m_pSeriesOrder) file.WriteVarLen(static_cast<std::uint32_t>(entry));
}

std::uint8_t CModifyConnection::GetRecordFlags(const CChartFileStream& file) const {
  (void)file;
  return m_pSeriesOrder ? 0x10 : 0;
}

void CModifyConnection::DoChange(bool undo) {
  CComponentChart& chart = Chart();
  if (m_Location.m_Connector > 1 || m_OtherEnd.m_Connector > 1)
    Refuse("a connection slot other than 0 or 1 at", m_Location);
  if (undo == m_bDisconnect)
    Connect(chart);
  else
    Disconnect(chart);
  StructureChanged();
}

bool CModifyConnection::PrepareAllocationFree(bool undo, CDeferredFrees& frees) {
  const CComponentChart& chart = Chart();
  const CLocation& a = m_Location;
  const CLocation& b = m_OtherEnd;
  if (a.m_Connector > 1 || b.m_Connector > 1) return false;
  CConnectionRoom& r = m_Room;
  if (undo == m_bDisconnect) {
    if (ConnectMisfit(chart).what != nullptr) return false;
    const Series* sa = chart.GetSeries(&a);
    const Series* sb = chart.GetSeries(&b);
    const CComponentSubGroup* sga = chart.GetSubGroup(&a);
    const CComponentSubGroup* sgb = chart.GetSubGroup(&b);
    const CComponentGroup* ga = chart.GetGroup(&a);
    const CComponentGroup* gb = chart.GetGroup(&b);
    sa->m_pItems->MakeRoom(r.m_ItemRoom, sb->m_pItems->Count());
    sga->m_pSeries->MakeRoom(r.m_SeriesRoom, sgb->m_pSeries->Count());
    ga->m_pSubGroups->MakeRoom(r.m_SubGroupRoom, gb->m_pSubGroups->Count());
    // The merged series, the joined sub-group and the joined group.
    frees.Reserve(3);
    return true;
  }
  if (DisconnectMisfit(chart).what != nullptr) return false;
  const int gi = a.m_Group - (b.m_Group < a.m_Group ? 1 : 0);
  const CComponentGroup* ga = chart.m_pGroups->Get(gi);
  const int sgi = a.m_SubGroup - (b.m_Group == a.m_Group && b.m_SubGroup < a.m_SubGroup ? 1 : 0);
  const CComponentSubGroup* sga = ga->m_pSubGroups->Get(sgi);
  const Series* sa = sga->m_pSeries->Get(a.m_Series + m_SeriesOffset);
  const int series = sga->m_pSeries->Count() + 1;
  if (a.m_Index < sa->m_pItems->Count()) {
    CSpareParts::Ready(r.m_pSeries)->m_pItems->Reserve(sa->m_pItems->Count());
    sga->m_pSeries->MakeRoom(r.m_SeriesRoom, 1);
  }
  r.m_GroupRoom.clear();
  r.m_SubGroupRoom.clear();
  if (b.m_Group != a.m_Group) {
    CSpareParts::Ready(r.m_pGroup)->m_pSubGroups->Reserve(1);
    chart.m_pGroups->MakeRoom(r.m_GroupRoom, 1);
  }
  if (Apart(a, b)) {
    CSpareParts::Ready(r.m_pSubGroup)->m_pSeries->Reserve(series);
    if (b.m_Group == a.m_Group) ga->m_pSubGroups->MakeRoom(r.m_SubGroupRoom, 1);
    // The moving series are collected into lists with room for all of the sub-group's, one
    // pending list for each level the collection may recurse to.
    r.m_Collect.resize(static_cast<std::size_t>(series) + 2);
    for (SeriesList& list : r.m_Collect) list.reserve(static_cast<std::size_t>(series) + 2);
  }
  return true;
}

CModifyConnection::Misfit CModifyConnection::ConnectMisfit(const CComponentChart& chart) const {
  const CLocation& a = m_Location;
  const CLocation& b = m_OtherEnd;
  const Series* sa = chart.GetSeries(&a);
  const Series* sb = chart.GetSeries(&b);
  if (sa == nullptr || sa->m_pItems->Empty()) return {"no upstream series at", &a};
  if (sb == nullptr || sb->m_pItems->Empty() || sb == sa) return {"no downstream series at", &b};
  if (sa->m_pTarget[a.m_Connector] != nullptr) return {"an output already connected at", &a};
  if (sb->m_pSource[b.m_Connector] != nullptr) return {"an input already connected at", &b};
  // A merge replaces the downstream series by the upstream one, links included: a link of either
  // that does not run between the two would be lost, and its other end left pointing at a
  // destroyed series.
  if (Merges(chart, sa, sb, a.m_Connector, b.m_Connector))
    for (int slot = 0; slot < 2; ++slot)
      if ((sb->m_pSource[slot] != nullptr && sb->m_pSource[slot] != sa) ||
          (sa->m_pTarget[slot] != nullptr && sa->m_pTarget[slot] != sb))
        return {"a merge that would drop another link at", &b};
  if (m_pSeriesOrder) {
    const std::size_t moving =
        static_cast<std::size_t>(chart.GetSubGroup(&b)->m_pSeries->Count());
    if (Apart(a, b) && m_pSeriesOrder->size() + 1 < moving)
      return {"a series order that does not fit the chart at", &b};
  }
  return {};
}

void CModifyConnection::Connect(CComponentChart& chart) {
  const CLocation& a = m_Location;
  const CLocation& b = m_OtherEnd;
  if (const Misfit misfit = ConnectMisfit(chart); misfit.what != nullptr) Refuse(misfit.what, *misfit.at);
  CComponentSubGroup* sgb = chart.GetSubGroup(&b);
  CComponentSubGroup* sga = chart.GetSubGroup(&a);
  connection::ConnectSeries(chart, a, b, m_pSeriesOrder.get(), &m_Room);
  if (Apart(a, b) && EngineState().m_pAnalysedSubGroup.load(std::memory_order_acquire) == sgb) {
    EngineState().m_pAnalysedSubGroup.store(sga, std::memory_order_release);
    RequestGraphSampleRate(sga->m_Rate.load(std::memory_order_acquire));
  }
}

CModifyConnection::Misfit CModifyConnection::DisconnectMisfit(const CComponentChart& chart) const {
  const CLocation& a = m_Location;
  const CLocation& b = m_OtherEnd;
  // The joined chart must hold the upstream part where the ends say it stands.
  const int gi = a.m_Group - (b.m_Group < a.m_Group ? 1 : 0);
  if (gi < 0 || gi >= chart.m_pGroups->Count()) return {"no joined group for", &a};
  const CComponentGroup* ga = chart.m_pGroups->Get(gi);
  const int sgi =
      a.m_SubGroup - (b.m_Group == a.m_Group && b.m_SubGroup < a.m_SubGroup ? 1 : 0);
  if (sgi < 0 || sgi >= ga->m_pSubGroups->Count()) return {"no joined sub-group for", &a};
  const CComponentSubGroup* sga = ga->m_pSubGroups->Get(sgi);
  const int si = a.m_Series + m_SeriesOffset;
  if (si < 0 || si >= sga->m_pSeries->Count()) return {"no joined series for", &a};
  const Series* sa = sga->m_pSeries->Get(si);
  if (a.m_Index > sa->m_pItems->Count() ||
      (a.m_Index == sa->m_pItems->Count() && sa->m_pTarget[a.m_Connector] == nullptr) ||
      a.m_Index == 0)
    return {"no connection to remove at", &a};
  const bool split = a.m_Index < sa->m_pItems->Count();
  if (!split && sa->m_TargetSlot[a.m_Connector] != b.m_Connector)
    return {"no connection to that input slot at", &b};
  // Where the downstream part goes must exist before anything is unlinked: a new group at most
  // one past the others, holding only its new sub-group, or a new sub-group of the joined group.
  const bool apart = Apart(a, b);
  if (b.m_Group != a.m_Group) {
    if (b.m_Group > chart.m_pGroups->Count() || b.m_SubGroup != 0)
      return {"no place for the downstream part at", &b};
  } else if (apart && b.m_SubGroup > ga->m_pSubGroups->Count()) {
    return {"no place for the downstream part at", &b};
  }
  // The downstream part holds at most the joined sub-group's series, and the split-off one.
  if (b.m_Series >= sga->m_pSeries->Count() + (split ? 1 : 0))
    return {"no place for the downstream series at", &b};
  return {};
}

void CModifyConnection::Disconnect(CComponentChart& chart) {
  const CLocation& a = m_Location;
  const CLocation& b = m_OtherEnd;
  if (const Misfit misfit = DisconnectMisfit(chart); misfit.what != nullptr) Refuse(misfit.what, *misfit.at);
  const bool apart = Apart(a, b);
  Series* sb = connection::DisconnectSeries(chart, a, b, m_SeriesOffset, &m_Room);
  sb->m_InValues[0] = sb->m_InValues[1] = 0.0f;
  if (apart) {
    CComponentSubGroup* sgb = chart.GetSubGroup(&b);
    CComponentSubGroup* sgaNow = chart.GetSubGroup(&a);
    sgb->m_Rate.store(sgaNow->m_Rate.load(std::memory_order_acquire), std::memory_order_release);
    chart.GetGroup(&b)->ComputeBufferTiming();
    const CComponent* analysed = EngineState().m_pAnalysed.load(std::memory_order_acquire);
    for (Series* s : *sgb->m_pSeries)
      for (CComponent* c : *s->m_pItems) {
        c->m_pRate = &sgb->m_Rate;
        if (c == analysed) EngineState().m_pAnalysedSubGroup.store(sgb, std::memory_order_release);
      }
  }
  if (a.m_Group != b.m_Group) {
    CComponentGroup* gaNow = chart.GetGroup(&a);
    CComponentGroup* gbNow = chart.GetGroup(&b);
    gbNow->m_ClockMs = gaNow->m_ClockMs;
    EngineState().DeviceChanged.store(true, std::memory_order_release);
  }
}

}  // namespace tarvex
