#pragma once
// A chart of one group holding one sub-group at a rate and one series, for the engine benchmarks:
// components are appended as an insertion would put them, then the series gets its input values
// and the group its timing and its processing order.

#include <memory>

#include "chart/CComponentChart.h"

namespace tarvex::bench {

struct BenchSeries {
  BenchSeries(CComponentChart& chart, int rate)
      : group(new CComponentGroup), sub(new CComponentSubGroup), series(new CComponentSeries) {
    chart.m_pGroups->Add(group);
    sub->m_Rate = rate;
    group->m_pSubGroups->Add(sub);
    sub->m_pSeries->Add(series);
  }
  // Reads the sub-group's rate, applies its settings and stands last in the series.
  void Add(std::unique_ptr<CComponent> c) {
    c->m_pRate = &sub->m_Rate;
    c->ApplyAllSettings();
    series->m_pItems->Add(c.release());
  }
  // Input values, block timing, and a first block that builds the processing order.
  void Start() {
    series->m_InValues[0] = 0.5f;
    series->m_InValues[1] = -0.25f;
    StructureChanged();
    group->ComputeBufferTiming();
    group->ProcessBuffer(0, static_cast<int>(group->m_BlockSamples));
  }

  CComponentGroup* group;
  CComponentSubGroup* sub;
  CComponentSeries* series;
};

}  // namespace tarvex::bench
