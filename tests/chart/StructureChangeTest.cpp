#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "support/HistoryFixture.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/CreateSettings.h"
#include "chart/CVolSettings.h"
#include "devices/CReadFileSettings.h"
#include "devices/CSoundCard.h"
#include "chart/CGraphFeed.h"
#include "chart/CChartShape.h"

namespace tarvex {
namespace {

using test::DumpChart;

std::unique_ptr<CSettings> AmpSettings() {
  SetCurrentCompType(kAmplify);
  return std::make_unique<CVolSettings>();
}

class RateFeed final : public CGraphFeed {
 public:
  void PutFrame(float, float) noexcept override {}
  void RequestSampleRate(int rate) noexcept override { m_Rate = rate; }
  int m_Rate = -1;
};

class Structure : public test::HistoryFixture {
 protected:
  Structure() {
    EngineState().m_pScopeFeed = &m_Feed;
  }
  ~Structure() override { EngineState().m_pScopeFeed = nullptr; }

  void Do(std::unique_ptr<CChange> change) {
    ASSERT_TRUE(UpdateChangeList(std::move(change), false, false));
    Settle();
  }
  void Insert(CLocation at, int channels = 2, bool newSeries = false) {
    Do(std::make_unique<CInsOrDel>(kAmplify, AmpSettings(), at, false, 0, channels, newSeries, 0));
  }
  void Delete(CLocation at, int channels = 2, bool newSeries = false) {
    Do(std::make_unique<CInsOrDel>(kAmplify, AmpSettings(), at, true, 0, channels, newSeries, 0));
  }
  void Rate(CLocation at, int from, int to) {
    Do(std::make_unique<CModifySRate>(&at, from, to, 0, 0));
  }
  // A group holding one amplifier at rate 1000, appended after the others.
  void AddAmpGroup(int channels = 2) {
    const auto g = static_cast<std::uint16_t>(m_Chart.m_pGroups->Count());
    Insert(CLocation(g, 0, 0, 0), channels);
    Rate(CLocation(g, 0, 0, 0), 0, 1000);
  }
  void Connect(CLocation a, CLocation b, const std::vector<std::int32_t>* order = nullptr,
               bool disconnect = false, int offset = 0) {
    Do(std::make_unique<CModifyConnection>(&a, &b, disconnect, order, offset, 0, 0));
  }
  void UndoAll(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(Undo());
      Settle();
    }
  }
  CComponent* At(CLocation at) { return m_Chart.GetComponent(&at); }

  RateFeed m_Feed;
};

// A rate change is recorded only with rates a sub-group may hold (none, or 1 to 100000 Hz as its
// WAV files have); any other never reaches the engine, whose components would size tables by it.
// Every rate of the range is recorded and applied, and undone back.
TEST_F(Structure, RatesBeyondTheFilesRangeAreNeverRecorded) {
  const CLocation at(0, 0, 0, 0);
  Insert(at);
  Rate(at, 0, 44100);
  const int recorded = HistoryState().m_ChangeList.Count();
  struct Case {
    std::int32_t from, to;
  } cases[] = {{44100, 0x7FFFFFFF}, {44100, -1}, {44100, 100001}, {44100, 101000}, {0x7FFFFFFF, 44100}, {-1, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    EXPECT_FALSE(UpdateChangeList(std::make_unique<CModifySRate>(&at, c.from, c.to, 0, 0), false, false));
    Settle();
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded);
    EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_Rate.load(), 44100);
  }
  std::int32_t from = 44100;
  for (const std::int32_t to : {11025, 37800, 88200, 48001, 1, 7, 100000}) {
    SCOPED_TRACE(to);
    Rate(at, from, to);
    EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_Rate.load(), to);
    EXPECT_GT(m_Chart.m_pGroups->Get(0)->m_BlockSamples, 0u) << "a group at a rate plays frames";
    from = to;
  }
  ASSERT_TRUE(Undo());
  Settle();
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_Rate.load(), 7);
}

TEST_F(Structure, InsertionAndDeletionBuildLevelsAndMoveTheAnalysisPoint) {
  const std::string empty = DumpChart(m_Chart);
  Insert(CLocation(0, 0, 0, 0));
  ASSERT_EQ(m_Chart.m_pGroups->Count(), 1);
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_Rate.load(), 0);
  EXPECT_EQ(EngineState().m_JustCreated.Count(), 1);
  const CLocation first(0, 0, 0, 0);
  Do(std::make_unique<CAnalyse>(nullptr, CLocation(0, 0, 0, 1), 0, 0));  // its output
  EXPECT_EQ(m_Feed.m_Rate, 0);
  Rate(first, 0, 1000);
  EXPECT_EQ(m_Feed.m_Rate, 1000);  // the analysed sub-group's rate reaches the displays
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_BlockSamples, 100u);
  EXPECT_EQ(At(first)->m_pRate->load(), 1000);

  Insert(CLocation(0, 0, 0, 1));  // appended: the analysis point follows the end
  EXPECT_EQ(EngineState().m_pAnalysed.load(), At(CLocation(0, 0, 0, 1)));
  EXPECT_TRUE(EngineState().m_pAnalysed.load()->m_bAnalyseOutput.load());
  Insert(CLocation(0, 0, 0, 1));  // in the middle: it stays
  EXPECT_EQ(EngineState().m_pAnalysed.load(), At(CLocation(0, 0, 0, 2)));
  Insert(CLocation(0, 0, 1, 0));  // a new series in the same sub-group
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_pSeries->Count(), 2);
  const std::string built = DumpChart(m_Chart);
  Delete(CLocation(0, 0, 0, 2));  // the analysed last component
  EXPECT_EQ(EngineState().m_pAnalysed.load(), At(CLocation(0, 0, 0, 1)));
  EXPECT_TRUE(EngineState().m_pAnalysed.load()->m_bAnalyseOutput.load());
  UndoAll(1);
  EXPECT_EQ(DumpChart(m_Chart), built);
  UndoAll(6);
  EXPECT_EQ(DumpChart(m_Chart), empty);
  EXPECT_EQ(EngineState().m_pAnalysed.load(), nullptr);
  EXPECT_EQ(m_Feed.m_Rate, 0);
}

TEST_F(Structure, ALoneComponentTakesItsLevelsAlongAndComesBackAtItsIndex) {
  for (int g = 0; g < 3; ++g) AddAmpGroup();
  const std::string before = DumpChart(m_Chart);
  CComponentGroup* middle = m_Chart.m_pGroups->Get(1);
  EngineState().m_pCutGroup = middle;
  // As the main window records it: the sub-group's rate goes to 0 in the same edit.
  const CLocation lone(1, 0, 0, 0);
  ASSERT_TRUE(UpdateChangeList(std::make_unique<CModifySRate>(&lone, 1000, 0, 1, 0), false, false));
  Delete(lone, 2, true);
  EXPECT_EQ(m_Chart.m_pGroups->Count(), 2);
  EXPECT_EQ(EngineState().m_pCutGroup.load(), nullptr);
  UndoAll(1);
  EXPECT_EQ(DumpChart(m_Chart), before);
}

// The rest of a block cut where a delay ran out is processed in the same cycle, after the change;
// a deletion that takes a group away forgets that record only when the cut group is its own.
TEST_F(Structure, ADeletionOfAGroupClearsOnlyItsOwnCutBlock) {
  const struct {
    const char* name;
    int cut;          // the group whose block was cut
    double restMs;    // what the cut group's clock then gains in the deletion's cycle
  } cases[] = {
      {"the deleted group's own", 1, 0.0},
      {"another group's", 2, 50.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int g = 0; g < 3; ++g) AddAmpGroup();
    CComponentGroup* cut = m_Chart.m_pGroups->Get(c.cut);
    const CComponentGroup* kept = m_Chart.m_pGroups->Get(2);
    const double before = kept->m_ClockMs;
    const CLocation lone(1, 0, 0, 0);
    ASSERT_TRUE(UpdateChangeList(std::make_unique<CModifySRate>(&lone, 1000, 0, 1, 0), false, false));
    ASSERT_TRUE(UpdateChangeList(std::make_unique<CInsOrDel>(kAmplify, AmpSettings(), lone, true, 0, 2, true, 0),
                                 false, false));
    // Half of a 100-sample block is left.
    m_Thread.m_CutSample = 50;
    EngineState().m_pCutGroup = cut;
    m_Thread.ProcessCycle();  // no new block while the cut one waits; the deletion applies
    ASSERT_EQ(m_Chart.m_pGroups->Count(), 2);
    EXPECT_EQ(EngineState().m_pCutGroup.load(), nullptr);
    EXPECT_DOUBLE_EQ(kept->m_ClockMs - before, c.restMs);
    ClearHistory();
    m_Chart.m_pGroups->Clear();
  }
}

// A deletion the main window did not prepare by moving the analysis point first (a hand-made
// chart) must not leave the displays reading a destroyed component.
TEST_F(Structure, TheAnalysisPointNeverOutlivesItsComponent) {
  Insert(CLocation(0, 0, 0, 0));
  Insert(CLocation(0, 0, 0, 1));
  Do(std::make_unique<CAnalyse>(nullptr, CLocation(0, 0, 0, 0), 0, 0));  // first one's input
  ASSERT_EQ(EngineState().m_pAnalysed.load(), At(CLocation(0, 0, 0, 0)));
  Delete(CLocation(0, 0, 0, 0));
  EXPECT_EQ(EngineState().m_pAnalysed.load(), nullptr);
  EXPECT_EQ(EngineState().m_pAnalysedSubGroup.load(), nullptr);
  Cycles(3);
  UndoAll(1);
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_pSeries->Get(0)->m_pItems->Count(), 2);
}

TEST_F(Structure, NoticesOfNewAndDeletedComponentsAreTakenDeletedFirst) {
  Insert(CLocation(0, 0, 0, 0));
  Insert(CLocation(0, 0, 0, 1));
  CComponent* older = At(CLocation(0, 0, 0, 0));
  Delete(CLocation(0, 0, 0, 1));  // never announced: no notice either way
  EXPECT_EQ(EngineState().m_JustCreated.Count(), 1);
  EXPECT_TRUE(EngineState().m_JustDeleted.Empty());
  // The main window's icons: an icon is linked to a component by address. A deletion notice
  // must unlink the deleted component's icon, never the icon of a new component that may have
  // taken the freed address.
  TTypedList<CComponent> deleted(false), created(false);
  TakeComponentNotices(deleted, created, true);
  std::vector<CComponent*> icons(created.begin(), created.end());
  ASSERT_EQ(icons, std::vector<CComponent*>{older});
  for (int round = 0; round < 20; ++round) {
    Delete(CLocation(0, 0, 0, 0));
    Insert(CLocation(0, 0, 0, 0));  // often at the address just freed
    deleted.Clear();
    created.Clear();
    TakeComponentNotices(deleted, created, true);
    ASSERT_EQ(deleted.Count(), 1);
    for (CComponent*& icon : icons)
      if (deleted.IndexOf(icon) >= 0) icon = nullptr;
    for (CComponent* c : created) icons.push_back(c);
    std::erase(icons, nullptr);
    ASSERT_EQ(icons, std::vector<CComponent*>{At(CLocation(0, 0, 0, 0))});
  }
}

// The engine's lists follow the components: a write-file is served by the main window from its
// insertion to its deletion, and a read-file whose file cannot be opened stays on the failed
// list until it is deleted; undone deletions put both back.
TEST_F(Structure, ServedAndFailedComponentsLeaveTheirListsWithTheirDeletion) {
  auto missing = [] {
    SetCurrentCompType(kReadFile);
    auto settings = std::make_unique<CReadFileSettings>();
    std::strcpy(settings->m_FileName, "/nonexistent/folder/missing.wav");
    return settings;
  };
  Do(std::make_unique<CInsOrDel>(kReadFile, missing(), CLocation(0, 0, 0, 0), false, 0, 1, false,
                                 0));
  Do(std::make_unique<CInsOrDel>(kWriteFile, CreateSettings(kWriteFile), CLocation(0, 0, 0, 1),
                                 false, 0, 1, false, 0));
  auto lists = [&] {
    CComponent* reader = At(CLocation(0, 0, 0, 0));
    CComponent* writer = At(CLocation(0, 0, 0, 1));
    return std::make_pair(reader != nullptr && EngineState().m_FailedComponents.IndexOf(reader) >= 0,
                          writer != nullptr && EngineState().m_ServicedComponents.IndexOf(writer) >= 0);
  };
  EXPECT_EQ(lists(), std::make_pair(true, true));
  EXPECT_EQ(EngineState().m_ServicedComponents.Count(), 1);
  Do(std::make_unique<CInsOrDel>(kWriteFile, CreateSettings(kWriteFile), CLocation(0, 0, 0, 1),
                                 true, 0, 1, false, 0));
  EXPECT_TRUE(EngineState().m_ServicedComponents.Empty());
  // As the main window records it: with the icon's settings, so that undoing makes it again.
  Do(std::make_unique<CInsOrDel>(kReadFile, missing(), CLocation(0, 0, 0, 0), true, 0, 1, true,
                                 0));
  EXPECT_TRUE(EngineState().m_FailedComponents.Empty());
  UndoAll(2);
  EXPECT_EQ(lists(), std::make_pair(true, true));
}

// The processing thread makes an insertion's component before the step, and a missing file puts
// it on the failed list. When the change goes before placing it, its entry goes with it, never
// outliving it: at once while the engine is out of its edit, else at the window's next hold once
// the engine is out (the window never waits for it, and the engine's lists are not its to touch
// meanwhile), the component kept until then.
TEST_F(Structure, AComponentMadeForAChangeThatGoesLeavesTheFailedList) {
  for (const bool midEdit : {false, true}) {
    SCOPED_TRACE(midEdit ? "the engine mid-edit" : "the engine out of its edit");
    SetCurrentCompType(kReadFile);
    auto settings = std::make_unique<CReadFileSettings>();
    std::strcpy(settings->m_FileName, "/nonexistent/folder/missing.wav");
    std::unique_ptr<CComponent> made = CreateComponent(kReadFile, settings.get(), 1);
    std::atomic<std::int32_t> rate{48000};
    made->m_pRate = &rate;
    made->ApplyAllSettings();
    made->m_pRate = nullptr;
    ASSERT_EQ(EngineState().m_FailedComponents.IndexOf(made.get()), 0);
    auto change = std::make_unique<CInsOrDel>(kReadFile, std::move(settings), CLocation(0, 0, 0, 0), false, 0, 1, false, 0);
    change->SetPrepared(std::move(made), 48000);
    if (midEdit) EngineState().m_EngineEdits.fetch_add(1);
    change.reset();
    if (midEdit) {
      ASSERT_EQ(EngineState().m_FailedComponents.Count(), 1) << "the list left to the engine";
      EXPECT_TRUE(EngineState().m_FailedComponents.Get(0)->HasError()) << "the component kept";
      EXPECT_FALSE(HoldEngineChanges());
      ReleaseEngineChanges();
      EngineState().m_EngineEdits.fetch_sub(1);
      EXPECT_TRUE(HoldEngineChanges());
      ReleaseEngineChanges();
    }
    EXPECT_TRUE(EngineState().m_FailedComponents.Empty());
  }
}

// Applying then undoing each connection leaves the chart as it was, links, rates and analysis
// point included.
TEST_F(Structure, ConnectionsUndoToTheChartTheyStartedFrom) {
  struct Case {
    const char* name;
    int channels;
    std::vector<std::pair<CLocation, CLocation>> links;
    const char* joined;  // what the connected chart holds, in part
  };
  const Case cases[] = {
      {"one-channel merge across groups", 1, {{CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0)}},
       "S0 out 1"},
      {"two-channel pair: slot 0 links, slot 1 merges",
       2,
       {{CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0)},
        {CLocation(0, 0, 0, 1, 1), CLocation(0, 0, 1, 0, 1)}},
       "S0 out 2 t0=-/0"},
      {"crossed links never merge",
       2,
       {{CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 1)},
        {CLocation(0, 0, 0, 1, 1), CLocation(0, 0, 1, 0, 0)}},
       "t0=0.0.1/1 s0=-/0 t1=0.0.1/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddAmpGroup(c.channels);
    AddAmpGroup(c.channels);
    Do(std::make_unique<CAnalyse>(nullptr, CLocation(1, 0, 0, 1), 0, 0));
    const std::string before = DumpChart(m_Chart);
    for (const auto& [a, b] : c.links) Connect(a, b);
    const std::string joined = DumpChart(m_Chart);
    EXPECT_EQ(m_Chart.m_pGroups->Count(), 1);
    EXPECT_NE(joined.find(c.joined), std::string::npos) << joined;
    EXPECT_NE(joined.find("analysed SG"), std::string::npos);
    EXPECT_EQ(joined.find("other"), std::string::npos) << joined;  // one rate for all
    UndoAll(static_cast<int>(c.links.size()));
    EXPECT_EQ(DumpChart(m_Chart), before);
    for (std::size_t i = 0; i < c.links.size(); ++i) ASSERT_TRUE(Redo());
    Settle();
    EXPECT_EQ(DumpChart(m_Chart), joined);
    ClearHistory();
    m_Chart.m_pGroups->Clear();
    EngineState().m_pAnalysed = nullptr;
    EngineState().m_pAnalysedSubGroup = nullptr;
  }
}

// A one-channel link into a series that stood after another of its sub-group merges the two
// series, and the sub-group's other series follow the upstream one: undoing it must put the
// downstream series back at its own place among them, or every later change that names a
// series there names the wrong one.
TEST_F(Structure, AnUndoneMergePutsTheDownstreamSeriesBackAtItsPlace) {
  // Q, P, C, X one-channel amplifiers in groups 0 to 3, except C with two channels; P feeds C on
  // slot 0, then Q feeds it on slot 1: one sub-group whose series stand Q, P, C.
  AddAmpGroup(1);
  AddAmpGroup(1);
  AddAmpGroup(2);
  AddAmpGroup(1);
  CComponent* q = At(CLocation(0, 0, 0, 0));
  CComponent* p = At(CLocation(1, 0, 0, 0));
  CComponent* x = At(CLocation(3, 0, 0, 0));
  Connect(CLocation(1, 0, 0, 1, 0), CLocation(2, 0, 0, 0, 0));
  Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 1, 0, 1));
  ASSERT_EQ(m_Chart.m_pGroups->Count(), 2);
  ASSERT_EQ(At(CLocation(0, 0, 0, 0)), q);
  ASSERT_EQ(At(CLocation(0, 0, 1, 0)), p);
  const std::string before = DumpChart(m_Chart);
  // X into P: X's series takes P in and stands first, Q and C after it.
  Connect(CLocation(1, 0, 0, 1, 0), CLocation(0, 0, 1, 0, 0));
  ASSERT_EQ(m_Chart.m_pGroups->Count(), 1);
  ASSERT_EQ(At(CLocation(0, 0, 0, 0)), x);
  ASSERT_EQ(At(CLocation(0, 0, 0, 1)), p);
  const std::string joined = DumpChart(m_Chart);
  UndoAll(1);
  EXPECT_EQ(DumpChart(m_Chart), before);
  EXPECT_EQ(At(CLocation(0, 0, 1, 0)), p) << "P back after Q";
  ASSERT_TRUE(Redo());
  Settle();
  EXPECT_EQ(DumpChart(m_Chart), joined);
}

TEST_F(Structure, ADisconnectionPutsTheDownstreamPartBackInItsSeriesOrder) {
  // A, B, C in groups 0, 1, 2; A feeds C on slot 0 and B feeds C on slot 1: one sub-group
  // whose series stand B, A, C.
  for (int g = 0; g < 3; ++g) AddAmpGroup();
  Connect(CLocation(0, 0, 0, 1, 0), CLocation(2, 0, 0, 0, 0));
  Connect(CLocation(1, 0, 0, 1, 1), CLocation(0, 0, 1, 0, 1));
  CComponentSubGroup* joinedSg = m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0);
  ASSERT_EQ(joinedSg->m_pSeries->Count(), 3);
  CComponentSeries* b = joinedSg->m_pSeries->Get(0);
  CComponentSeries* a = joinedSg->m_pSeries->Get(1);
  CComponentSeries* c = joinedSg->m_pSeries->Get(2);
  ASSERT_EQ(a->m_pTarget[0], c);
  ASSERT_EQ(b->m_pTarget[1], c);
  const std::string joined = DumpChart(m_Chart);
  // Disconnect A from C: the downstream part (B and C) goes into a new group after A's; one
  // downstream series stood before A, and B and C stood at 0 and 2.
  const std::vector<std::int32_t> order{0, 2};
  c->m_InValues[0] = c->m_InValues[1] = 0.5f;
  Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 1, 0, 0), &order, true, 1);
  ASSERT_EQ(m_Chart.m_pGroups->Count(), 2);
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_pSeries->Get(0), a);
  auto* downstream = m_Chart.m_pGroups->Get(1)->m_pSubGroups->Get(0);
  ASSERT_EQ(downstream->m_pSeries->Count(), 2);
  EXPECT_EQ(downstream->m_pSeries->Get(0), b);
  EXPECT_EQ(downstream->m_pSeries->Get(1), c);
  EXPECT_EQ(downstream->m_Rate.load(), 1000);  // the joined rate stays on both parts
  EXPECT_EQ(c->m_InValues[0], 0.0f);
  const std::string apart = DumpChart(m_Chart);
  EXPECT_EQ(apart.find("other"), std::string::npos) << apart;
  UndoAll(1);
  EXPECT_EQ(DumpChart(m_Chart), joined);
  ASSERT_TRUE(Redo());
  Settle();
  EXPECT_EQ(DumpChart(m_Chart), apart);
}

TEST_F(Structure, JoiningAGroupWithAClockingCardPicksTheClocksAgain) {
  class Device final : public TAudioDeviceA_CPP {
   public:
    Device() : TAudioDeviceA_CPP(false) {}
    void CollectBuffers() override {}
  } device;
  device.m_bRunning = true;
  auto card = std::make_unique<test::TestCard>(false, &device);
  test::TestCard* pCard = card.get();
  Devices().CurrentCard[kDirOutput] = pCard;
  Insert(CLocation(0, 0, 0, 0));  // an amplifier with no rate yet
  CComponentGroup* g1 = test::AddGroup(m_Chart, 1000);
  test::AddSeries(g1->m_pSubGroups->Get(0),
                  test::Comps(std::make_unique<test::Recorder>(2, 8), std::move(card)));
  g1->ComputeBufferTiming();
  EngineState().DeviceChanged = true;
  Cycle();
  ASSERT_EQ(g1->m_pClockCard, pCard);
  // The graphs show the card's input, in the group that joins the other.
  Do(std::make_unique<CAnalyse>(nullptr, CLocation(1, 0, 0, 1), 0, 0));
  ASSERT_EQ(m_Feed.m_Rate, 1000);
  const std::string before = DumpChart(m_Chart);
  // As a connection drag records it: the side without a rate takes the other side's rate in
  // the same edit.
  const CLocation up(0, 0, 0, 1, 0), down(1, 0, 0, 0, 0);
  ASSERT_TRUE(UpdateChangeList(std::make_unique<CModifySRate>(&up, 0, 1000, 1, 0), false, false));
  Connect(up, down);
  ASSERT_EQ(m_Chart.m_pGroups->Count(), 1);
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pClockCard, pCard);
  EXPECT_TRUE(device.m_bClocking.load());
  const std::string joined = DumpChart(m_Chart);
  EXPECT_NE(joined.find("analysed SG"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("other"), std::string::npos) << joined;  // one rate for all
  EXPECT_EQ(m_Feed.m_Rate, 1000);
  UndoAll(1);
  ASSERT_EQ(m_Chart.m_pGroups->Count(), 2);
  Cycle();
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pClockCard, nullptr);
  EXPECT_EQ(m_Chart.m_pGroups->Get(1)->m_pClockCard, pCard);
  // Series order, rates, rate sources and analysis point are back as they were.
  EXPECT_EQ(DumpChart(m_Chart), before);
  EXPECT_EQ(m_Feed.m_Rate, 1000);
  ASSERT_TRUE(Redo());
  Settle();
  Cycle();
  EXPECT_EQ(DumpChart(m_Chart), joined);
  EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pClockCard, pCard);
  UndoAll(1);
  Cycle();
  EXPECT_EQ(DumpChart(m_Chart), before);
  EXPECT_EQ(m_Chart.m_pGroups->Get(1)->m_pClockCard, pCard);
  Devices().CurrentCard[kDirOutput] = nullptr;
  m_Chart.m_pGroups->Clear();
}

// A disconnection whose downstream end does not fit the joined chart is refused before the
// series are unlinked or split: the chart stays joined and whole.
TEST_F(Structure, ADisconnectionThatDoesNotFitIsRefusedBeforeAnythingMoves) {
  AddAmpGroup();
  AddAmpGroup();
  const CLocation up(0, 0, 0, 1, 0);
  Connect(up, CLocation(1, 0, 0, 0, 0));
  Insert(CLocation(0, 0, 0, 1));  // a merged series to split as well: A then A2, feeding B
  const std::string joined = DumpChart(m_Chart);
  struct Case {
    const char* what;
    CLocation a, b;
  };
  const Case cases[] = {
      {"group past the end", CLocation(0, 0, 0, 2, 0), CLocation(2, 0, 0, 0, 0)},
      {"sub-group of a new group", CLocation(0, 0, 0, 2, 0), CLocation(1, 3, 0, 0, 0)},
      {"sub-group past the end", CLocation(0, 0, 0, 2, 0), CLocation(0, 4, 0, 0, 0)},
      {"series past the downstream part", CLocation(0, 0, 0, 2, 0), CLocation(1, 0, 5, 0, 0)},
      {"the other input slot", CLocation(0, 0, 0, 2, 0), CLocation(1, 0, 0, 0, 1)},
      {"split into a group past the end", CLocation(0, 0, 0, 1, 0), CLocation(2, 0, 0, 0, 0)},
      {"split into a series past the end", CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 3, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Do(std::make_unique<CModifyConnection>(&c.a, &c.b, true, nullptr, 0, 0, 0));
    EXPECT_EQ(m_Thread.LastCycleError().rfind("Modification refused: ", 0), 0u)
        << m_Thread.LastCycleError();
    EXPECT_EQ(DumpChart(m_Chart), joined);
  }
  // The fitting one still splits, and undoes to the joined chart.
  const CLocation a(0, 0, 0, 2, 0), b(1, 0, 0, 0, 0);
  Do(std::make_unique<CModifyConnection>(&a, &b, true, nullptr, 0, 0, 0));
  EXPECT_EQ(m_Chart.m_pGroups->Count(), 2);
  UndoAll(1);
  EXPECT_EQ(DumpChart(m_Chart), joined);
}

// Merging a one-channel pair puts the upstream series in the downstream one's place: a merge
// that would drop a link of either to a third series is refused, and the chart stays whole.
TEST_F(Structure, AMergeThatWouldDropAnotherLinkIsRefused) {
  struct Case {
    const char* what;
    int channels[3];  // of the amplifier groups 0, 1, 2
    CLocation firstA, firstB;  // a link made first
    CLocation a, b;            // the merging connection
  };
  const Case cases[] = {
      {"the downstream input fed from a third series",
       {1, 1, 2},
       CLocation(2, 0, 0, 1, 1),
       CLocation(1, 0, 0, 0, 1),
       CLocation(0, 0, 0, 1, 0),
       CLocation(1, 0, 1, 0, 0)},
      {"the upstream output feeding a third series",
       {1, 1, 2},
       CLocation(0, 0, 0, 1, 1),
       CLocation(2, 0, 0, 0, 1),
       CLocation(0, 0, 0, 1, 0),
       CLocation(1, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int channels : c.channels) AddAmpGroup(channels);
    const std::string apart = DumpChart(m_Chart);
    Connect(c.firstA, c.firstB);
    const std::string linked = DumpChart(m_Chart);
    ASSERT_NE(linked, apart);
    Connect(c.a, c.b);
    EXPECT_EQ(m_Thread.LastCycleError().rfind("Modification refused: ", 0), 0u)
        << m_Thread.LastCycleError();
    EXPECT_EQ(DumpChart(m_Chart), linked);
    Cycles(3);  // the frame walk follows every link
    UndoAll(2);
    ClearHistory();
    m_Chart.m_pGroups->Clear();
  }
}

// A refused change left the chart as it was: undoing it (or stepping back over it) must not
// reverse what it never did, and doing it again is refused again.
TEST_F(Structure, ARefusedChangeIsNotReversedEither) {
  const CLocation up(0, 0, 0, 1, 0), down(1, 0, 0, 0, 0), joined(0, 0, 0, 2, 0);
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CChange>()> make;
  };
  const Case cases[] = {
      {"an insertion of a type that cannot be made, where a component stands",
       [] { return std::make_unique<CInsOrDel>(99, nullptr, CLocation(0, 0, 0, 0), false, 0, 2,
                                               false, 0); }},
      {"a deletion past the end of a series",
       [] { return std::make_unique<CInsOrDel>(kAmplify, AmpSettings(), CLocation(0, 0, 0, 2),
                                               true, 0, 2, false, 0); }},
      {"a deletion that would leave a link to a destroyed series",
       [] { return std::make_unique<CInsOrDel>(kAmplify, AmpSettings(), CLocation(0, 0, 1, 0),
                                               true, 0, 2, false, 0); }},
      {"a connection made once more",
       [&] {
         return std::make_unique<CModifyConnection>(&joined, &down, false, nullptr, 0, 0, 0);
       }},
  };
  AddAmpGroup();
  AddAmpGroup();
  Connect(up, down);
  Insert(CLocation(0, 0, 0, 1));  // the first series holds two: A2 feeds B
  const std::string before = DumpChart(m_Chart);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int index = HistoryState().m_ChangeList.Count();
    Do(c.make());
    EXPECT_EQ(m_Thread.LastCycleError().rfind("Modification refused: ", 0), 0u)
        << m_Thread.LastCycleError();
    EXPECT_TRUE(HistoryState().m_ChangeList.Get(index)->m_bRefused);
    UndoAll(1);
    EXPECT_EQ(DumpChart(m_Chart), before);
    ASSERT_TRUE(Redo());
    Settle();
    EXPECT_EQ(DumpChart(m_Chart), before);
    ASSERT_TRUE(GoBack());
    Settle();
    EXPECT_EQ(DumpChart(m_Chart), before);
    ASSERT_TRUE(GoForward());
    Settle();
    EXPECT_TRUE(HistoryState().m_ChangeList.Get(index)->m_bRefused);
  }
}

// A source put at the head of a fed series (or a sink at the tail of a feeding one, in a
// hand-made chart) cuts that link at both ends: no series is left pointing at one that goes.
TEST_F(Structure, ASourceOrSinkCutsItsSeriesLinksAtBothEnds) {
  struct Case {
    CompType type;
    CLocation at;  // in the joined chart A -> B
    std::uint16_t series;  // the series then emptied, from its last component
  };
  const Case cases[] = {{kSigGen, CLocation(0, 0, 1, 0), 1}, {kWriteFile, CLocation(0, 0, 0, 1), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    AddAmpGroup();
    AddAmpGroup();
    Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0));
    Do(std::make_unique<CInsOrDel>(c.type, CreateSettings(c.type), c.at, false, 0, 1, false, 0));
    const std::string cut = DumpChart(m_Chart);
    EXPECT_EQ(cut.find("t0=0."), std::string::npos) << cut;
    EXPECT_EQ(cut.find("s0=0."), std::string::npos) << cut;
    Delete(CLocation(0, 0, c.series, 1));
    Delete(CLocation(0, 0, c.series, 0));
    EXPECT_EQ(m_Chart.m_pGroups->Get(0)->m_pSubGroups->Get(0)->m_pSeries->Count(), 1);
    Cycles(3);  // the frame walk reads the links of the series left
    ClearHistory();
    m_Chart.m_pGroups->Clear();
  }
}

// Back past the insertion of a component whose setting ramps destroys the component with its
// running record while the ramp's modification lives on; Forward makes the component again and
// the ramp starts afresh on it, and ends on its new value.
TEST_F(Structure, ARampSurvivesItsComponentGoingAndComingBack) {
  const CLocation at(0, 0, 0, 0);
  Insert(at);
  Rate(at, 0, 1000);
  auto level = [&] { return At(at)->GetSettings()->FindInfo("Level")->GetValue(0); };
  ASSERT_TRUE(UpdateChangeList(
      std::make_unique<CModifyComp>(&at, 0, 1000, 8, false,
                                    CVolSettings().FindInfo("Level")->CreateChange(75.0f, 0)),
      false, false));
  Cycles(30);
  ASSERT_EQ(At(at)->m_pGradMods->Count(), 1);
  EXPECT_GT(level(), 25.0);
  // The main window's copy follows the ramp, once per move, and never reads a deleted component.
  CVolSettings copy;
  CComponent* ramped = At(at);
  const int levelIndex = copy.FindInfo("Level")->m_Index;
  const std::vector<CRampedSetting> moved = CopyRampedSettings(ramped, at, copy);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].m_Index, levelIndex);
  EXPECT_EQ(copy.FindInfo("Level")->GetValue(0), level());
  EXPECT_TRUE(CopyRampedSettings(ramped, at, copy).empty());
  // While another thread holds the modification list the copy waits for nothing: it reports
  // nothing and leaves the move for its next call.
  Cycles(30);
  ASSERT_EQ(At(at)->m_pGradMods->Count(), 1);
  {
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
      std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
      locked.set_value();
      release.get_future().wait_for(std::chrono::seconds(2));
    });
    locked.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(CopyRampedSettings(ramped, at, copy).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    release.set_value();
    holder.join();
  }
  EXPECT_EQ(CopyRampedSettings(ramped, at, copy).size(), 1u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(GoBack());
  Settle();
  EXPECT_TRUE(m_Chart.m_pGroups->Empty());
  EXPECT_TRUE(CopyRampedSettings(ramped, at, copy).empty());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(GoForward());
  Cycles(30);
  ASSERT_EQ(At(at)->m_pGradMods->Count(), 1);
  EXPECT_LT(level(), 75.0);
  Settle();
  EXPECT_EQ(level(), 75.0);
  EXPECT_TRUE(At(at)->m_pGradMods->Empty());
  UndoAll(1);
  EXPECT_EQ(level(), 25.0);
}

// A group of two sub-groups: a rate change re-rates its own sub-group's components only, the
// group's blocks follow its first sub-group, and the displays follow only the analysed one.
TEST_F(Structure, ARateChangeActsOnItsOwnSubGroup) {
  test::Probe* first = AddProbe(1000);
  CComponentGroup* g = m_Chart.m_pGroups->Get(0);
  auto* sg1 = new CComponentSubGroup;
  g->m_pSubGroups->Add(sg1);
  auto second = std::make_unique<test::Probe>();
  test::Probe* pSecond = second.get();
  test::AddSeries(sg1, test::Comps(std::move(second)));
  Do(std::make_unique<CAnalyse>(nullptr, CLocation(0, 1, 0, 1), 0, 0));  // the second's output
  struct Case {
    std::uint16_t subGroup;
    int from, to;
    std::uint32_t blockSamples;  // while applied
  };
  const Case cases[] = {{1, 0, 2000, 100}, {0, 1000, 5000, 500}, {1, 0, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub-group " << c.subGroup << " to " << c.to);
    test::Probe* own = c.subGroup == 0 ? first : pSecond;
    test::Probe* other = c.subGroup == 0 ? pSecond : first;
    const std::string before = DumpChart(m_Chart);
    const int otherRate = other->m_pRate->load();
    m_Feed.m_Rate = -1;
    other->m_ToldRate = own->m_ToldRate = -1;
    Rate(CLocation(0, c.subGroup, 0, 0), c.from, c.to);
    EXPECT_EQ(g->m_pSubGroups->Get(c.subGroup)->m_Rate.load(), c.to);
    EXPECT_EQ(own->m_ToldRate, c.to);
    EXPECT_EQ(other->m_ToldRate, -1);
    EXPECT_EQ(other->m_pRate->load(), otherRate);
    EXPECT_EQ(g->m_BlockSamples, c.blockSamples);
    EXPECT_EQ(m_Feed.m_Rate, c.subGroup == 1 ? c.to : -1);
    UndoAll(1);
    EXPECT_EQ(DumpChart(m_Chart), before);
    EXPECT_EQ(own->m_ToldRate, c.from);
    EXPECT_EQ(g->m_BlockSamples, 100u);
    EXPECT_EQ(m_Feed.m_Rate, c.subGroup == 1 ? c.from : -1);
  }
}

// The engine passes a MIDI assignment change over, forward and back, wherever it points: the main
// window applies it to the editor window.
TEST_F(Structure, AMidiAssignmentChangeLeavesTheChartAlone) {
  test::Probe* probe = AddProbe(1000);
  probe->m_pSettings->m_Level = 7.0f;
  const std::string before = DumpChart(m_Chart);
  CMidiControlInfo older, newer;
  newer.m_Status = 0xB3;
  newer.m_Controller = 7;
  newer.m_Min = 1.0f;
  newer.m_Max = 9.0f;
  newer.m_Third = 4.0f;
  const CLocation onProbe(0, 0, 0, 0), nowhere(3, 0, 0, 0);
  for (const CLocation& at : {onProbe, nowhere}) {
    const CModMidi midi(&at, older, newer, 0, 0,
                        CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0);
    const std::unique_ptr<CChange> copy = midi.Clone();
    const auto* clone = dynamic_cast<const CModMidi*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->m_OldInfo, older);
    EXPECT_EQ(clone->m_NewInfo, newer);
    EXPECT_EQ(clone->m_Flags, midi.m_Flags);
    EXPECT_TRUE(clone->m_Location.SameComponent(at));
    const int index = HistoryState().m_ChangeList.Count();
    Do(std::make_unique<CModMidi>(&at, older, newer, 0, 0, CModMidi::kController, 0, 0));
    EXPECT_EQ(m_Thread.m_AppliedIndex.load(), index);
    UndoAll(1);
    EXPECT_EQ(m_Thread.m_AppliedIndex.load(), index - 1);
    EXPECT_EQ(m_Thread.LastCycleError(), "");
    EXPECT_EQ(DumpChart(m_Chart), before);
    EXPECT_EQ(probe->m_pSettings->m_Level, 7.0f);
    EXPECT_TRUE(probe->m_pGradMods->Empty());
    ASSERT_TRUE(Redo());
    Settle();
  }
}

// A damaged or hand-made change names what is not in the chart: it is refused with a clear
// error, the chart unchanged, and the replay goes on.
TEST_F(Structure, ChangesThatDoNotFitTheChartAreRefused) {
  AddAmpGroup();
  const CLocation far(5, 0, 0, 0), deep(0, 0, 0, 7), none(0, 0, 3, 0);
  auto setting = [](const CLocation& at) {
    CVolSettings s;
    return std::make_unique<CModifyComp>(&at, 0, 0, 0, false, s.GetInfoAt(0)->CreateChange(9, 0));
  };
  std::unique_ptr<CChange> bad[] = {
      std::make_unique<CInsOrDel>(kAmplify, AmpSettings(), far, false, 0, 2, false, 0),
      std::make_unique<CInsOrDel>(kAmplify, AmpSettings(), deep, false, 0, 2, false, 0),
      std::make_unique<CInsOrDel>(99, nullptr, CLocation(0, 0, 0, 0), false, 0, 2, false, 0),
      std::make_unique<CInsOrDel>(kAmplify, AmpSettings(), none, true, 0, 2, false, 0),
      setting(deep),
      std::make_unique<CModifyComp>(&deep, 0, 20, 8, false,
                                    CVolSettings().GetInfoAt(0)->CreateChange(9, 0)),
      std::make_unique<CModifySRate>(&far, 0, 1000, 0, 0),
      std::make_unique<CAnalyse>(nullptr, deep, 0, 0),
      std::make_unique<CModifyConnection>(&none, &far, false, nullptr, 0, 0, 0),
      std::make_unique<CModifyConnection>(&deep, &none, true, nullptr, 0, 0, 0),
  };
  const std::string before = DumpChart(m_Chart);
  for (auto& change : bad) {
    const int index = HistoryState().m_ChangeList.Count();
    Do(std::move(change));
    EXPECT_EQ(m_Thread.LastCycleError().rfind("Modification refused: ", 0), 0u)
        << index << " " << m_Thread.LastCycleError();
    EXPECT_EQ(DumpChart(m_Chart), before) << index;
    EXPECT_EQ(m_Thread.m_AppliedIndex.load(), index);
  }
}


// The shape copied from the chart and stepped through links, cuts, insertions and deletions puts
// every component where the engine, applying them, puts it, and stepped back puts one still there
// where it stood: what an editor window's change recorded before the drawn chart follows relies on.
TEST_F(Structure, TheShapeStepsEveryComponentWhereTheEngineMovesIt) {
  struct Case {
    const char* name;
    std::function<void()> build;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a one-channel link merges two groups",
       [this] { for (int g = 0; g < 3; ++g) AddAmpGroup(1); },
       [this] { Connect(CLocation(1, 0, 0, 1, 0), CLocation(2, 0, 0, 0, 0)); }},
      {"a two-channel link, then a merge beside it",
       [this] { for (int g = 0; g < 3; ++g) AddAmpGroup(2); },
       [this] {
         Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 0, 0, 0));
         Connect(CLocation(0, 0, 0, 1, 1), CLocation(0, 0, 1, 0, 1));
       }},
      {"a cut that moves the downstream part to a group of its own",
       [this] {
         for (int g = 0; g < 4; ++g) AddAmpGroup();
         Connect(CLocation(0, 0, 0, 1, 0), CLocation(2, 0, 0, 0, 0));
         Connect(CLocation(1, 0, 0, 1, 1), CLocation(0, 0, 1, 0, 1));
       },
       [this] {
         const std::vector<std::int32_t> order{0, 2};
         Connect(CLocation(0, 0, 0, 1, 0), CLocation(1, 0, 1, 0, 0), &order, true, 1);
       }},
      {"insertions and deletions",
       [this] {
         for (int g = 0; g < 3; ++g) AddAmpGroup();
         Insert(CLocation(1, 0, 0, 1));
       },
       [this] {
         Insert(CLocation(0, 0, 0, 0), 2, true);
         Delete(CLocation(1, 0, 0, 0), 2, true);
         Insert(CLocation(1, 0, 0, 0));
         Delete(CLocation(1, 0, 0, 2));
       }},
  };
  const auto where = [](const std::optional<CLocation>& at) {
    return at ? std::to_string(at->m_Group) + "/" + std::to_string(at->m_SubGroup) + "/" + std::to_string(at->m_Series) + "/" +
                    std::to_string(at->m_Index)
              : std::string("gone");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.build();
    const std::int32_t from = HistoryState().m_TargetIndex.load();
    struct Followed {
      CComponent* component;
      CLocation at;
      std::unique_ptr<CChartShape> shape;
    };
    std::vector<Followed> all;
    for (CChartIterator<CComponentChart> it(m_Chart); !it.Done();) {
      CComponent* component = it.Next();
      all.push_back({component, it.Current(), std::make_unique<CChartShape>()});
      all.back().shape->Take(m_Chart, it.Current());
    }
    c.change();
    const std::int32_t to = HistoryState().m_TargetIndex.load();
    ASSERT_GT(to, from);
    for (Followed& f : all) {
      std::optional<CLocation> engine;
      for (CChartIterator<CComponentChart> it(m_Chart); !it.Done() && !engine;)
        if (it.Next() == f.component) engine = it.Current();
      for (std::int32_t i = from + 1; i <= to; ++i) f.shape->Follow(*HistoryState().m_ChangeList.Get(i), false);
      EXPECT_EQ(where(f.shape->Followed()), where(engine)) << "from " << where(f.at);
      // A component taken out comes back as another one.
      if (!engine) continue;
      for (std::int32_t i = to; i > from; --i) f.shape->Follow(*HistoryState().m_ChangeList.Get(i), true);
      EXPECT_EQ(where(f.shape->Followed()), where(f.at)) << "stepped back";
    }
    ClearHistory();
    m_Chart.m_pGroups->Clear();
  }
}
}  // namespace
}  // namespace tarvex
