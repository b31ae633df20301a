#include "chart/CChartShape.h"

#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"
#include "chart/CompType.h"

namespace tarvex {

namespace {
// The series' output channels from its last item.
void SetSeriesChannels(CShapeSeries* series) {
  if (series != nullptr && !series->m_pItems->Empty()) series->m_OutChannels = series->m_pItems->Last()->m_OutChannels;
}
}  // namespace

void CChartShape::Follow(const CChange& change, bool undo) {
  if (const auto* c = dynamic_cast<const CInsOrDel*>(&change)) {
    if (c->m_bDelete == undo) Insert(*c);
    else Remove(*c);
  } else if (const auto* c = dynamic_cast<const CModifyConnection*>(&change)) {
    if (c->m_bDisconnect == undo) Connect(*c);
    else Disconnect(*c);
  }
}

std::optional<CLocation> CChartShape::Followed() const {
  for (CChartIterator<CChartShape> it(*this); !it.Done();)
    if (it.Next()->m_bFollowed) return it.Current();
  return std::nullopt;
}

void CChartShape::Insert(const CInsOrDel& change) {
  const CLocation& at = change.m_Location;
  CShapeGroup* g = change.m_bNewSeries ? nullptr : GetGroup(&at);
  CShapeSubGroup* sg = change.m_bNewSeries ? nullptr : GetSubGroup(&at);
  CShapeSeries* s = change.m_bNewSeries ? nullptr : GetSeries(&at);
  // The same places the chart accepts: a new level at most one past its list.
  if (g == nullptr) {
    if (at.m_Group > m_pGroups->Count() || at.m_SubGroup != 0 || at.m_Series != 0) return;
  } else if (sg == nullptr) {
    if (at.m_SubGroup > g->m_pSubGroups->Count() || at.m_Series != 0) return;
  } else if (s == nullptr) {
    if (at.m_Series > sg->m_pSeries->Count()) return;
  }
  if (s == nullptr ? at.m_Index != 0 : at.m_Index > s->m_pItems->Count()) return;
  if (change.m_Channels != 1 && change.m_Channels != 2) return;
  if (s == nullptr) {
    if (sg == nullptr) {
      if (g == nullptr) {
        g = new CShapeGroup;
        m_pGroups->Insert(at.m_Group, g);
      }
      sg = new CShapeSubGroup;
      g->m_pSubGroups->Insert(at.m_SubGroup, sg);
    }
    s = new CShapeSeries;
    sg->m_pSeries->Insert(at.m_Series, s);
  }
  // Channels as the drawn chart counts them from the icon's connector.
  auto* item = new CShapeItem;
  const int inputs = NumInputs(change.m_Type);
  item->m_InChannels = inputs == 0 ? 0 : inputs * change.m_Channels == 2 ? 2 : 1;
  item->m_OutChannels = NumOutputs(change.m_Type) * (inputs != 0 ? item->m_InChannels / inputs : 1);
  const bool last = at.m_Index == s->m_pItems->Count();
  s->m_pItems->Insert(at.m_Index, item);
  if (last) SetSeriesChannels(s);
}

void CChartShape::Remove(const CInsOrDel& change) {
  const CLocation& at = change.m_Location;
  if (GetItem(&at) == nullptr) return;
  CShapeGroup* g = GetGroup(&at);
  CShapeSubGroup* sg = GetSubGroup(&at);
  CShapeSeries* s = GetSeries(&at);
  // The chart refuses to delete a lone component whose series is still linked.
  if (s->m_pItems->Count() == 1 && (s->m_pSource[0] != nullptr || s->m_pSource[1] != nullptr ||
                                    s->m_pTarget[0] != nullptr || s->m_pTarget[1] != nullptr))
    return;
  const bool last = at.m_Index == s->m_pItems->Count() - 1;
  s->m_pItems->Delete(at.m_Index);
  if (!s->m_pItems->Empty()) {
    if (last) SetSeriesChannels(s);
    return;
  }
  // An emptied series goes, and with it an emptied sub-group and group.
  sg->m_pSeries->Remove(s);
  if (!sg->m_pSeries->Empty()) return;
  g->m_pSubGroups->Remove(sg);
  if (g->m_pSubGroups->Empty()) m_pGroups->Remove(g);
}

void CChartShape::Connect(const CModifyConnection& change) {
  const CLocation& out = change.m_Location;
  const CLocation& in = change.m_OtherEnd;
  if (out.m_Connector > 1 || in.m_Connector > 1) return;
  // The checks the chart makes before it links anything.
  CShapeSeries* a = GetSeries(&out);
  CShapeSeries* b = GetSeries(&in);
  if (a == nullptr || a->m_pItems->Empty() || b == nullptr || b->m_pItems->Empty() || a == b) return;
  if (a->m_pTarget[out.m_Connector] != nullptr || b->m_pSource[in.m_Connector] != nullptr) return;
  const bool merges = OneChannelJoins(a->m_OutChannels, b->m_pItems->Get(0)) ||
                      (out.m_Connector == in.m_Connector && a->m_pTarget[linking::Other(out.m_Connector)] == b);
  if (merges)
    for (int slot = 0; slot < 2; ++slot)
      if ((b->m_pSource[slot] != nullptr && b->m_pSource[slot] != a) || (a->m_pTarget[slot] != nullptr && a->m_pTarget[slot] != b))
        return;
  if (change.m_pSeriesOrder && linking::Apart(out, in) &&
      change.m_pSeriesOrder->size() + 1 < static_cast<std::size_t>(GetSubGroup(&in)->m_pSeries->Count()))
    return;
  linking::MergeSubGroups(*this, out, in, change.m_pSeriesOrder.get());
}

void CChartShape::Disconnect(const CModifyConnection& change) {
  bool split = false;
  CShapeSeries* upstream = nullptr;
  if (linking::SplitAt(*this, change.m_Location, change.m_OtherEnd, change.m_SeriesOffset, split, upstream) != nullptr && split)
    SetSeriesChannels(upstream);
}

}  // namespace tarvex
