#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChartBuilder.h"
#include "chart/CRates.h"

namespace tarvex {
namespace {

using test::AddGroup;
using test::AddSeries;
using test::Comps;
using test::Recorder;

std::unique_ptr<Recorder> Rec() { return std::make_unique<Recorder>(2, 16); }

TEST(Chart, WalkVisitsEveryComponentWithItsLocationAndEnds) {
  CComponentChart chart;
  auto* g0 = AddGroup(chart, 44100);
  auto p = Rec(), q = Rec(), r = Rec(), w = Rec();
  const CComponent* expected[] = {p.get(), q.get(), r.get(), w.get()};
  AddSeries(g0->m_pSubGroups->Get(0), Comps(std::move(p), std::move(q)));
  AddSeries(g0->m_pSubGroups->Get(0), Comps(std::move(r)));
  auto* g1 = AddGroup(chart, 44100);
  AddSeries(g1->m_pSubGroups->Get(0), Comps(std::move(w)));
  // An empty series (which the chart's rules exclude) is stepped over, not spun on.
  g1->m_pSubGroups->Get(0)->m_pSeries->Insert(0, new CComponentSeries);

  const CLocation where[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 1, 0}};
  CChartIterator<CComponentChart> walk(chart);
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(walk.Done()) << i;
    EXPECT_EQ(walk.Next(), expected[i]);
    EXPECT_EQ(walk.Current(), where[i]);
  }
  EXPECT_TRUE(walk.Done());
  EXPECT_EQ(walk.Next(), nullptr);

  EXPECT_EQ(GetComponentLocation(chart, expected[2]), CLocation(0, 0, 1, 0));
  EXPECT_EQ(GetComponentLocation(chart, nullptr).m_Group, CLocation::kNone);

  CComponentChart empty;
  EXPECT_TRUE(CChartIterator<CComponentChart>(empty).Done());
  EXPECT_EQ(GetComponentLocation(empty, expected[0]), CLocation(CLocation::kNone, 0, 0, 0));
}

TEST(Chart, LookupsYieldNullOutsideTheLists) {
  CComponentChart chart;
  auto* g = AddGroup(chart, 44100);
  AddSeries(g->m_pSubGroups->Get(0), Comps(Rec(), Rec(), Rec()));
  const CLocation inside(0, 0, 0, 2);
  EXPECT_NE(chart.GetComponent(&inside), nullptr);
  EXPECT_EQ(chart.GetItemChannels(chart.GetComponent(&inside)), 2);
  EXPECT_EQ(chart.GetItemChannels(nullptr), 0);
  const CLocation outside[] = {{0, 0, 0, 3}, {127, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                               {0xFFFF, 0, 0, 0}};
  for (const CLocation& loc : outside) EXPECT_EQ(chart.GetComponent(&loc), nullptr);
  EXPECT_EQ(chart.GetComponent(nullptr), nullptr);
  EXPECT_EQ(chart.GetSeries(&outside[2]), nullptr);
  EXPECT_EQ(chart.GetSubGroup(&outside[1]), nullptr);
}

// Reports the rate it sees through its rate pointer when told the rate.
class RateWatcher final : public CTemplateComponent<DummySettings> {
 public:
  RateWatcher() : CTemplateComponent<DummySettings>(1, 1, nullptr, 2) {}
  void Process() override {}
  void SetSampleRate(int rate) override {
    told = rate;
    seen = m_pRate->load();
  }
  int told = 0;
  int seen = 0;
};

TEST(Chart, SubGroupRateIsSetBeforeItsComponentsHearOfIt) {
  CComponentChart chart;
  auto* sg = AddGroup(chart, 44100)->m_pSubGroups->Get(0);
  auto a = std::make_unique<RateWatcher>();
  auto b = std::make_unique<RateWatcher>();
  RateWatcher* pa = a.get();
  RateWatcher* pb = b.get();
  AddSeries(sg, Comps(std::move(a)));
  AddSeries(sg, Comps(std::move(b)));
  sg->SetSampleRate(48000);
  EXPECT_EQ(pa->told, 48000);
  EXPECT_EQ(pa->seen, 48000);
  EXPECT_EQ(pb->seen, 48000);
}

TEST(Chart, DeletingAGroupClearsOnlyItsOwnCutBlock) {
  CComponentChart chart;
  auto* g0 = AddGroup(chart, 44100);
  auto* g1 = AddGroup(chart, 44100);
  EngineState().m_pCutGroup = g1;
  chart.m_pGroups->Remove(g0);  // another group's cut block still waits for its rest
  EXPECT_EQ(EngineState().m_pCutGroup.load(), g1);
  chart.m_pGroups->Remove(g1);
  EXPECT_EQ(EngineState().m_pCutGroup.load(), nullptr);
}

TEST(Chart, RateTable) {
  const CRates rates;
  EXPECT_EQ(rates.Rates()[3], 1000u);
  EXPECT_EQ(rates.Rates()[102], 100000u);
  for (std::uint32_t r : {11025u, 22050u, 44100u, 1000u, 48000u, 100000u})
    EXPECT_TRUE(rates.IsValidRate(r)) << r;
  for (std::uint32_t r : {0u, 500u, 44001u, 101000u}) EXPECT_FALSE(rates.IsValidRate(r)) << r;
}

}  // namespace
}  // namespace tarvex
