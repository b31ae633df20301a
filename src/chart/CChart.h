#pragma once
// The four levels of a chart (groups, sub-groups, series, items) as templates shared by the
// engine's component chart and the main window's drawn chart, with lookups by location and a walk
// over every item.
//
// The lists carry no lock: the thread that runs the engine edits the component chart; other
// threads read it only while the engine applies no change.

#include <atomic>
#include <cstdint>
#include <memory>

#include "chart/CLocation.h"
#include "chart/TTypedList.h"

namespace tarvex {

template <typename T, typename S>
class CSeries {
 public:
  CSeries() : m_pItems(std::make_unique<TTypedList<T>>(true)) {}
  CSeries(const CSeries&) = delete;
  CSeries& operator=(const CSeries&) = delete;

  bool m_bDone = false;
  int m_OutChannels = 0;
  std::int32_t m_LookBackSlot = 0;
  bool m_bInputReady[2] = {false, false};
  // Output slot of the series feeding input slot j.
  std::int32_t m_SourceSlot[2] = {0, 0};
  // Input slot of m_pTarget[k] that output k feeds; meaningful only where m_pTarget[k] is set.
  std::int32_t m_TargetSlot[2] = {0, 0};
  S* m_pTarget[2] = {nullptr, nullptr};
  S* m_pSource[2] = {nullptr, nullptr};
  // The items in processing order; owned.
  std::unique_ptr<TTypedList<T>> m_pItems;
};

template <typename S, typename T>
class CSubGroup {
 public:
  CSubGroup() : m_pSeries(std::make_unique<TTypedList<S>>(true)) {}
  CSubGroup(const CSubGroup&) = delete;
  CSubGroup& operator=(const CSubGroup&) = delete;

  bool m_bDone = false;
  std::unique_ptr<TTypedList<S>> m_pSeries;
  // Sample rate in Hz of every item of the sub-group, 0 while not set. Written by the engine,
  // read by the GUI and by the components through their rate pointer.
  std::atomic<std::int32_t> m_Rate{0};
};

template <typename SG>
class CGroup {
 public:
  CGroup() : m_pSubGroups(std::make_unique<TTypedList<SG>>(true)) {}
  CGroup(const CGroup&) = delete;
  CGroup& operator=(const CGroup&) = delete;

  std::unique_ptr<TTypedList<SG>> m_pSubGroups;
};

template <typename G, typename SG, typename S, typename T>
class CChart {
 public:
  using Group = G;
  using SubGroup = SG;
  using Series = S;
  using Item = T;

  CChart() : m_pGroups(std::make_unique<TTypedList<G>>(true)) {}
  CChart(const CChart&) = delete;
  CChart& operator=(const CChart&) = delete;
  virtual ~CChart() = default;

  // Channels the item takes in.
  virtual int GetItemChannels(const T* item) const = 0;

  // Each lookup yields null for a null location or a word at or beyond its list's count.
  G* GetGroup(const CLocation* loc) const {
    if (loc == nullptr || loc->m_Group >= m_pGroups->Count()) return nullptr;
    return m_pGroups->Get(loc->m_Group);
  }
  SG* GetSubGroup(const CLocation* loc) const {
    G* g = GetGroup(loc);
    if (g == nullptr || loc->m_SubGroup >= g->m_pSubGroups->Count()) return nullptr;
    return g->m_pSubGroups->Get(loc->m_SubGroup);
  }
  S* GetSeries(const CLocation* loc) const {
    SG* sg = GetSubGroup(loc);
    if (sg == nullptr || loc->m_Series >= sg->m_pSeries->Count()) return nullptr;
    return sg->m_pSeries->Get(loc->m_Series);
  }
  T* GetItem(const CLocation* loc) const {
    S* s = GetSeries(loc);
    if (s == nullptr || loc->m_Index >= s->m_pItems->Count()) return nullptr;
    return s->m_pItems->Get(loc->m_Index);
  }

  std::unique_ptr<TTypedList<G>> m_pGroups;
};

// Walks every item of a chart in the order group, sub-group, series, index; current holds the
// location of the item returned last. Empty levels (which the chart's invariants exclude) are
// stepped over, so a walk always ends.
template <typename Chart>
class CChartIterator {
  using S = typename Chart::Series;
  using SG = typename Chart::SubGroup;
  using T = typename Chart::Item;

 public:
  explicit CChartIterator(const Chart& chart) : m_Chart(chart) {
    m_Current = CLocation(0, 0, 0, 0);
    m_Next = CLocation(0, 0, 0, 0);
    m_bDone = !Settle();
  }

  bool Done() const { return m_bDone; }
  const CLocation& Current() const { return m_Current; }

  // The next item, or null once the walk is over.
  T* Next() {
    if (m_bDone) return nullptr;
    S* series = SeriesAt(m_Next);
    T* item = series->m_pItems->Get(m_Next.m_Index);
    m_Current = m_Next;
    ++m_Next.m_Index;
    if (m_Next.m_Index >= series->m_pItems->Count()) NextSeries();
    return item;
  }

  // Moves to the first item of the following series.
  void NextSeries() {
    m_Next.m_Index = 0;
    m_Next.m_Connector = 0;
    ++m_Next.m_Series;
    m_bDone = !Settle();
  }

 private:
  S* SeriesAt(const CLocation& loc) const { return m_Chart.GetSeries(&loc); }

  // From m_Next (index 0), finds the first series that has an item; false when there is none.
  bool Settle() {
    const auto& groups = *m_Chart.m_pGroups;
    while (m_Next.m_Group < groups.Count()) {
      const auto& subGroups = *groups.Get(m_Next.m_Group)->m_pSubGroups;
      while (m_Next.m_SubGroup < subGroups.Count()) {
        SG* sg = subGroups.Get(m_Next.m_SubGroup);
        while (m_Next.m_Series < sg->m_pSeries->Count()) {
          if (!sg->m_pSeries->Get(m_Next.m_Series)->m_pItems->Empty()) return true;
          ++m_Next.m_Series;
        }
        m_Next.m_Series = 0;
        ++m_Next.m_SubGroup;
      }
      m_Next.m_SubGroup = 0;
      ++m_Next.m_Group;
    }
    return false;
  }

  const Chart& m_Chart;
  bool m_bDone = true;
  CLocation m_Current;
  CLocation m_Next;
};

}  // namespace tarvex
