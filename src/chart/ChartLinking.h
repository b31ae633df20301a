#pragma once
// Linking, merging and splitting series, and the walk over linked series, for a chart built on
// the CChart templates whose renumbering must be the drawn chart's: the drawn chart itself, and
// the shape the history steps to find where a component stands. A series type provides
// Absorb(b) and SplitOff(index, slot, channels), built on the item-and-link parts here, moving
// what else it holds; a sub-group type may provide CopyIconLists(target). The chart provides
// OneChannelJoins and the fields m_pWalkStart, m_bSeriesMerged and m_bSubGroupsMerged.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chart/CLocation.h"

namespace tarvex::linking {

inline int Other(int slot) { return (slot + 1) % 2; }

inline bool Apart(const CLocation& a, const CLocation& b) {
  return a.m_Group != b.m_Group || a.m_SubGroup != b.m_SubGroup;
}

template <class S>
bool Holds(const std::vector<S*>& list, const S* s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// source[slot] when upstream, else target[slot]; null for a slot other than 0 or 1.
template <class S>
S* Neighbour(const S& s, int slot, bool upstream) {
  if (slot < 0 || slot > 1) return nullptr;
  return upstream ? s.m_pSource[slot] : s.m_pTarget[slot];
}

// The slot of the neighbour reached through slot other than the one that reaches back to s.
template <class S>
int OtherSlot(const S& s, int slot, bool viaTarget) {
  if (slot < 0 || slot > 1) return 0;
  return viaTarget ? linking::Other(s.m_TargetSlot[slot]) : linking::Other(s.m_SourceSlot[slot]);
}

// to takes from's targets (their sources re-pointed to it), target slots and output channels.
template <class S>
void TakeLinks(S& to, S& from) {
  for (int i = 0; i < 2; ++i) {
    if (S* x = from.m_pTarget[i])
      for (S*& source : x->m_pSource)
        if (source == &from) source = &to;
    to.m_TargetSlot[i] = from.m_TargetSlot[i];
    to.m_pTarget[i] = from.m_pTarget[i];
  }
  to.m_OutChannels = from.m_OutChannels;
}

// a appends b's items and takes its links; b keeps its items unowned, to be removed and deleted.
template <class S>
void AbsorbItems(S& a, S& b) {
  for (auto* item : *b.m_pItems) a.m_pItems->Add(item);
  a.m_bInputReady[0] = a.m_bInputReady[1] = false;
  linking::TakeLinks(a, b);
  b.m_pItems->m_bOwnsItems = false;
  b.m_pTarget[0] = b.m_pTarget[1] = nullptr;
}

// Moves s's items from index on into a new series that takes s's links; with two channels s
// stays linked to it on the slot other than slot.
template <class S>
S* SplitOffItems(S& s, int index, int slot, int channels) {
  auto* n = new S;
  while (s.m_pItems->Count() > index) n->m_pItems->Add(s.m_pItems->Extract(index));
  linking::TakeLinks(*n, s);
  s.m_OutChannels = channels;
  s.m_pTarget[0] = s.m_pTarget[1] = nullptr;
  if (channels == 2) {
    const int o = linking::Other(slot);
    s.m_pTarget[o] = n;
    n->m_pSource[o] = &s;
    s.m_TargetSlot[o] = o;
    n->m_SourceSlot[o] = o;
  }
  return n;
}

// Links output outSlot of a to input inSlot of b, or, when force or when a's other output already
// feeds b slot to slot, absorbs b into a; true when b was absorbed (b is then to be removed from
// its sub-group and deleted by the caller).
template <class S>
bool Link(S* a, S* b, int outSlot, int inSlot, bool force) {
  if (force || (outSlot == inSlot && a->m_pTarget[linking::Other(outSlot)] == b)) {
    // A second link slot to slot beside the first: the two channels run in parallel again.
    a->Absorb(b);
    return true;
  }
  a->m_pTarget[outSlot] = b;
  b->m_pSource[inSlot] = a;
  a->m_TargetSlot[outSlot] = inSlot;
  b->m_SourceSlot[inSlot] = outSlot;
  return false;
}

// Joins the series at out (its output slot in the connector word) to the series at in (input
// slot), linking or merging them, and joins their sub-groups and groups; order places the joined
// sub-group's series. Sets the chart's two merged flags. The caller has checked both ends.
template <class Chart>
void MergeSubGroups(Chart& chart, const CLocation& out, const CLocation& in, const std::vector<std::int32_t>* order) {
  chart.m_bSeriesMerged = false;
  chart.m_bSubGroupsMerged = linking::Apart(out, in);
  auto* a = chart.GetSeries(&out);
  auto* b = chart.GetSeries(&in);
  auto* sga = chart.GetSubGroup(&out);
  auto* sgb = chart.GetSubGroup(&in);
  auto* ga = chart.GetGroup(&out);
  auto* gb = chart.GetGroup(&in);
  const bool force = chart.OneChannelJoins(a->m_OutChannels, b->m_pItems->Get(0));
  if (linking::Link(a, b, out.m_Connector, in.m_Connector, force)) {
    sgb->m_pSeries->Remove(b);
    chart.m_bSeriesMerged = true;
  }
  if (chart.m_bSubGroupsMerged) {
    if constexpr (requires { sgb->CopyIconLists(*sga); }) sgb->CopyIconLists(*sga);
    for (int i = 0; i < sgb->m_pSeries->Count(); ++i) {
      auto* s = sgb->m_pSeries->Get(i);
      if (order != nullptr && i < static_cast<int>(order->size()))
        sga->m_pSeries->Insert(std::clamp((*order)[static_cast<std::size_t>(i)], 0, sga->m_pSeries->Count()), s);
      else
        sga->m_pSeries->Add(s);
    }
    sgb->m_pSeries->m_bOwnsItems = false;
    gb->m_pSubGroups->Remove(sgb);
  }
  if (out.m_Group != in.m_Group) {
    for (auto* sg : *gb->m_pSubGroups) ga->m_pSubGroups->Add(sg);
    gb->m_pSubGroups->m_bOwnsItems = false;
    chart.m_pGroups->Remove(gb);
  }
}

// Every series linked to start (downstream or upstream, with sideways steps), in walk order.
// startLooksBack false: no sideways step from start itself (the series' own sources feed a part
// of it that is not walked, as the part before a cut inside the series).
template <class Chart, class S>
std::vector<S*> CollectConnectedSeries(Chart& chart, S* start, bool upstream, bool sideways, bool startLooksBack) {
  std::vector<S*> list;
  struct Walk {
    Chart& chart;
    std::vector<S*>& list;
    const S* noLookBack;
    void Run(S* from, bool up, bool side) {
      const bool outermost = chart.m_pWalkStart == nullptr;
      if (outermost) chart.m_pWalkStart = from;
      else if (chart.m_pWalkStart == from) return;
      std::vector<S*> pending;
      S* cur = from;
      while (cur != nullptr) {
        while (cur != nullptr && !linking::Holds(list, cur)) {
          if (side && cur != noLookBack) {
            S* back = linking::Neighbour(*cur, cur->m_LookBackSlot, !up);
            if (back != nullptr && !linking::Holds(list, back)) {
              back->m_LookBackSlot = linking::OtherSlot(*cur, cur->m_LookBackSlot, up);
              Run(back, !up, true);
            }
          }
          if (up && !list.empty()) list.insert(list.end() - 1, cur);
          else list.push_back(cur);
          S* t1 = linking::Neighbour(*cur, 1, up);
          if (t1 != nullptr && !linking::Holds(list, t1) && !linking::Holds(pending, t1)) {
            t1->m_LookBackSlot = linking::OtherSlot(*cur, 1, !up);
            pending.push_back(t1);
          }
          S* t0 = linking::Neighbour(*cur, 0, up);
          if (t0 != nullptr && !linking::Holds(list, t0)) {
            t0->m_LookBackSlot = linking::OtherSlot(*cur, 0, !up);
            cur = t0;
          } else {
            cur = nullptr;
          }
        }
        cur = nullptr;
        while (!pending.empty() && cur == nullptr) {
          cur = linking::Holds(list, pending.front()) ? nullptr : pending.front();
          pending.erase(pending.begin());
        }
      }
      if (outermost) chart.m_pWalkStart = nullptr;
    }
  } walk{chart, list, startLooksBack ? nullptr : start};
  walk.Run(start, upstream, sideways);
  return list;
}

// The structural inverse of MergeSubGroups: cuts the link at out (as the joined chart addresses
// it with moved series before it), splitting a merged series, and moves the downstream part to
// in's sub-group and group when they differ. Returns the downstream series; split tells whether
// it was split off a merged series. Null when the ends do not fit the chart (nothing changed).
// upstream: the series the link was cut from.
template <class Chart>
auto* SplitAt(Chart& chart, const CLocation& out, const CLocation& in, std::int32_t moved, bool& split,
              typename Chart::Series*& upstream) {
  using S = typename Chart::Series;
  using SG = typename Chart::SubGroup;
  using G = typename Chart::Group;
  split = false;
  upstream = nullptr;
  S* none = nullptr;
  const int gi = out.m_Group - (in.m_Group < out.m_Group ? 1 : 0);
  if (gi < 0 || gi >= chart.m_pGroups->Count()) return none;
  G* ga = chart.m_pGroups->Get(gi);
  const int sgi = out.m_SubGroup - (in.m_Group == out.m_Group && in.m_SubGroup < out.m_SubGroup ? 1 : 0);
  if (sgi < 0 || sgi >= ga->m_pSubGroups->Count()) return none;
  SG* sga = ga->m_pSubGroups->Get(sgi);
  const int si = out.m_Series + moved;
  if (si < 0 || si >= sga->m_pSeries->Count()) return none;
  S* sa = sga->m_pSeries->Get(si);
  const int count = sa->m_pItems->Count();
  if (out.m_Connector > 1 || in.m_Connector > 1 || out.m_Index > count || out.m_Index == 0 ||
      (out.m_Index == count && sa->m_pTarget[out.m_Connector] == nullptr))
    return none;
  split = out.m_Index < count;
  if (!split && sa->m_TargetSlot[out.m_Connector] != in.m_Connector) return none;
  const bool apart = linking::Apart(out, in);
  upstream = sa;
  if (in.m_Group != out.m_Group) {
    if (in.m_Group > chart.m_pGroups->Count() || in.m_SubGroup != 0) return none;
  } else if (apart && in.m_SubGroup > ga->m_pSubGroups->Count()) {
    return none;
  }
  if (in.m_Series >= sga->m_pSeries->Count() + (split ? 1 : 0)) return none;

  S* sb = nullptr;
  if (split) {
    sb = sa->SplitOff(out.m_Index, out.m_Connector, chart.GetItemChannels(sa->m_pItems->Get(out.m_Index)));
    sga->m_pSeries->Insert(std::min<int>(in.m_Series, sga->m_pSeries->Count()), sb);
  } else {
    sb = sa->m_pTarget[out.m_Connector];
    sb->m_pSource[in.m_Connector] = nullptr;
    sa->m_pTarget[out.m_Connector] = nullptr;
  }
  G* gb = ga;
  if (in.m_Group != out.m_Group) {
    gb = new G;
    chart.m_pGroups->Insert(in.m_Group, gb);
  }
  if (apart) {
    auto* sgb = new SG;
    gb->m_pSubGroups->Insert(in.m_SubGroup, sgb);
    sb->m_LookBackSlot = linking::Other(in.m_Connector);
    std::vector<S*> part = linking::CollectConnectedSeries(chart, sb, false, true, true);
    // The moved series keep the order they had in the old sub-group.
    std::size_t j = 0;
    for (S* e : *sga->m_pSeries) {
      auto it = std::find(part.begin(), part.end(), e);
      if (it == part.end()) continue;
      part.erase(it);
      part.insert(part.begin() + static_cast<std::ptrdiff_t>(j++), e);
    }
    for (S* s : part) {
      sgb->m_pSeries->Add(s);
      sga->m_pSeries->Extract(sga->m_pSeries->IndexOf(s));
    }
    // A part cut off a series stands where in names it, as in the engine: the series a merge
    // took in goes back to its own place among those it came with.
    if (split) sgb->m_pSeries->MoveTo(sb, in.m_Series);
  }
  return sb;
}

}  // namespace tarvex::linking
