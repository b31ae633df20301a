// The chart editor's rules on drawn charts built for each case: which drops, links, disconnections
// and deletions are allowed, and exactly which modifications each records (class, location,
// values, continued flags); and the sample-rate rules of sub-groups.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/ChangeText.h"
#include "support/GuiTestApp.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CreateSettings.h"
#include "devices/CCardSettings.h"
#include "devices/CReadFileSettings.h"
#include "dsp/CFilterSettings.h"
#include "componentwindows/TComponentForm.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {
namespace {

using test::Describe;

// Builds drawn charts for the rules: icons with their settings copy and connector, trailing
// connectors, links, rates and the sub-groups' icon lists, as the reflection leaves them.
class DrawnChartBuilder {
 public:
  explicit DrawnChartBuilder(CImageChart& chart) : m_Chart(chart) {}

  // A series of the given types at group g, sub-group sg (created when missing); flow: the
  // channels on the wire into the first icon (a source ignores it).
  CImageSeries& Series(int g, int sg, std::vector<CompType> types, int flow = 1) {
    while (m_Chart.m_pGroups->Count() <= g) m_Chart.m_pGroups->Add(new CImageGroup);
    CImageGroup* group = m_Chart.m_pGroups->Get(g);
    while (group->m_pSubGroups->Count() <= sg) group->m_pSubGroups->Add(new CImageSubGroup);
    CImageSubGroup* sub = group->m_pSubGroups->Get(sg);
    auto* series = new CImageSeries;
    const int s = sub->m_pSeries->Add(series);
    for (std::size_t i = 0; i < types.size(); ++i) {
      const CompType t = types[i];
      auto* icon = new TImage(&m_Panel);
      icon->Tag = new CImageInfo(t);
      icon->Tag->m_pSettings = CreateSettings(t);
      const int in = NumInputs(t) != 0 ? flow : 0;
      icon->Tag->m_pConnector = Connector(CLocation(g, sg, s, static_cast<std::uint16_t>(i)), in);
      series->m_pItems->Add(icon);
      if (t == kFilter) sub->m_FilterIcons.Add(icon);
      if (t == kCardIn || t == kCardOut || t == kSigGen || t == kVst) sub->m_RateBoundIcons.Add(icon);
      const int perConnector = NumInputs(t) != 0 ? flow / NumInputs(t) : 1;
      flow = NumOutputs(t) * perConnector;
    }
    series->m_OutChannels = flow;
    series->m_pTrailingConnector = Connector(CLocation(g, sg, s, static_cast<std::uint16_t>(types.size())), flow);
    return *series;
  }
  static void Link(CImageSeries& a, int k, CImageSeries& b, int j) {
    a.m_pTarget[k] = &b;
    a.m_TargetSlot[k] = j;
    b.m_pSource[j] = &a;
    b.m_SourceSlot[j] = k;
  }
  static void Unlink(CImageSeries& a, int k) {
    CImageSeries* b = a.m_pTarget[k];
    b->m_pSource[a.m_TargetSlot[k]] = nullptr;
    a.m_pTarget[k] = nullptr;
  }
  CImageSubGroup& Sub(int g, int sg) { return *m_Chart.m_pGroups->Get(g)->m_pSubGroups->Get(sg); }
  static TImage* Icon(CImageSeries& s, int i) { return s.m_pItems->Get(i); }
  static TBetterBevel* In(CImageSeries& s, int i) { return s.m_pItems->Get(i)->Tag->m_pConnector; }

 private:
  TBetterBevel* Connector(const CLocation& loc, int channels) {
    auto* bevel = new TBetterBevel(&m_Panel);
    bevel->Tag = reinterpret_cast<std::intptr_t>(new CLocation(loc));
    if (channels == 0) bevel->setEnabled(false);
    else TMainForm::SetConnectorHeight(channels, bevel);
    return bevel;
  }
  CImageChart& m_Chart;
  QWidget m_Panel;
};

class ChartEditorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::GuiTestApp(); }
  void SetUp() override {
    SetMessageBoxHook([this](const std::string& text, const std::string& caption, std::uint32_t) {
      m_Messages.push_back(caption + ": " + text);
      return m_Answer;
    });
    // The default card device runs at 22050, 44100 and 48000 Hz only.
    m_Rates.m_DeviceRateTest = [this](bool, Driver, int, std::uint32_t rate) {
      for (std::uint32_t r : m_CardRates)
        if (r == rate) return true;
      return false;
    };
    m_Editor.m_Recorder = [this](std::unique_ptr<CChange> c) {
      m_Recorded.push_back(Describe(*c));
      return true;
    };
    m_Editor.m_AnalysedConnector = [this] { return m_pAnalysed; };
  }
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    m_Chart.Clear();
  }
  void SetRate(int g, int sg, int rate) {
    m_Build.Sub(g, sg).m_Rate = rate;
    m_Rates.ComputeSupportedRates(m_Build.Sub(g, sg));
  }
  std::vector<std::string> Take() { return std::exchange(m_Recorded, {}); }
  // An amplify alone in its series between a fork's first output and an add, the fork's second
  // output also linked to the add.
  std::tuple<CImageSeries&, CImageSeries&, TImage*> LoneIconLinkedOnBothSides() {
    CImageSeries& a = m_Build.Series(0, 0, {kAmplify, kFork});
    CImageSeries& lone = m_Build.Series(0, 0, {kAmplify});
    CImageSeries& b = m_Build.Series(0, 0, {kAdd});
    DrawnChartBuilder::Link(a, 0, lone, 0);
    DrawnChartBuilder::Link(lone, 0, b, 0);
    DrawnChartBuilder::Link(a, 1, b, 1);
    return {a, lone, DrawnChartBuilder::Icon(lone, 0)};
  }

  CImageChart m_Chart;
  DrawnChartBuilder m_Build{m_Chart};
  CRateRules m_Rates{m_Chart};
  CChartEditor m_Editor{m_Chart, m_Rates};
  std::vector<std::string> m_Recorded;
  std::vector<std::string> m_Messages;
  std::vector<std::uint32_t> m_CardRates{22050, 44100, 48000};
  int m_Answer = IDOK;
  TBetterBevel* m_pAnalysed = nullptr;
};

using Lines = std::vector<std::string>;

// --- sample-rate rules ---

TEST_F(ChartEditorTest, SupportedRatesComeFromTheEndsOfEverySeries) {
  // Filters and amplifiers alone: every candidate.
  m_Build.Series(0, 0, {kAmplify, kFilter, kAmplify});
  m_Rates.ComputeSupportedRates(m_Build.Sub(0, 0));
  EXPECT_EQ(m_Build.Sub(0, 0).m_SupportedRates, CRates().Rates());
  // A card output at the end of a second series limits them to what its device runs; a card in
  // the middle of a series constrains nothing.
  m_Build.Series(0, 0, {kAmplify, kCardOut}, 2);
  m_Build.Series(0, 0, {kAmplify, kCardIn, kAmplify});
  m_CardRates = {44100, 48000};
  m_Rates.ComputeSupportedRates(m_Build.Sub(0, 0));
  EXPECT_EQ(m_Build.Sub(0, 0).m_SupportedRates[0], 44100u);
  EXPECT_EQ(m_Build.Sub(0, 0).m_SupportedRates[1], 48000u);
  EXPECT_EQ(m_Build.Sub(0, 0).m_SupportedRates[2], 0u);

  // A read file supports every rate without a file, only its sub-group's rate with one; a
  // one-icon series counts its icon once.
  CImageSeries& file = m_Build.Series(1, 0, {kReadFile});
  m_Build.Sub(1, 0).m_Rate = 32000;
  EXPECT_TRUE(m_Rates.ComponentSupportsRate(DrawnChartBuilder::Icon(file, 0), m_Build.Sub(1, 0), 11025));
  std::strcpy(static_cast<CReadFileSettings*>(DrawnChartBuilder::Icon(file, 0)->Tag->m_pSettings.get())->m_FileName, "a.wav");
  m_Rates.ComputeSupportedRates(m_Build.Sub(1, 0));
  EXPECT_EQ(m_Build.Sub(1, 0).m_SupportedRates[0], 32000u);
  EXPECT_EQ(m_Build.Sub(1, 0).m_SupportedRates[1], 0u);
}

TEST_F(ChartEditorTest, TryingARateAsksOnceAndResetsEveryFilterInTheSameEdit) {
  CImageSeries& s = m_Build.Series(0, 0, {kSigGen, kFilter, kFilter, kCardOut});
  m_CardRates = {44100};
  m_Rates.ComputeSupportedRates(m_Build.Sub(0, 0));
  CEditChanges resets;
  // Unsupported: 7 before any question.
  EXPECT_EQ(m_Rates.TrySubGroupRate(&m_Build.Sub(0, 0), 22050, resets), CRateRules::kUnsupported);
  EXPECT_TRUE(m_Messages.empty());
  // Flat filters: no question; each filter's nine bands are reset all the same, as one change.
  EXPECT_EQ(m_Rates.TrySubGroupRate(&m_Build.Sub(0, 0), 44100, resets), CRateRules::kGoOn);
  EXPECT_TRUE(m_Messages.empty());
  EXPECT_EQ(resets.size(), 2u);
  resets.clear();
  // Both filters moved: one question; Cancel records nothing, OK resets every moved band.
  for (int i : {1, 2}) static_cast<CFilterSettings*>(DrawnChartBuilder::Icon(s, i)->Tag->m_pSettings.get())->m_BandLevels[i + 2] = 40;
  m_Answer = IDCANCEL;
  EXPECT_EQ(m_Rates.TrySubGroupRate(&m_Build.Sub(0, 0), 44100, resets), CRateRules::kCancelled);
  EXPECT_TRUE(resets.empty());
  m_Answer = IDOK;
  EXPECT_EQ(m_Rates.TrySubGroupRate(&m_Build.Sub(0, 0), 44100, resets), CRateRules::kGoOn);
  const std::string question = "  Change sample rate: Filter levels will be reset\nif sample rate is changed.       ";
  EXPECT_EQ(m_Messages, (Lines{question, question}));
  Lines described;
  for (auto& c : resets) described.push_back(Describe(*c));
  const std::string flat = "]=100,100,100,100,100,100,100,100,100";
  EXPECT_EQ(described, (Lines{"Setting 0/0/0/1/0 Band Levels[0..8" + flat, "Setting 0/0/0/2/0 Band Levels[0..8" + flat}));
  // Undoing a reset puts back the levels each filter had.
  auto* first = dynamic_cast<CModifyComp*>(resets[0].get());
  ASSERT_NE(first, nullptr);
  CFilterSettings undone;
  ASSERT_TRUE(first->m_pChange->CopyRangeTo(undone.FindInfo("Band Levels"), true));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(undone.m_BandLevels[k], k == 3 ? 40 : 100) << k;
}

TEST_F(ChartEditorTest, AChosenFileRateMustSuitEveryOtherEnd) {
  CImageSeries& s = m_Build.Series(0, 0, {kReadFile, kFilter, kCardOut}, 2);
  m_CardRates = {44100};
  static_cast<CFilterSettings*>(DrawnChartBuilder::Icon(s, 1)->Tag->m_pSettings.get())->m_BandLevels[0] = 10;
  CEditChanges resets;
  // Refused with the message, and the filter question is not asked.
  EXPECT_FALSE(m_Rates.CheckChosenFileRate(DrawnChartBuilder::Icon(s, 0), true, 22050, resets));
  EXPECT_EQ(m_Messages, (Lines{std::string("Incompatible sample rate: ") + CRateRules::kIncompatibleText}));
  EXPECT_TRUE(resets.empty());
  // A rate the card runs: accepted after the filter question.
  EXPECT_TRUE(m_Rates.CheckChosenFileRate(DrawnChartBuilder::Icon(s, 0), true, 44100, resets));
  EXPECT_EQ(m_Messages.size(), 2u);
  EXPECT_EQ(resets.size(), 1u);
}

// An editor window's rate check: answered by the timer's side with the filter resets recorded
// first; a request nobody answers is withdrawn after its bound, the window painting meanwhile.
TEST_F(ChartEditorTest, ARateCheckIsAnsweredOrWithdrawnWithinItsBound) {
  CImageSeries& s = m_Build.Series(0, 0, {kReadFile, kFilter, kCardOut}, 2);
  m_CardRates = {44100};
  static_cast<CFilterSettings*>(DrawnChartBuilder::Icon(s, 1)->Tag->m_pSettings.get())->m_BandLevels[4] = 50;
  // The read-file icon's window, hosted by a main window that hands its checks to the editor.
  struct Host : CEditorHost {
    explicit Host(CChartEditor& editor) : m_Editor(editor) {}
    void EditorFormClosed(QWidget*) override {}
    CUserFolders& Folders() override { return m_Folders; }
    void ShowHelp(int) override {}
    QPoint PlaceWindow(const QWidget&, std::optional<QRect>, QPoint wanted, const std::vector<QRect>&) override { return wanted; }
    void AskRateCheck(QWidget* form, CRateCheckRequest* request) override { m_Editor.AskRateCheck(form, request); }
    bool TakeJackRequest(bool) override { return false; }
    CChartEditor& m_Editor;
    CUserFolders m_Folders;
  } host(m_Editor);
  CLocation at(0, 0, 0, 0);
  ASSERT_EQ(m_Chart.GetImage(&at), DrawnChartBuilder::Icon(s, 0));
  TComponentForm window;
  window.m_pHost = &host;
  window.m_pLocation = &at;
  window.m_RateCheck.m_bFileWindow = true;
  QTimer::singleShot(20, [this] { m_Editor.ServeRateCheck(); });
  window.m_RateCheck.m_Rate = 44100;
  EXPECT_TRUE(window.AwaitRateCheck());
  EXPECT_FALSE(m_Editor.RateCheckPending());
  EXPECT_EQ(Take(), (Lines{"Setting 0/0/0/1/0 Band Levels[0..8]=100,100,100,100,100,100,100,100,100 +"}));
  QTimer::singleShot(20, [this] { m_Editor.ServeRateCheck(); });
  window.m_RateCheck.m_Rate = 22050;
  EXPECT_FALSE(window.AwaitRateCheck());
  EXPECT_EQ(m_Messages.back(), std::string("Incompatible sample rate: ") + CRateRules::kIncompatibleText);

  QElapsedTimer clock;
  clock.start();
  int ticks = 0;
  QTimer painter;
  QObject::connect(&painter, &QTimer::timeout, [&ticks] { ++ticks; });
  painter.start(5);
  window.m_RateCheck.m_Rate = 44100;
  EXPECT_FALSE(window.AwaitRateCheck(200));
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_GT(ticks, 5);  // events went on while it waited
  EXPECT_FALSE(m_Editor.RateCheckPending()) << "withdrawn";
  m_Editor.ServeRateCheck();
  EXPECT_EQ(Take(), Lines{}) << "a withdrawn check records nothing";
}

// --- dropping ---

struct DropCase {
  const char* name;
  // 0 empty chart; 1 one series siggen-amplify-cardout at 44100; 2 a mono amplify without rate,
  // and a lone card output in group 1; 3 siggen-cardout at 48000; 4 a stereo amplify at 44100.
  int chart;
  // -1 empty panel; else the connector: icon index in series (group g) or its count (trailing).
  int group, index;
  CompType type;
  bool allowed;
  Lines recorded;
};

class Drops : public ChartEditorTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(Drops, RecordExactlyTheirModifications) {
  const DropCase& c = GetParam();
  if (c.chart == 1) {
    m_Build.Series(0, 0, {kSigGen, kAmplify, kCardOut}, 2);
    SetRate(0, 0, 44100);
  } else if (c.chart == 2) {
    m_Build.Series(0, 0, {kAmplify}, 1);
    m_Build.Series(1, 0, {kCardOut}, 2);
  } else if (c.chart == 3) {
    // A sub-group at 48000 whose card output runs only 48000: a card input must join at it
    // although its own device runs only 22050 and 44100: refused.
    m_Build.Series(0, 0, {kSigGen, kCardOut}, 2);
    SetRate(0, 0, 48000);
  } else if (c.chart == 4) {
    m_Build.Series(0, 0, {kAmplify}, 2);
    SetRate(0, 0, 44100);
  }
  TBetterBevel* connector = nullptr;
  if (c.group >= 0) {
    CImageSeries* s = m_Chart.m_pGroups->Get(c.group)->m_pSubGroups->Get(0)->m_pSeries->Get(0);
    connector = c.index < s->m_pItems->Count() ? DrawnChartBuilder::In(*s, c.index) : s->m_pTrailingConnector;
  }
  if (c.chart == 3 && c.type == kCardIn) m_CardRates = {22050, 44100};
  const bool allowed = connector == nullptr || m_Editor.CanDropOnConnector(connector, c.type);
  EXPECT_EQ(allowed, c.allowed);
  if (allowed) {
    CLocation loc;
    int channels = 0;
    m_Editor.DropPlace(connector, c.type, loc, channels);
    m_Editor.InsertComponent(c.type, loc, channels);
  }
  EXPECT_EQ(Take(), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    ChartEditor, Drops,
    ::testing::Values(
        DropCase{"FirstGeneratorOnEmptyPanel", 0, -1, 0, kSigGen, true,
                 {"Ins 16 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/1/0 +", "Rate 0/0/0/0/0 0->22050"}},
        DropCase{"FirstWriteFileAnalysesItsInput", 0, -1, 0, kWriteFile, true,
                 {"Ins 18 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/0/0"}},
        DropCase{"CardInputOnPanelStartsAGroupAt22050", 1, -1, 0, kCardIn, true,
                 {"Ins 14 1/0/0/0/0 ch1 +", "Rate 1/0/0/0/0 0->22050"}},
        DropCase{"GeneratorKeepsTheSubGroupRate", 4, 0, 0, kSigGen, true, {"Ins 16 0/0/0/0/0 ch1"}},
        DropCase{"StereoSourceOnAMonoInputEnd", 2, 0, 0, kSigGen, false, {}},
        DropCase{"AmplifyOnATwoChannelConnector", 1, 0, 2, kAmplify, true, {"Ins 19 0/0/0/2/0 ch2"}},
        DropCase{"BalanceOnAOneChannelConnector", 2, 0, 0, kBalance, false, {}},
        DropCase{"SwapOnAOneChannelConnector", 2, 0, 0, kSwap, false, {}},
        DropCase{"SwapOnAOneChannelTrailingConnector", 2, 0, 1, kSwap, false, {}},
        DropCase{"PlugInOnAOneChannelConnector", 2, 0, 0, kVst, false, {}},
        DropCase{"PlugInOnAOneChannelTrailingConnector", 2, 0, 1, kVst, false, {}},
        DropCase{"PlugInOnATwoChannelConnector", 1, 0, 1, kVst, true, {"Ins 42 0/0/0/1/0 ch1"}},
        DropCase{"CardOutputOnTheTrailingConnectorOfASeriesWithoutTarget", 4, 0, 1, kCardOut, true, {"Ins 17 0/0/0/1/0 ch1"}},
        DropCase{"SwapOnATwoChannelConnector", 1, 0, 1, kSwap, true, {"Ins 41 0/0/0/1/0 ch1"}},
        DropCase{"GeneratorInFrontOfAGenerator", 1, 0, 0, kSigGen, false, {}},
        DropCase{"ForkOnATrailingConnector", 2, 0, 1, kFork, true, {"Ins 31 0/0/0/1/0 ch1"}},
        DropCase{"ForkBetweenTwoComponents", 1, 0, 2, kFork, false, {}},
        DropCase{"WriteFileOnATrailingConnector", 4, 0, 1, kWriteFile, true, {"Ins 18 0/0/0/1/0 ch1"}},
        DropCase{"WriteFileOnAMonoTrailingConnector", 2, 0, 1, kWriteFile, false, {}},
        DropCase{"CardInputInFrontOfALoneCardOutput", 2, 1, 0, kCardIn, true,
                 {"Ins 14 1/0/0/0/0 ch1 +", "Rate 1/0/0/0/0 0->22050"}},
        DropCase{"CardOutputAfterACardOutput", 1, 0, 3, kCardOut, false, {}},
        DropCase{"NoRateBothRun", 3, 0, 1, kCardIn, false, {}}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST_F(ChartEditorTest, ADropChoosesOneRateBothTheSubGroupAndTheComponentRun) {
  // The sub-group's card output runs 48000 only and the group has no rate yet: the new card
  // input gets 48000, the one rate both run, not 22050.
  m_CardRates = {48000};
  m_Build.Series(0, 0, {kAmplify, kCardOut}, 2);
  m_Rates.ComputeSupportedRates(m_Build.Sub(0, 0));
  m_Editor.InsertComponent(kCardIn, CLocation(0, 0, 0, 0), 1);
  EXPECT_EQ(Take(), (Lines{"Ins 14 0/0/0/0/0 ch1 +", "Rate 0/0/0/0/0 0->48000"}));
  // A device that runs none of the sub-group's rates: refused with the message, nothing recorded.
  SetRate(0, 0, 48000);
  m_Rates.m_DeviceRateTest = [](bool input, Driver, int, std::uint32_t rate) { return input ? rate == 22050 : rate == 48000; };
  m_Rates.ComputeSupportedRates(m_Build.Sub(0, 0));
  m_Editor.InsertComponent(kCardIn, CLocation(0, 0, 0, 0), 1);
  EXPECT_TRUE(Take().empty());
  const std::string refused = std::string("Incompatible sample rate: ") + CRateRules::kNoCommonRateText;
  EXPECT_EQ(m_Messages, Lines{refused});
  EXPECT_EQ(refused.find("file"), std::string::npos) << "no file was selected";
  // A sub-group without a rate whose card output runs none refuses a generator the same way.
  m_Rates.m_DeviceRateTest = [](bool, Driver, int, std::uint32_t) { return false; };
  SetRate(0, 0, 0);
  m_Editor.InsertComponent(kSigGen, CLocation(0, 0, 0, 0), 1);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(m_Messages, (Lines{refused, refused}));
}

// A card dropped on an empty panel starts on its default device, at a rate of it, when that device
// exists; else on the first driver that offers a device (another ALSA device, a JACK server,
// running or as its host probed it), at a rate of that device; with no device at all on the
// default device at 22050 Hz, where its device's failure puts it on the failed list.
TEST_F(ChartEditorTest, ANewCardStartsOnADeviceSomeDriverOffers) {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> defaultDevice;  // MME device 0
    std::vector<std::uint32_t> otherDevice;    // MME device 3
    std::vector<std::uint32_t> probedHost;     // the JACK driver 0 as its host probed it
    std::vector<std::uint32_t> server;         // the running JACK server
    std::uint32_t rate;
    Driver driver;
    int device;
  };
  const Row rows[] = {
      {"default device first", {44100, 48000}, {22050}, {}, {22050}, 44100, Driver::MME, 0},
      {"another ALSA device", {}, {32000}, {}, {}, 32000, Driver::MME, 3},
      {"a running JACK server", {}, {}, {}, {48000}, 48000, Driver::ASIO, 0},
      {"a probed JACK driver", {}, {}, {96000}, {}, 96000, Driver::ASIO, 0},
      {"no device at all", {}, {}, {}, {}, 22050, Driver::MME, 0},
  };
  const CCardSettings* card = nullptr;
  std::vector<std::unique_ptr<CChange>> kept;
  m_Editor.m_Recorder = [&](std::unique_ptr<CChange> c) {
    m_Recorded.push_back(Describe(*c));
    if (auto* ins = dynamic_cast<const CInsOrDel*>(c.get())) card = dynamic_cast<const CCardSettings*>(ins->m_pSettings.get());
    kept.push_back(std::move(c));
    return true;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_Rates.m_DeviceRateTest = [&row](bool, Driver driver, int device, std::uint32_t rate) {
      const std::vector<std::uint32_t>* runs = driver == Driver::ASIO ? (device == 0 ? &row.probedHost : nullptr)
                                               : device == 0          ? &row.defaultDevice
                                               : device == 3          ? &row.otherDevice
                                                                      : nullptr;
      return runs != nullptr && std::find(runs->begin(), runs->end(), rate) != runs->end();
    };
    m_Rates.m_ServerRates = [&row] { return row.server; };
    card = nullptr;
    m_Editor.InsertComponent(kCardIn, CLocation(0, 0, 0, 0), 1);
    EXPECT_EQ(Take(), (Lines{"Ins 14 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/1/0 +",
                             "Rate 0/0/0/0/0 0->" + std::to_string(row.rate)}));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->m_DriverType, row.driver);
    EXPECT_EQ(card->m_DriverIndex, row.device);
    EXPECT_TRUE(m_Messages.empty());
  }
}

TEST_F(ChartEditorTest, ACardTheRateDoesNotSuitResetsItAndTheFiltersInOneEdit) {
  CImageSeries& s = m_Build.Series(0, 0, {kSigGen, kFilter, kAmplify});
  SetRate(0, 0, 32000);
  static_cast<CFilterSettings*>(DrawnChartBuilder::Icon(s, 1)->Tag->m_pSettings.get())->m_BandLevels[8] = 0;
  CLocation loc;
  int channels;
  m_Editor.DropPlace(s.m_pTrailingConnector, kCardOut, loc, channels);
  m_Editor.InsertComponent(kCardOut, loc, channels);
  EXPECT_EQ(Take(), (Lines{"Setting 0/0/0/1/0 Band Levels[0..8]=100,100,100,100,100,100,100,100,100 +", "Rate 0/0/0/3/0 32000->0 +",
                           "Ins 17 0/0/0/3/0 ch1 +", "Rate 0/0/0/3/0 0->22050"}));
  // Cancelling the filter question records nothing.
  m_Answer = IDCANCEL;
  m_Editor.InsertComponent(kCardOut, loc, channels);
  EXPECT_TRUE(Take().empty());
}

// --- connecting ---

TEST_F(ChartEditorTest, LinksJoinAnOutputEndToAFreeInputEndAtOneRateWithoutCycles) {
  CImageSeries& a = m_Build.Series(0, 0, {kAmplify, kAmplify});
  CImageSeries& b = m_Build.Series(1, 0, {kAmplify, kAmplify});
  CImageSeries& gen = m_Build.Series(2, 0, {kSigGen});
  SetRate(0, 0, 44100);
  TBetterBevel* aOut = a.m_pTrailingConnector;
  TBetterBevel* bIn = DrawnChartBuilder::In(b, 0);
  // Output end to input end, and the reverse drag, record the same link, with the rate given
  // first to the group without one.
  const Lines link{"Rate 1/0/0/0/0 0->44100 +", "Connect 0/0/0/2/0->1/0/0/0/0"};
  ASSERT_TRUE(m_Editor.CanConnect(aOut, bIn, 0));
  m_Editor.Connect(aOut, 0, bIn, 0);
  EXPECT_EQ(Take(), link);
  ASSERT_TRUE(m_Editor.CanConnect(bIn, aOut, 0));
  m_Editor.Connect(bIn, 0, aOut, 0);
  EXPECT_EQ(Take(), link);
  // Two output ends, two input ends, a disabled input, another rate: refused.
  EXPECT_FALSE(m_Editor.CanConnect(aOut, b.m_pTrailingConnector, 0));
  EXPECT_FALSE(m_Editor.CanConnect(bIn, DrawnChartBuilder::In(a, 1), 0));
  EXPECT_FALSE(m_Editor.CanConnect(aOut, DrawnChartBuilder::In(gen, 0), 0));
  // ...whichever way the drag goes: a generator's input end (disabled) starts no link either.
  for (int channel = 0; channel < 2; ++channel) EXPECT_FALSE(m_Editor.CanConnect(DrawnChartBuilder::In(gen, 0), aOut, channel));
  SetRate(1, 0, 48000);
  EXPECT_FALSE(m_Editor.CanConnect(aOut, bIn, 0));
  // The analysed output end moves to the input end when the link merges the series.
  SetRate(1, 0, 0);
  m_pAnalysed = aOut;
  m_Editor.Connect(aOut, 0, bIn, 0);
  EXPECT_EQ(Take(), (Lines{"Analyse 0/0/0/2/0->1/0/0/0/0 +", "Rate 1/0/0/0/0 0->44100 +",
                           "Connect 0/0/0/2/0->1/0/0/0/0"}));
}

TEST_F(ChartEditorTest, ALinkBackUpstreamIsACycle) {
  // fork -> (slot 0) amplify, (slot 1) amplify -> add; linking add's output back into the
  // fork's input closes a loop.
  CImageSeries& f = m_Build.Series(0, 0, {kAmplify, kFork});
  CImageSeries& up = m_Build.Series(0, 0, {kAmplify});
  CImageSeries& down = m_Build.Series(0, 0, {kAmplify});
  CImageSeries& mix = m_Build.Series(0, 0, {kAdd, kAmplify}, 2);  // two mono inputs: one channel out
  DrawnChartBuilder::Link(f, 0, up, 0);
  DrawnChartBuilder::Link(f, 1, down, 0);
  DrawnChartBuilder::Link(up, 0, mix, 0);
  DrawnChartBuilder::Link(down, 0, mix, 1);
  EXPECT_FALSE(m_Editor.CanConnect(mix.m_pTrailingConnector, DrawnChartBuilder::In(f, 0), 0));
  EXPECT_FALSE(m_Editor.CanConnect(down.m_pTrailingConnector, DrawnChartBuilder::In(f, 0), 0));
  CImageSeries& other = m_Build.Series(1, 0, {kAmplify});
  EXPECT_TRUE(m_Editor.CanConnect(mix.m_pTrailingConnector, DrawnChartBuilder::In(other, 0), 0));
}

// --- disconnecting ---

TEST_F(ChartEditorTest, CuttingTheOnlyLinkSplitsOffANewGroupAndTheRateFollowsTheRateBoundIcons) {
  // A stereo generator's slot 0 feeds a mono amplify, slot 1 another: cutting slot 0 moves the
  // first amplify into a new group, which has no rate-bound icon and loses the rate.
  CImageSeries& f = m_Build.Series(0, 0, {kSigGen, kAmplify});
  CImageSeries& x = m_Build.Series(0, 0, {kAmplify});
  CImageSeries& y = m_Build.Series(0, 0, {kAmplify, kWriteFile});
  DrawnChartBuilder::Link(f, 0, x, 0);
  DrawnChartBuilder::Link(f, 1, y, 0);
  SetRate(0, 0, 44100);
  m_Editor.Disconnect(CLocation(0, 0, 0, 2, 0), false);
  EXPECT_EQ(Take(), (Lines{"Disconnect 0/0/0/2/0->1/0/0/0/0 order 1 moved 0 +", "Rate 1/0/0/0/0 44100->0"}));
  // The same cut from the input end.
  m_Editor.Disconnect(CLocation(0, 0, 1, 0, 0), false);
  EXPECT_EQ(Take(), (Lines{"Disconnect 0/0/0/2/0->1/0/0/0/0 order 1 moved 0 +", "Rate 1/0/0/0/0 44100->0"}));

  // A merged mono link inside a series: the icons from the cut on become a new group, which
  // holds no rate-bound icon and loses the rate.
  m_Build.Series(1, 0, {kAmplify, kAmplify, kAmplify});
  SetRate(1, 0, 22050);
  m_Editor.Disconnect(CLocation(1, 0, 0, 1, 0), false);
  EXPECT_EQ(Take(), (Lines{"Disconnect 1/0/0/1/0->2/0/0/0/0 order moved 0 +", "Rate 2/0/0/0/0 22050->0"}));
  // A stereo link inside a series cut on one slot: the parts stay linked on the other.
  m_Build.Series(2, 0, {kSigGen, kAmplify, kAmplify});
  m_Editor.Disconnect(CLocation(2, 0, 0, 1, 0), false);
  EXPECT_EQ(Take(), (Lines{"Disconnect 2/0/0/1/0->2/0/1/0/0"}));
}

TEST_F(ChartEditorTest, ALinkWithinASubGroupThatStaysJoinedKeepsBothParts) {
  // fork slot 0 -> x -> add input 0; fork slot 1 -> add input 1: cutting fork slot 0 leaves x
  // joined through the add.
  CImageSeries& f = m_Build.Series(0, 0, {kSigGen, kFork});
  CImageSeries& x = m_Build.Series(0, 0, {kAmplify});
  CImageSeries& add = m_Build.Series(0, 0, {kAdd, kAmplify});
  DrawnChartBuilder::Link(f, 0, x, 0);
  DrawnChartBuilder::Link(x, 0, add, 0);
  DrawnChartBuilder::Link(f, 1, add, 1);
  m_Editor.Disconnect(CLocation(0, 0, 0, 2, 0), false);
  EXPECT_EQ(Take(), (Lines{"Disconnect 0/0/0/2/0->0/0/1/0/0"}));

  // The same joined branch cut inside its series: the parts stay in the sub-group, its rate too.
  CImageSeries& g = m_Build.Series(1, 0, {kSigGen, kFork});
  CImageSeries& y = m_Build.Series(1, 0, {kAmplify, kDelay});
  CImageSeries& join = m_Build.Series(1, 0, {kAdd, kAmplify});
  DrawnChartBuilder::Link(g, 0, y, 0);
  DrawnChartBuilder::Link(y, 0, join, 0);
  DrawnChartBuilder::Link(g, 1, join, 1);
  SetRate(1, 0, 44100);
  m_Editor.Disconnect(CLocation(1, 0, 1, 1, 0), false);
  EXPECT_EQ(Take(), (Lines{"Disconnect 1/0/1/1/0->1/0/2/0/0"}));

  // A cut before a fork whose two outputs both feed one add: what follows the cut is joined only
  // to itself, so it becomes a new group.
  CImageSeries& z = m_Build.Series(2, 0, {kAmplify, kFork});
  CImageSeries& both = m_Build.Series(2, 0, {kAdd});
  DrawnChartBuilder::Link(z, 0, both, 1);
  DrawnChartBuilder::Link(z, 1, both, 0);
  m_Editor.Disconnect(CLocation(2, 0, 0, 1, 0), false);
  EXPECT_EQ(Take(), (Lines{"Disconnect 2/0/0/1/0->3/0/0/0/0 order 1 moved 0"}));
}

// --- deleting ---

TEST_F(ChartEditorTest, ForksAndMixersMayBeDeletedOnlyWhereNoLinkIsLeftHanging) {
  CImageSeries& s = m_Build.Series(0, 0, {kAmplify, kFork, kAmplify});
  EXPECT_TRUE(m_Editor.CanDelete(DrawnChartBuilder::Icon(s, 0)));
  EXPECT_FALSE(m_Editor.CanDelete(DrawnChartBuilder::Icon(s, 1)));
  CImageSeries& last = m_Build.Series(1, 0, {kAmplify, kFork});
  EXPECT_TRUE(m_Editor.CanDelete(DrawnChartBuilder::Icon(last, 1)));
  CImageSeries& t = m_Build.Series(1, 0, {kAmplify});
  DrawnChartBuilder::Link(last, 1, t, 0);
  EXPECT_FALSE(m_Editor.CanDelete(DrawnChartBuilder::Icon(last, 1)));
  CImageSeries& mix = m_Build.Series(2, 0, {kAdd, kAmplify});
  EXPECT_TRUE(m_Editor.CanDelete(DrawnChartBuilder::Icon(mix, 0)));
  CImageSeries& src = m_Build.Series(2, 0, {kAmplify});
  DrawnChartBuilder::Link(src, 0, mix, 1);
  EXPECT_FALSE(m_Editor.CanDelete(DrawnChartBuilder::Icon(mix, 0)));
}

TEST_F(ChartEditorTest, DeletionsRecordTheirModifications) {
  CImageSeries& s = m_Build.Series(0, 0, {kSigGen, kFilter, kAmplify, kWriteFile});
  SetRate(0, 0, 44100);
  // Middle: just the deletion, with its channels; the analysed connector moves to the next.
  m_pAnalysed = DrawnChartBuilder::In(s, 2);
  m_Editor.Delete(DrawnChartBuilder::Icon(s, 2));
  EXPECT_EQ(Take(), (Lines{"Analyse 0/0/0/2/0->0/0/0/3/0 +", "Del 19 0/0/0/2/0 ch2"}));
  m_pAnalysed = nullptr;
  // Last: the write file.
  m_Editor.Delete(DrawnChartBuilder::Icon(s, 3));
  EXPECT_EQ(Take(), (Lines{"Del 18 0/0/0/3/0 ch1"}));
  // First, the only rate-bound icon: the filter reset and the rate reset join the deletion, and
  // a slider's MIDI assignment is removed with it.
  static_cast<CFilterSettings*>(DrawnChartBuilder::Icon(s, 1)->Tag->m_pSettings.get())->m_BandLevels[2] = 70;
  m_Editor.m_MidiAssignments = [](const TImage*) {
    return std::vector<CChartEditor::CMidiAssignment>{{CMidiControlInfo{0xB0, 7, 0, 100, 0}, 1, 0}};
  };
  m_Editor.Delete(DrawnChartBuilder::Icon(s, 0));
  EXPECT_EQ(Take(), (Lines{"Setting 0/0/0/1/0 Band Levels[0..8]=100,100,100,100,100,100,100,100,100 +", "Rate 0/0/0/0/0 44100->0 +",
                           "Midi 0/0/0/0/0 cc7->0 flags 56 +", "Del 16 0/0/0/0/0 ch1"}));
  m_Editor.m_MidiAssignments = nullptr;
  // The last icon of a sub-group that has a rate without a rate-bound icon (a link gave it one):
  // the rate goes first, so that Undo gives the sub-group its rate back.
  CImageSeries& lone = m_Build.Series(1, 0, {kAmplify});
  SetRate(1, 0, 48000);
  m_Editor.Delete(DrawnChartBuilder::Icon(lone, 0));
  EXPECT_EQ(Take(), (Lines{"Rate 1/0/0/0/0 48000->0 +", "Del 19 1/0/0/0/0 ch1 new"}));
  EXPECT_TRUE(m_Messages.empty());
}

TEST_F(ChartEditorTest, ALoneIconLinkedOnBothSidesLosesOneLinkPerReflectionThenGoes) {
  auto [a, lone, icon] = LoneIconLinkedOnBothSides();
  m_Editor.Delete(icon);
  EXPECT_EQ(Take(), (Lines{"Disconnect 0/0/0/2/0->0/0/1/0/0 +"}));
  EXPECT_EQ(m_Editor.PendingIcon(), icon);
  EXPECT_FALSE(m_Editor.CanDelete(DrawnChartBuilder::Icon(a, 0)));  // one deletion at a time
  // What the reflection of that disconnection leaves; then the next end: the lone icon stays,
  // the fork and the add, no longer reached through it, move to a new group.
  DrawnChartBuilder::Unlink(a, 0);
  m_Editor.ContinueDeletion();
  EXPECT_EQ(Take(), (Lines{"Disconnect 0/0/0/1/0->1/0/1/0/0 order 0 2 moved 1 +"}));
  DrawnChartBuilder::Unlink(lone, 0);
  m_Editor.ContinueDeletion();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(m_Editor.m_pPendingDeletion.data(), icon);
  EXPECT_EQ(m_Editor.PendingIcon(), nullptr);
  m_Editor.DeleteComponent(icon);
  EXPECT_EQ(Take(), (Lines{"Del 19 0/0/1/0/0 ch1 new"}));
  m_Editor.Reset();
  EXPECT_EQ(m_Editor.m_pPendingDeletion.data(), nullptr);
}

// A disconnection the history refuses (it timed out waiting for a paused engine) ends the
// deletion at once, at its first end or at a later one: no icon stays pending, and the next
// deletion is taken.
TEST_F(ChartEditorTest, ARefusedDisconnectionEndsTheDeletion) {
  auto [a, lone, icon] = LoneIconLinkedOnBothSides();
  bool refuse = true;
  m_Editor.m_Recorder = [&](std::unique_ptr<CChange> c) {
    if (refuse) return false;
    m_Recorded.push_back(Describe(*c));
    return true;
  };
  m_Editor.Delete(icon);
  EXPECT_EQ(m_Editor.PendingIcon(), nullptr);
  EXPECT_TRUE(m_Editor.CanDelete(icon));
  refuse = false;
  m_Editor.Delete(icon);
  EXPECT_EQ(Take(), (Lines{"Disconnect 0/0/0/2/0->0/0/1/0/0 +"}));
  ASSERT_EQ(m_Editor.PendingIcon(), icon);
  DrawnChartBuilder::Unlink(a, 0);
  refuse = true;
  m_Editor.ContinueDeletion();
  EXPECT_EQ(m_Editor.PendingIcon(), nullptr);
  EXPECT_EQ(m_Editor.m_pPendingDeletion.data(), nullptr);
  EXPECT_TRUE(m_Editor.CanDelete(icon));
}

}  // namespace
}  // namespace tarvex
