#pragma once
// A chart run by an engine whose cycles the test drives on an injected clock, a logging probe
// component with a setting of every element type, a change that logs its applies and undoes
// in the probe, and a dump of the chart's structure for round-trip checks.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChartBuilder.h"
#include "chart/CChange.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CSettings.h"
#include "devices/CEngineOwner.h"
#include "chart/SettingElementTypes.h"
#include "chart/TProcessingThrd.h"

namespace tarvex::test {

class ProbeSettings : public CTemplateSettings<ProbeSettings> {
 public:
  ProbeSettings() {
    Register<float>("Level", &m_Level, 0.0f);
    Register<int>("Count", &m_Count, 0);
    Register<bool>("Flag", &m_bFlag, false);
    Register<unsigned int>("Length", &m_Length, 0);
    Register<short>("Offset", &m_Offset, 0);
    Register<unsigned short>("Width", &m_Width, 0);
    Register<char>("Letter", &m_Letter, 0);
    Register<unsigned char>("Bits", &m_Bits, 0);
    Register<Driver>("Driver", &m_Driver, Driver::None);
    Register<FilterType>("Filter", &m_Filter, FilterType::HighPass);
    Register<ShapeType>("Shape", &m_Shape, ShapeType::Sine);
    Register<PhaseDiff>("Phase", &m_Phase, PhaseDiff::InPhase);
  }
  float m_Level = 0.0f;
  int m_Count = 0;
  bool m_bFlag = false;
  unsigned int m_Length = 0;
  short m_Offset = 0;
  unsigned short m_Width = 0;
  char m_Letter = 0;
  unsigned char m_Bits = 0;
  Driver m_Driver = Driver::None;
  FilterType m_Filter = FilterType::HighPass;
  ShapeType m_Shape = ShapeType::Sine;
  PhaseDiff m_Phase = PhaseDiff::InPhase;
};

// Logs the changes applied to it (+id applied, -id undone) and, per frame, the level it sees.
class Probe final : public CTemplateComponent<ProbeSettings> {
 public:
  Probe() : CTemplateComponent<ProbeSettings>(1, 1, &Defaults(), 2) {
    m_Log.reserve(4096);
    m_Levels.reserve(4096);
    m_Counts.reserve(4096);
  }
  void Process() override {
    m_Out[0] = m_In[0];
    m_Out[1] = m_In[1];
    ++m_Frames;
    if (m_Levels.size() < m_Levels.capacity()) {
      m_Levels.push_back(m_pSettings->m_Level);
      m_Counts.push_back(m_pSettings->m_Count);
    }
  }
  void SetSampleRate(int rate) override { m_ToldRate = rate; }
  static const ProbeSettings& Defaults() {
    static const ProbeSettings s;
    return s;
  }
  std::vector<int> m_Log;
  std::size_t m_Frames = 0;              // frames processed
  std::vector<std::size_t> m_LogFrames;  // frames processed when each log entry was made
  std::vector<float> m_Levels;
  std::vector<int> m_Counts;
  int m_ToldRate = -1;  // the last rate the component was told
};

// A change that logs itself in the probe at its location.
class ProbeChange final : public CChange {
 public:
  ProbeChange(int id, const CLocation& at, std::uint32_t delay = 0, std::uint8_t kind = 0)
      : CChange(&at, kind, delay), m_Id(id) {}
  void WriteData(CChartFileWriter&) const override {}
  bool GetRecordBit() const override { return false; }
  void DoChange(bool undo) override {
    auto& probe = dynamic_cast<Probe&>(ComponentAt(m_Location));
    probe.m_Log.push_back(undo ? -m_Id : m_Id);
    probe.m_LogFrames.push_back(probe.m_Frames);
  }
  std::unique_ptr<CChange> Clone() const override {
    return std::make_unique<ProbeChange>(m_Id, m_Location, m_Duration, m_Kind);
  }
  int m_Id;
};

// A setting change record of the probe's setting `name`, element 0, from its current value.
inline std::unique_ptr<CBaseSettingInfo> ProbeRecord(Probe& probe, const char* name, float value) {
  return probe.m_pSettings->FindInfo(name)->CreateChange(value, 0);
}

class HistoryFixture : public ::testing::Test {
 protected:
  HistoryFixture() : m_Thread(true) {
    m_Thread.m_pChart = &m_Chart;
    // Cycles on an injected clock leave the opener's worker no time of its own: files open in
    // place, at their frame, as in the offline renderer.
    m_Thread.m_bOpenInPlace = true;
    s_pSelf = this;
    SetHistoryPump(&Pump);
    HistoryState().m_HistoryWaitMs = 2000;
  }
  ~HistoryFixture() override {
    ClearHistory();
    SetHistoryPump(nullptr);
    m_Chart.m_pGroups->Clear();
    s_pSelf = nullptr;
  }

  // One engine cycle after the clock moved on by step milliseconds.
  void Cycle(std::uint64_t step = 10) {
    g_Now += step;
    m_Thread.ProcessCycle();
  }
  void Cycles(int n, std::uint64_t step = 10) {
    for (int i = 0; i < n; ++i) Cycle(step);
  }
  // Cycles until the engine has reached the target (bounded).
  void Settle() {
    for (int i = 0; i < 2000 && !EngineAtTarget(); ++i) Cycle();
    ASSERT_TRUE(EngineAtTarget());
  }
  static void Pump() {
    if (s_pSelf != nullptr) s_pSelf->Cycle();
  }

  // A group at the rate whose one series holds a probe; returns the probe.
  Probe* AddProbe(int rate = 1000) {
    auto probe = std::make_unique<Probe>();
    Probe* p = probe.get();
    CComponentGroup* g = AddGroup(m_Chart, rate);
    std::vector<std::unique_ptr<CComponent>> comps;
    comps.push_back(std::move(probe));
    AddSeries(g->m_pSubGroups->Get(0), std::move(comps));
    g->ComputeBufferTiming();
    return p;
  }

  InjectedClock m_Clock;
  // Each test's own engine, history and devices state, first so that it goes last.
  CEngineOwner m_State;
  CComponentChart m_Chart;
  TProcessingThrd m_Thread;
  inline static HistoryFixture* s_pSelf = nullptr;
};

// The chart's structure: per group, sub-group and series the components (by type tag and
// channels), the series links, each sub-group's rate, which rate each component reads, and the
// analysis point.
inline std::string DumpChart(const CComponentChart& chart) {
  std::ostringstream out;
  auto nameOf = [&](const CComponentSeries* s) -> std::string {
    if (s == nullptr) return "-";
    for (int g = 0; g < chart.m_pGroups->Count(); ++g) {
      auto* grp = chart.m_pGroups->Get(g);
      for (int sg = 0; sg < grp->m_pSubGroups->Count(); ++sg) {
        const int i = grp->m_pSubGroups->Get(sg)->m_pSeries->IndexOf(s);
        if (i >= 0) return std::to_string(g) + "." + std::to_string(sg) + "." + std::to_string(i);
      }
    }
    return "?";
  };
  for (int g = 0; g < chart.m_pGroups->Count(); ++g) {
    const CComponentGroup* grp = chart.m_pGroups->Get(g);
    out << "G" << g << "\n";
    for (int sg = 0; sg < grp->m_pSubGroups->Count(); ++sg) {
      const CComponentSubGroup* sub = grp->m_pSubGroups->Get(sg);
      out << " SG" << sg << " rate " << sub->m_Rate.load() << "\n";
      for (int si = 0; si < sub->m_pSeries->Count(); ++si) {
        const CComponentSeries* s = sub->m_pSeries->Get(si);
        out << "  S" << si << " out " << s->m_OutChannels;
        for (int k = 0; k < 2; ++k)
          // A slot number means something only while its link is set.
          out << " t" << k << "=" << nameOf(s->m_pTarget[k]) << "/"
              << (s->m_pTarget[k] != nullptr ? s->m_TargetSlot[k] : 0) << " s" << k << "="
              << nameOf(s->m_pSource[k]) << "/"
              << (s->m_pSource[k] != nullptr ? s->m_SourceSlot[k] : 0);
        out << " :";
        for (const CComponent* c : *s->m_pItems) {
          out << " [" << c->m_InChannels << "," << c->m_OutChannels
              << (c->m_pRate == &sub->m_Rate ? ",own" : ",other");
          if (EngineState().m_pAnalysed.load() == c) out << (c->m_bAnalyseOutput.load() ? ",A-out" : ",A-in");
          out << "]";
        }
        out << "\n";
      }
      if (EngineState().m_pAnalysedSubGroup.load() == sub) out << " analysed SG\n";
    }
  }
  return out.str();
}

}  // namespace tarvex::test
