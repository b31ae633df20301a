#pragma once
// The shape of a chart: its levels, each item's channels and the links between its series, copied
// from the drawn chart or the engine's and stepped through insertions, deletions, links and cuts
// as the drawn chart makes them, carrying one component along: where a window's component stands
// once modifications not drawn yet are. GUI thread.

#include <optional>
#include <unordered_map>

#include "chart/CChart.h"
#include "chart/ChartLinking.h"
#include "chart/CLocation.h"

namespace tarvex {

class CChange;
class CInsOrDel;
class CModifyConnection;

// One item: the channels it takes in (as the chart counts them for a link) and gives out, and
// whether it is the component followed.
struct CShapeItem {
  int m_InChannels = 0;
  int m_OutChannels = 0;
  bool m_bFollowed = false;
};

class CShapeSeries : public CSeries<CShapeItem, CShapeSeries> {
 public:
  void Absorb(CShapeSeries* b) { linking::AbsorbItems(*this, *b); }
  CShapeSeries* SplitOff(int index, int slot, int channels) { return linking::SplitOffItems(*this, index, slot, channels); }
};
class CShapeSubGroup : public CSubGroup<CShapeSeries, CShapeItem> {};
class CShapeGroup : public CGroup<CShapeSubGroup> {};

class CChartShape : public CChart<CShapeGroup, CShapeSubGroup, CShapeSeries, CShapeItem> {
 public:
  // The shape of a chart of the four levels (the drawn chart, the engine's chart) with the
  // component at followed marked, if there is one. The caller keeps the chart still meanwhile.
  template <typename Chart>
  void Take(const Chart& chart, const CLocation& followed) {
    m_pGroups->Clear();
    std::unordered_map<const typename Chart::Series*, CShapeSeries*> made;
    for (const auto* g : *chart.m_pGroups) {
      auto* group = new CShapeGroup;
      m_pGroups->Add(group);
      for (const auto* sg : *g->m_pSubGroups) {
        auto* subGroup = new CShapeSubGroup;
        group->m_pSubGroups->Add(subGroup);
        for (const auto* s : *sg->m_pSeries) {
          auto* series = new CShapeSeries;
          subGroup->m_pSeries->Add(series);
          made[s] = series;
          series->m_OutChannels = s->m_OutChannels;
          for (int i = 0; i < 2; ++i) {
            series->m_SourceSlot[i] = s->m_SourceSlot[i];
            series->m_TargetSlot[i] = s->m_TargetSlot[i];
          }
          for (const auto* item : *s->m_pItems) {
            auto* copy = new CShapeItem;
            copy->m_InChannels = chart.GetItemChannels(item);
            if constexpr (requires { chart.GetOutChannels(item); }) copy->m_OutChannels = chart.GetOutChannels(item);
            else copy->m_OutChannels = item->m_OutChannels;
            series->m_pItems->Add(copy);
          }
        }
      }
    }
    for (const auto& [from, to] : made)
      for (int i = 0; i < 2; ++i) {
        to->m_pSource[i] = from->m_pSource[i] != nullptr ? made[from->m_pSource[i]] : nullptr;
        to->m_pTarget[i] = from->m_pTarget[i] != nullptr ? made[from->m_pTarget[i]] : nullptr;
      }
    if (CShapeItem* item = GetItem(&followed)) item->m_bFollowed = true;
  }

  // Steps the shape through change (undone when undo) as the drawn chart makes it; a change that
  // does not fit the shape changes nothing, as the chart refuses it.
  void Follow(const CChange& change, bool undo);
  // Where the followed component stands now; nothing once a change took it out.
  std::optional<CLocation> Followed() const;

  int GetItemChannels(const CShapeItem* item) const override { return item != nullptr ? item->m_InChannels : 0; }
  bool OneChannelJoins(int outChannels, const CShapeItem* firstIn) const {
    return outChannels == 1 && GetItemChannels(firstIn) == 1;
  }

  // The walk's and the merge's state (see ChartLinking.h).
  CShapeSeries* m_pWalkStart = nullptr;
  bool m_bSeriesMerged = false;
  bool m_bSubGroupsMerged = false;

 private:
  void Insert(const CInsOrDel& change);
  void Remove(const CInsOrDel& change);
  void Connect(const CModifyConnection& change);
  void Disconnect(const CModifyConnection& change);
};

}  // namespace tarvex
