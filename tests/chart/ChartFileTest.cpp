#include "chart/CChartFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CRampedSettingsCopy.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/CreateSettings.h"
#include "support/ChartBuilder.h"

namespace tarvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Charts of these tests come from a program installed in /opt/tarvex; no name is looked up on
// disk.
CTextCoding Coding() {
  CTextCoding coding("/opt/tarvex");
  coding.m_bFindPaths = false;
  return coding;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::unique_ptr<CSettings> Make(std::uint8_t type) {
  SetCurrentCompType(type);
  return CreateSettings(type);
}

void SetText(CBaseSettingInfo* info, const std::string& text) {
  std::memset(info->ValueBytes(), 0, static_cast<std::size_t>(info->m_nElements));
  std::memcpy(info->ValueBytes(), text.data(), text.size());
}

CMemoTextInfo Memo(const std::string& text, std::int16_t top, std::int16_t left,
                   std::int16_t width) {
  CMemoTextInfo memo;
  memo.m_Top = top;
  memo.m_Left = left;
  memo.m_Width = width;
  std::memcpy(memo.m_Text, text.data(), text.size());
  return memo;
}

Bytes Write(const CMemoTextInfo& memo, std::int32_t position, const TTypedList<CChange>& changes,
            const CChartStructure& structure) {
  CChartFileWriter w(Coding());
  CChartFile::Write(w, memo, position, changes, structure);
  EXPECT_FALSE(w.Failed()) << w.ErrorText();
  EXPECT_EQ(w.Coding().Table().Count(), 0);  // emptied after the file
  return w.Bytes();
}

std::unique_ptr<CChartFile> Read(const Bytes& bytes) {
  CChartFileReader r(bytes, Coding());
  return CChartFile::Read(r);
}

// A non-owning list over the changes read, as the writer takes them.
struct ListOf {
  explicit ListOf(const std::vector<std::unique_ptr<CChange>>& changes) {
    for (const auto& c : changes) list.Add(c.get());
  }
  TTypedList<CChange> list{false};
};

// Writes again what was read: its comment, position, history and the structure its
// modifications rebuild (nothing when they rebuild none).
Bytes WriteAgain(const CChartFile& read) {
  CChartStructure structure;
  if (!structure.Rebuild(read.m_StructureChanges)) {
    ADD_FAILURE() << "the structure modifications rebuild no chart";
    return {};
  }
  return Write(read.m_ChartMemo, read.m_SavedIndex, ListOf(read.m_LoadedChanges).list, structure);
}

// Reads a file, writes what it read again, and expects the same bytes.
void ExpectRewrittenIdentically(const Bytes& bytes, const char* what) {
  EXPECT_EQ(WriteAgain(*Read(bytes)), bytes) << what;
}

const Bytes kHeader{0x31, 0x9A, 0x47, 0x9E, 0x02, 0x01, 0x00, 0x00};
const Bytes kDrums{0x02, 0x05, 0x64, 0x72, 0x75, 0x6D, 0x73, 0x08};  // C:\Wav Files\drums.wav

TEST(ChartFile, EmptyChartByteForByte) {
  const TTypedList<CChange> none(true);
  const CChartStructure empty;
  struct Row {
    const char* what;
    CMemoTextInfo memo;
    Bytes bytes;
  };
  const Row rows[] = {
      {"no comment", CMemoTextInfo{},
       Cat({kHeader, {0x00}, {0xFA, 0x89, 0x00}, {0x00}, {0x00}})},
      // Top -1 is written sign-extended and reads back as -1.
      {"chart comment", Memo("Hi", -1, 5, 200),
       Cat({kHeader, {0x02, 0xFF, 0xFF, 0xFF, 0x7F, 0x05, 0x81, 0x48, 'H', 'i'},
            {0xFA, 0x89, 0x00}, {0x00}, {0x00}})},
  };
  for (const Row& row : rows) {
    const Bytes bytes = Write(row.memo, -1, none, empty);
    EXPECT_EQ(bytes, row.bytes) << row.what;
    std::unique_ptr<CChartFile> read = Read(bytes);
    EXPECT_FALSE(read->m_bTutorialChart);
    EXPECT_EQ(read->m_MajorVersion, 2);
    EXPECT_EQ(read->m_MinorVersion, 1);
    EXPECT_TRUE(read->m_NoticeText.empty());
    EXPECT_EQ(read->m_SavedIndex, -1);
    EXPECT_TRUE(read->m_LoadedChanges.empty());
    EXPECT_STREQ(read->m_ChartMemo.m_Text, row.memo.m_Text) << row.what;
    EXPECT_EQ(read->m_ChartMemo.m_Top, row.memo.m_Top) << row.what;
    EXPECT_EQ(read->m_ChartMemo.m_Left, row.memo.m_Left) << row.what;
    EXPECT_EQ(read->m_ChartMemo.m_Width, row.memo.m_Width) << row.what;
    // The structure of an empty chart sets the analysis point to none, and nothing else.
    ASSERT_EQ(read->m_StructureChanges.size(), 1u);
    const auto* analyse = dynamic_cast<const CAnalyse*>(read->m_StructureChanges[0].get());
    ASSERT_NE(analyse, nullptr);
    EXPECT_TRUE(analyse->m_NewLocation.IsNone());
    ExpectRewrittenIdentically(bytes, row.what);
  }
}

// A history with every modification class, each record with the bytes worked out by hand.
struct HistoryRecord {
  const char* what;
  std::unique_ptr<CChange> change;
  Bytes bytes;
};

std::vector<HistoryRecord> History() {
  std::vector<HistoryRecord> h;
  const CLocation origin(0, 0, 0, 0);
  h.push_back({"rate in hertz: class code, no location words",
               std::make_unique<CModifySRate>(&origin, 0, 44100, 0, 0),
               {0x20, 0x04, 0x00, 0x82, 0xD8, 0x44}});
  h.push_back({"rate in kilohertz, same class and place: class bit alone",
               std::make_unique<CModifySRate>(&origin, 0, 48000, 0, 0), {0x40, 0x00, 0x30}});

  // An echo with elements 3 to 5 of its nine-float setting changed, two channels, a stored
  // window position, alone in a new series, timed and combined with the next step.
  auto echo = Make(kEcho);
  echo->GetInfoAt(2)->SetValue(3, 1.0);
  echo->GetInfoAt(2)->SetValue(5, 0.5);
  auto insert = std::make_unique<CInsOrDel>(kEcho, std::move(echo), CLocation(0, 0, 1, 0), false,
                                            0, 2, true, 1500, 10, 20);
  insert->m_bCombined = true;
  h.push_back({"insertion: series word, settings run, channels, window position, duration",
               std::move(insert),
               Cat({{0xA7, 0x70, 0x01, 0x00, 0x01, 0x1E},
                    {0x01, 0x62, 0x03, 0x03},
                    {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xC0, 0x40, 0x00, 0x00, 0x00, 0x3F},
                    {0x02, 0x0A, 0x14, 0x8B, 0x5C}})});

  const CLocation up(0, 0, 0, 1, 0);
  const CLocation down(0, 0, 1, 0, 1);
  const std::vector<std::int32_t> order{0, 2};
  h.push_back({"connection with a series order: other end coded against the change's location",
               std::make_unique<CModifyConnection>(&up, &down, false, &order, 1, 0, 0),
               {0xAC, 0x10, 0x02, 0x00, 0x00, 0x01, 0x1C, 0x00, 0x01, 0x00, 0x01, 0x01, 0x02,
                0x00, 0x02}});

  // The compressor's attack time (index 2, default 0) set to 0.5, then ramped to 1.0.
  auto comp = Make(kCompressor);
  h.push_back({"setting change: type and index follow",
               std::make_unique<CModifyComp>(&up, 0, 0, 0, false,
                                             comp->GetInfoAt(2)->CreateChange(0.5f, 0)),
               {0xBC, 0x50, 0x03, 0x00, 0x00, 0x01, 0x00, 0x1B, 0x02, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x00, 0x00, 0x3F}});
  comp->GetInfoAt(2)->SetValue(0, 0.5);
  h.push_back({"gradual setting change: flag byte, ramp step, then duration",
               std::make_unique<CModifyComp>(&up, 0, 2000, 8, false,
                                             comp->GetInfoAt(2)->CreateChange(1.0f, 0)),
               {0x82, 0x80, 0x01, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x08, 0x8F,
                0x50}});

  auto off = std::make_unique<CAnalyse>(&up, CLocation(), 0, 0);
  off->m_Memo = Memo("Go", 1, 2, 3);
  h.push_back({"analysis to none with a comment: no body", std::move(off),
               {0xE0, 0x08, 0x05, 0x02, 0x01, 0x02, 0x03, 'G', 'o'}});
  auto to = std::make_unique<CAnalyse>(nullptr, CLocation(0, 0, 0, 2), 0, 0);
  to->m_LoopBackIndex = 3;
  to->m_RepeatCount = 0;
  h.push_back({"analysis from none to a connector, ending an endless loop", std::move(to),
               {0x88, 0x03, 0x7F, 0x00, 0x0A, 0x00, 0x02, 0x03, 0x00}});

  CMidiControlInfo before;
  CMidiControlInfo after;
  after.m_Status = 0xB0;
  after.m_Controller = 7;
  after.m_Min = 5.0f;
  const CLocation gen(0, 0, 0, 2);
  h.push_back({"MIDI assignment: identity and minimum",
               std::make_unique<CModMidi>(&gen, before, after, 3, 1,
                                          CModMidi::kController | CModMidi::kMin, 0, 0),
               {0xE0, 0x10, 0x06, 0x03, 0x01, 0x18, 0x00, 0x00, 0xB0, 0x07, 0x00, 0x00, 0x00,
                0x00, 0x00, 0x00, 0xA0, 0x40}});

  // A file name in full, then the same name in another component: a table reference.
  auto reader = Make(kReadFile);
  SetText(reader->GetInfoAt(3), "C:/Wav Files/Drums.WAV");
  h.push_back({"insertion in a new group with a coded file name",
               std::make_unique<CInsOrDel>(kReadFile, std::move(reader), CLocation(1, 0, 0, 0),
                                           false, 0, 1, false, 0),
               Cat({{0xA8, 0x02, 0x01, 0x01, 0x00, 0x0F, 0x01, 0xA3, 0x80, 0x08}, kDrums})});
  auto writer = Make(kWriteFile);
  SetText(writer->GetInfoAt(3), "C:/Wav Files/Drums.WAV");
  h.push_back({"insertion whose file name is already in the table",
               std::make_unique<CInsOrDel>(kWriteFile, std::move(writer), CLocation(1, 0, 0, 1),
                                           false, 0, 1, false, 0),
               {0x08, 0x01, 0x12, 0x01, 0xA3, 0x80, 0x02, 0x01, 0x01}});
  h.push_back({"deletion of a type without settings",
               std::make_unique<CInsOrDel>(kFork, nullptr, CLocation(1, 0, 0, 2), true, 0, 1,
                                           false, 0),
               {0x48, 0x02, 0x1F}});
  return h;
}

TEST(ChartFile, EveryModificationClassByteForByte) {
  std::vector<HistoryRecord> history = History();
  TTypedList<CChange> list(false);
  Bytes expected = Cat({kHeader, {0x00, 0x04, static_cast<std::uint8_t>(history.size())}});
  for (HistoryRecord& r : history) {
    list.Add(r.change.get());
    // Each record alone, after the records before it.
    CChartFileWriter w(Coding());
    CChartFile::Write(w, CMemoTextInfo{}, 4, list, CChartStructure{});
    const Bytes got = w.Bytes();
    const Bytes tail(got.begin() + static_cast<std::ptrdiff_t>(expected.size()), got.end() - 1);
    EXPECT_EQ(tail, r.bytes) << r.what;
    expected = Cat({expected, r.bytes});
  }
  expected.push_back(0x00);  // structure section of an empty chart
  // The count byte above was written with the final count; compare the whole file once more.
  const Bytes bytes = Write(CMemoTextInfo{}, 4, list, CChartStructure{});
  EXPECT_EQ(bytes, expected);

  std::unique_ptr<CChartFile> read = Read(bytes);
  EXPECT_EQ(read->m_SavedIndex, 4);
  ASSERT_EQ(read->m_LoadedChanges.size(), history.size());
  for (std::size_t i = 0; i < history.size(); ++i) {
    const CChange& in = *history[i].change;
    const CChange& out = *read->m_LoadedChanges[i];
    EXPECT_EQ(typeid(out), typeid(in)) << history[i].what;
    EXPECT_EQ(out.m_Location, in.m_Location) << history[i].what;
    EXPECT_EQ(out.m_Duration, in.m_Duration) << history[i].what;
    EXPECT_EQ(out.m_bCombined, in.m_bCombined) << history[i].what;
    EXPECT_EQ(out.m_LoopBackIndex, in.m_LoopBackIndex) << history[i].what;
    EXPECT_EQ(out.m_RepeatCount, in.m_RepeatCount) << history[i].what;
    EXPECT_STREQ(out.m_Memo.m_Text, in.m_Memo.m_Text) << history[i].what;
    EXPECT_EQ(out.m_Kind, 0) << history[i].what;
  }
  // Fields of the bodies that the bytes alone would not show.
  const auto& ins = dynamic_cast<const CInsOrDel&>(*read->m_LoadedChanges[2]);
  EXPECT_TRUE(ins.m_bNewSeries);
  EXPECT_EQ(ins.m_Channels, 2);
  EXPECT_EQ(ins.m_FormTop, 10);
  EXPECT_EQ(ins.m_FormLeft, 20);
  EXPECT_EQ(ins.m_pSettings->GetInfoAt(2)->GetValue(5), 0.5);
  const auto& link = dynamic_cast<const CModifyConnection&>(*read->m_LoadedChanges[3]);
  ASSERT_NE(link.m_pSeriesOrder, nullptr);
  EXPECT_EQ(*link.m_pSeriesOrder, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(link.m_OtherEnd, CLocation(0, 0, 1, 0, 1));
  EXPECT_EQ(link.m_SeriesOffset, 1);
  const auto& ramp = dynamic_cast<const CModifyComp&>(*read->m_LoadedChanges[5]);
  EXPECT_TRUE(ramp.m_bGradual);
  EXPECT_EQ(ramp.m_StepSamples, 8);
  const auto& midi = dynamic_cast<const CModMidi&>(*read->m_LoadedChanges[8]);
  EXPECT_EQ(midi.m_NewInfo.m_Status, 0xB0);
  EXPECT_EQ(midi.m_NewInfo.m_Min, 5.0f);
  EXPECT_EQ(midi.m_Flags, CModMidi::kController | CModMidi::kMin);
  EXPECT_EQ(dynamic_cast<const CModifySRate&>(*read->m_LoadedChanges[1]).m_NewRate, 48000);
  const auto& named = dynamic_cast<const CInsOrDel&>(*read->m_LoadedChanges[10]);
  const auto* text = static_cast<const char*>(named.m_pSettings->GetInfoAt(3)->ValueBytes());
  EXPECT_STREQ(text, "C:/Wav Files/drums.wav");

  ExpectRewrittenIdentically(bytes, "history");
}

// Sound-card input -> compressor -> output in one series at 44100 Hz, the analysis point on
// the compressor's input; the input's editor window has a stored position and the compressor's
// level slider a MIDI controller.
CChartStructure CardCompressorCard() {
  CChartStructure s;
  s.m_bHasAnalysis = true;
  s.m_Analysis = CLocation(0, 0, 0, 1, 0);
  CChartStructure::CSeriesInfo series;
  CChartStructure::CIcon in;
  in.m_Type = kCardIn;
  in.m_pSettings = Make(kCardIn);
  in.m_bHasEditor = true;
  in.m_Top = 100;
  in.m_Left = 200;
  CChartStructure::CIcon comp;
  comp.m_Type = kCompressor;
  comp.m_ConnectorChannels = 2;
  comp.m_pSettings = Make(kCompressor);
  comp.m_bHasEditor = true;
  comp.m_Links.push_back({6, 0, 0xB0, 7, 0, 127});
  CChartStructure::CIcon out;
  out.m_Type = kCardOut;
  out.m_ConnectorChannels = 2;
  out.m_pSettings = Make(kCardOut);
  out.m_bHasEditor = true;
  series.m_Icons.push_back(std::move(in));
  series.m_Icons.push_back(std::move(comp));
  series.m_Icons.push_back(std::move(out));
  s.m_Groups.resize(1);
  s.m_Groups[0].m_SubGroups.resize(1);
  s.m_Groups[0].m_SubGroups[0].m_Rate = 44100;
  s.m_Groups[0].m_SubGroups[0].m_Series.push_back(std::move(series));
  return s;
}

// A link cut that moved no series keeps its empty series order through the file: an empty order
// and none are undone differently (an empty one refuses to rejoin a sub-group of several series).
TEST(ChartFile, AnEmptySeriesOrderStaysAnOrder) {
  const CLocation up(0, 0, 0, 1, 0);
  const CLocation down(1, 0, 0, 0, 0);
  const std::vector<std::int32_t> none;
  CModifyConnection cut(&up, &down, true, &none, 0, 0, 0);
  TTypedList<CChange> list(false);
  list.Add(&cut);
  std::unique_ptr<CChartFile> read = Read(Write(CMemoTextInfo{}, 0, list, CChartStructure{}));
  ASSERT_EQ(read->m_LoadedChanges.size(), 1u);
  const auto& link = dynamic_cast<const CModifyConnection&>(*read->m_LoadedChanges[0]);
  ASSERT_NE(link.m_pSeriesOrder, nullptr);
  EXPECT_TRUE(link.m_pSeriesOrder->empty());
  EXPECT_TRUE(link.m_bDisconnect);
}

// A component that steps a ramp is described from the copy of its settings taken between two
// frames: whatever the settings' class (a blank of the live object's own shape, for the dynamics),
// the section comes out byte for byte as from the live settings, and holds the values of the
// moment the copy was taken, never a later live value.
TEST(ChartFile, RampedSettingsCopiesDescribeTheChartAsTheLiveSettingsDo) {
  const CompType kTypes[] = {kAmplify, kFilter, kLimiter, kCompressor, kDelay, kEcho};
  std::vector<std::unique_ptr<CComponent>> made;
  for (const CompType t : kTypes) made.push_back(CreateComponent(t, Make(t).get(), 2));
  CComponentChart chart;
  CComponentGroup* g = test::AddGroup(chart, 48000);
  const auto& items = *test::AddSeries(g->m_pSubGroups->Get(0), std::move(made))->m_pItems;
  // Every setting off its default, and a running record on every component but the last.
  for (int i = 0; i < items.Count(); ++i) {
    CSettings& settings = *items.Get(i)->GetSettings();
    for (CBaseSettingInfo* info : *settings.m_pInfos)
      if (!info->m_bString) info->SetValue(0, info->GetDefault(0) + 1 + i);
    if (i + 1 < items.Count()) items.Get(i)->m_pGradMods->Add(settings.GetInfoAt(0)->CreateChange(7.0f, 0).release());
  }
  CRampedSettingsCopy ramped;
  ASSERT_TRUE(ramped.Prepare(chart));
  ramped.Take();
  EXPECT_EQ(ramped.Find(items.Last()), nullptr);  // no ramp: its live settings are read
  CChartStructure live, copied;
  live.Describe(chart, nullptr);
  copied.Describe(chart, nullptr, &ramped);
  const TTypedList<CChange> none(false);
  EXPECT_EQ(Write(CMemoTextInfo{}, -1, none, copied), Write(CMemoTextInfo{}, -1, none, live));

  CBaseSettingInfo* level = items.Get(0)->GetSettings()->FindInfo("Level");
  const double taken = level->GetValue(0);
  level->SetValue(0, taken + 100.0);
  copied.Describe(chart, nullptr, &ramped);
  EXPECT_EQ(copied.m_Groups[0].m_SubGroups[0].m_Series[0].m_Icons[0].m_pSettings->FindInfo("Level")->GetValue(0), taken);
  for (int i = 0; i < items.Count(); ++i) items.Get(i)->m_pGradMods->Clear();
}

TEST(ChartFile, StructureSectionByteForByte) {
  const Bytes section = {
      0x01, 0x08, 0x01,                                   // analysis at index 1
      0x00, 0x0E, 0x01, 0x9C, 0x01, 0x64, 0x81, 0x48,     // card input, starts a group
      0x82, 0xD8, 0x44, 0x01, 0x09, 0x03, 0x00,           // rate, card settings, no link
      0x00, 0x1B, 0x02, 0x00, 0x00,                       // compressor, 2 channels, defaults
      0x01, 0x06, 0x00, 0x38, 0xB0, 0x07,                 // one link
      0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00,
      0x00, 0x11, 0x01, 0x00, 0x01, 0x09, 0x03, 0x00};    // output: 2 channels / 2 inputs
  const TTypedList<CChange> none(true);
  const Bytes bytes = Write(CMemoTextInfo{}, -1, none, CardCompressorCard());
  EXPECT_EQ(bytes, Cat({kHeader, {0x00, 0xFA, 0x89, 0x00, 0x00}, section}));

  // Read back as insertions at the moving position, the link, the rate after the sub-group's
  // last component, and the analysis change last.
  std::unique_ptr<CChartFile> read = Read(bytes);
  const auto& m = read->m_StructureChanges;
  ASSERT_EQ(m.size(), 6u);
  const CompType types[] = {kCardIn, kCompressor, kCardOut};
  const std::size_t at[] = {0, 1, 3};
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto* ins = dynamic_cast<const CInsOrDel*>(m[at[i]].get());
    ASSERT_NE(ins, nullptr) << i;
    EXPECT_EQ(ins->m_Type, types[i]);
    EXPECT_FALSE(ins->m_bDelete);
    EXPECT_EQ(ins->m_Location, CLocation(0, 0, 0, i, 65535));
  }
  const auto& first = dynamic_cast<const CInsOrDel&>(*m[0]);
  EXPECT_EQ(first.m_FormTop, 100);
  EXPECT_EQ(first.m_FormLeft, 200);
  EXPECT_EQ(dynamic_cast<const CInsOrDel&>(*m[1]).m_Channels, 2);
  const auto& midi = dynamic_cast<const CModMidi&>(*m[2]);
  EXPECT_EQ(midi.m_Location, CLocation(0, 0, 0, 1, 65535));
  EXPECT_EQ(midi.m_InfoIndex, 6);
  EXPECT_EQ(midi.m_Flags, 0x38);
  EXPECT_EQ(midi.m_NewInfo.m_Controller, 7);
  EXPECT_EQ(midi.m_NewInfo.m_Max, 127.0f);
  EXPECT_EQ(midi.m_OldInfo, CMidiControlInfo{});
  const auto& rate = dynamic_cast<const CModifySRate&>(*m[4]);
  EXPECT_EQ(rate.m_Location, CLocation(0, 0, 0, 2, 65535));
  EXPECT_EQ(rate.m_OldRate, 0);
  EXPECT_EQ(rate.m_NewRate, 44100);
  const auto& analyse = dynamic_cast<const CAnalyse&>(*m[5]);
  EXPECT_EQ(analyse.m_NewLocation, CLocation(0, 0, 0, 1, 0));
  EXPECT_TRUE(analyse.m_Location.IsNone());

  ExpectRewrittenIdentically(bytes, "card, compressor, card");
}

// A chart of every component type: several series, sub-groups and groups, connections into
// both inputs, stored positions, MIDI links, settings with runs and texts.
CChartStructure EveryType() {
  CChartStructure s;
  auto series = [&](std::initializer_list<CompType> types) {
    CChartStructure::CSeriesInfo info;
    for (CompType t : types) info.m_Icons.push_back(CChartStructure::DefaultIcon(t));
    return info;
  };
  s.m_Groups.resize(2);
  auto& g0 = s.m_Groups[0].m_SubGroups;
  g0.resize(2);
  g0[0].m_Rate = 44100;
  g0[0].m_Series.push_back(series({kCardIn, kAmplify, kLFFilter, kFilter, kCxFilter, kLimiter,
                                   kMute, kCompressor, kExpander, kDelay, kEcho, kFork}));
  g0[0].m_Series.push_back(series({kAdd, kCardOut}));
  g0[0].m_Series[1].m_bHasSource[0] = g0[0].m_Series[1].m_bHasSource[1] = true;
  g0[0].m_Series[1].m_Source[0] = CLocation(0, 0, 0, 0, 0);
  g0[0].m_Series[1].m_Source[1] = CLocation(0, 0, 0, 0, 1);
  g0[1].m_Rate = 8000;
  g0[1].m_Series.push_back(series({kSigGen, kBalance, kSwap, kVst}));
  g0[1].m_Series.push_back(series({kDifference, kAmpMod, kWriteFile}));
  g0[1].m_Series[1].m_bHasSource[1] = true;
  g0[1].m_Series[1].m_Source[1] = CLocation(0, 1, 0, 0, 1);
  s.m_Groups[1].m_SubGroups.resize(1);
  s.m_Groups[1].m_SubGroups[0].m_Rate = 48000;
  s.m_Groups[1].m_SubGroups[0].m_Series.push_back(series({kReadFile, kAverage}));

  auto& echo = g0[0].m_Series[0].m_Icons[10];
  echo.m_pSettings->GetInfoAt(2)->SetValue(3, 1.0);
  echo.m_pSettings->GetInfoAt(2)->SetValue(5, 0.5);
  echo.m_Top = 300;
  echo.m_Left = 40;
  echo.m_Links.push_back({2, 4, 0xB1, 20, -10, 1000});
  echo.m_Links.push_back({0, 0, 0xB1, 21, 0, 127});
  g0[0].m_Series[0].m_Icons[0].m_Top = 5;
  g0[0].m_Series[0].m_Icons[0].m_Left = 6;
  SetText(g0[1].m_Series[1].m_Icons[2].m_pSettings->GetInfoAt(3), "C:/Wav Files/Out.wav");
  SetText(s.m_Groups[1].m_SubGroups[0].m_Series[0].m_Icons[0].m_pSettings->GetInfoAt(3),
          "C:/Wav Files/Out.wav");
  s.m_bHasAnalysis = true;
  s.m_Analysis = CLocation(1, 0, 0, 2, 0);
  return s;
}

TEST(ChartFile, EveryTypeAndEveryClassRoundTrip) {
  const CChartStructure chart = EveryType();
  std::vector<HistoryRecord> history = History();
  TTypedList<CChange> list(false);
  for (HistoryRecord& r : history) list.Add(r.change.get());
  const CMemoTextInfo memo = Memo("Every type", 10, 20, 300);
  const Bytes bytes = Write(memo, 7, list, chart);

  std::unique_ptr<CChartFile> read = Read(bytes);
  EXPECT_EQ(read->m_SavedIndex, 7);
  EXPECT_STREQ(read->m_ChartMemo.m_Text, "Every type");
  EXPECT_EQ(read->m_LoadedChanges.size(), history.size());
  // Same chart: the modifications read rebuild a description that writes the same section.
  CChartStructure rebuilt;
  ASSERT_TRUE(rebuilt.Rebuild(read->m_StructureChanges));
  std::size_t icons = 0;
  for (const auto& g : rebuilt.m_Groups)
    for (const auto& sg : g.m_SubGroups)
      for (const auto& se : sg.m_Series) icons += se.m_Icons.size();
  EXPECT_EQ(icons, 23u);
  EXPECT_EQ(rebuilt.m_Groups[0].m_SubGroups[1].m_Rate, 8000);
  EXPECT_EQ(rebuilt.m_Groups[0].m_SubGroups[0].m_Series[1].m_Source[1], CLocation(0, 0, 0, 0, 1));
  // Same history and positions: the whole file comes out the same.
  ExpectRewrittenIdentically(bytes, "every type");

  // The insertions come in chart order, each at its place, with the settings they were saved
  // with; every component type is among them.
  std::vector<bool> seen(kLastCompType + 1, false);
  for (const auto& c : read->m_StructureChanges)
    if (const auto* ins = dynamic_cast<const CInsOrDel*>(c.get())) seen[ins->m_Type] = true;
  for (int t = kFirstCompType; t <= kLastCompType; ++t)
    EXPECT_EQ(seen[static_cast<std::size_t>(t)], HasComponentClass(t)) << t;
}

// Expects the file refused with text and caption.
void ExpectRefused(const Bytes& bytes, const std::string& text, const std::string& caption,
                   const char* what) {
  try {
    Read(bytes);
    ADD_FAILURE() << what << ": accepted";
  } catch (const EChartFileError& e) {
    EXPECT_EQ(e.what(), text) << what;
    EXPECT_EQ(e.Caption(), caption) << what;
  }
}

const std::string kVersionText =
    "The version of the file you have selected is not supported by\n"
    "this version of Tarvex and therefore cannot be opened.";

TEST(ChartFile, HeaderChecks) {
  const Bytes rest{0x00, 0xFA, 0x89, 0x00, 0x00, 0x00};  // comment, position, count, section
  struct Row {
    const char* what;
    Bytes header;
    std::string text;     // refusal text, empty when accepted
    std::string caption;  // refusal caption, or the notice's caption
    bool tutorial = false;
  };
  const std::string download = "\n\nPlease download the latest version at " +
                               std::string(kDownloadAddress);
  const Row rows[] = {
      {"ordinary chart", kHeader, "", ""},
      {"tutorial chart", {0xC1, 0x5C, 0xF9, 0x33, 0x02, 0x01, 0x00, 0x00}, "", "", true},
      {"wrong magic", {0x31, 0x9A, 0x47, 0x9F, 0x02, 0x01, 0x00, 0x00}, "Not a valid chart!", ""},
      {"major 0", {0x31, 0x9A, 0x47, 0x9E, 0x00, 0x64, 0x00, 0x00}, kVersionText,
       "Incompatible version"},
      {"1.93", {0x31, 0x9A, 0x47, 0x9E, 0x01, 0x5D, 0x00, 0x00}, kVersionText,
       "Incompatible version"},
      {"1.94", {0x31, 0x9A, 0x47, 0x9E, 0x01, 0x5E, 0x00, 0x00}, "", ""},
      {"1.349: only the low byte of the minor version counts",
       {0x31, 0x9A, 0x47, 0x9E, 0x01, 0x5D, 0x01, 0x00}, kVersionText, "Incompatible version"},
      {"3.0", {0x31, 0x9A, 0x47, 0x9E, 0x03, 0x00, 0x00, 0x00}, "", ""},
      {"extension 00 05: read on with a notice",
       {0x31, 0x9A, 0x47, 0x9E, 0x02, 0x01, 0x00, 0x02, 0x00, 0x05}, "",
       "Different version of chart file"},
      {"extension 01 00: refused", {0x31, 0x9A, 0x47, 0x9E, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00},
       kVersionText + download, "Incompatible version"},
  };
  for (const Row& row : rows) {
    const Bytes bytes = Cat({row.header, rest});
    if (!row.text.empty()) {
      ExpectRefused(bytes, row.text, row.caption, row.what);
      continue;
    }
    std::unique_ptr<CChartFile> read = Read(bytes);
    EXPECT_EQ(read->m_bTutorialChart, row.tutorial) << row.what;
    EXPECT_EQ(read->m_NoticeCaption, row.caption) << row.what;
    if (!row.caption.empty()) {
      EXPECT_EQ(read->m_NoticeText,
                "The version of the file you have selected contains some\n"
                "data that cannot be read by this version of Tarvex.\n"
                "The chart can be openedand executed but will be not be displayed as "
                "intended." + download);
    }
  }
}

TEST(ChartFile, DamagedFilesAreRefused) {
  const Bytes head = Cat({kHeader, {0x00}});  // header and an empty comment
  struct Row {
    const char* what;
    Bytes bytes;
  };
  const Row rows[] = {
      {"count beyond the file", Cat({head, {0xFA, 0x89, 0x00, 0x05, 0x40}})},
      {"saved position beyond the changes", Cat({head, {0x01, 0x01, 0x20, 0x05, 0x40, 0x00}})},
      {"saved position with no change", Cat({head, {0x00, 0x00, 0x00}})},
      {"unknown class code", Cat({head, {0x00, 0x01, 0x20, 0x07, 0x00, 0x00}})},
      {"class code 0", Cat({head, {0x00, 0x01, 0x20, 0x00, 0x00, 0x00}})},
      {"rate in kilohertz beyond a rate", Cat({head, {0x00, 0x01, 0x60, 0x04, 0x00, 0xFF, 0xFF,
                                                   0xFF, 0x7F, 0x00}})},
      {"series order longer than the file",
       Cat({head, {0x00, 0x01, 0xA0, 0x10, 0x02, 0x00, 0x00, 0x7F, 0x01}})},
      {"comment longer than the file", Cat({kHeader, {0x7F, 0x00, 0x00, 0x00, 'x'}})},
      {"variable-length integer of five bytes",
       Cat({head, {0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x00}})},
      {"settings block naming no descriptor",
       Cat({head, {0x00, 0x01, 0x00, 0x13, 0x01, 0x1F, 0x00, 0x00}})},
      {"setting change of a type without settings",
       Cat({head, {0x00, 0x01, 0xA0, 0x40, 0x03, 0x1F, 0x00, 0x00, 0x00}})},
      {"link count beyond the file",
       Cat({head, {0xFA, 0x89, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x01, 0x04, 0x7F}})},
      {"structure record cut inside its type code",
       Cat({head, {0xFA, 0x89, 0x00, 0x00, 0x00, 0x00, 0x9F}})},
  };
  for (const Row& row : rows) ExpectRefused(row.bytes, "Not a valid chart!", "", row.what);

  // A comment longer than the 255 characters a comment holds is read whole and cut.
  Bytes longMemo = Cat({kHeader, {0x82, 0x2C, 0x00, 0x00, 0x00}});  // 300 characters
  longMemo.insert(longMemo.end(), 300, 'm');
  longMemo.insert(longMemo.end(), {0xFA, 0x89, 0x00, 0x00, 0x00});
  std::unique_ptr<CChartFile> read = Read(longMemo);
  EXPECT_EQ(std::string(read->m_ChartMemo.m_Text), std::string(255, 'm'));
}

// A loop-back index names a change of the file; one at or past the end of the list names none and
// reads as no loop, as the engine plays it, instead of refusing the chart.
TEST(ChartFile, ALoopBackAtOrPastTheEndReadsAsNoLoop) {
  const struct {
    std::uint8_t loopBack;
    std::int32_t readBack;
    std::int32_t repeats;
  } cases[] = {{0x00, 0, 3}, {0x01, -2, 1}, {0x05, -2, 1}, {0x7F, -2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.loopBack));
    // One insertion record (class bit, second flag byte: a loop of 3 passes), then the section.
    const Bytes bytes = Cat({kHeader, {0x00, 0x00, 0x01, 0xC0, 0x01, 0x05, c.loopBack, 0x03, 0x00}});
    std::unique_ptr<CChartFile> read = Read(bytes);
    ASSERT_EQ(read->m_LoadedChanges.size(), 1u);
    EXPECT_EQ(read->m_LoadedChanges[0]->m_LoopBackIndex, c.readBack);
    EXPECT_EQ(read->m_LoadedChanges[0]->m_RepeatCount, c.repeats);
  }
}

// A sub-group may hold no rate or one of 1 to 100000 Hz (a read-file gives it its file's rate);
// settings hold finite numbers. A file with anything else (a rate the components would size
// gigabyte tables by, a NaN chirp time) is refused as it is read, in the history and in the
// structure section alike.
TEST(ChartFile, RatesAboveTheFilesRangeAndNonFiniteSettingsAreRefused) {
  const Bytes head = Cat({kHeader, {0x00}});
  // A rate change (class 4) with an old and a new rate; the kilohertz bit multiplies the new one.
  auto rateChange = [&](bool kilohertz, Bytes oldRate, Bytes newRate) {
    return Cat({head, {0x00, 0x01, static_cast<std::uint8_t>(kilohertz ? 0x60 : 0x20), 0x04}, oldRate, newRate,
                {0x00}});
  };
  // A signal generator starting a group at a rate, with one setting (its chirp on time) of the
  // given bits.
  auto sigGen = [&](Bytes rate, Bytes onTime) {
    return Cat({head, {0xFA, 0x89, 0x00, 0x00}, {0x00, 0x00, kSigGen, 0x01, 0x1C}, rate, {0x01, 0x0A}, onTime,
                {0x00}});
  };
  const Bytes r44100{0x82, 0xD8, 0x44};
  const Bytes r2147483kHz{0x81, 0x83, 0x89, 0x1B};  // 2147483 x 1000 Hz, below INT32_MAX
  const Bytes r28bits{0xFF, 0xFF, 0xFF, 0x7F};        // 268,435,455 Hz
  const Bytes twoSeconds{0x00, 0x00, 0x00, 0x40};
  struct Row {
    const char* what;
    Bytes bytes;
    bool refused;
  };
  const Row rows[] = {
      {"rate change to 44100 Hz", rateChange(false, {0x00}, r44100), false},
      {"rate change to 96 kHz", rateChange(true, {0x00}, {0x60}), false},
      {"rate change back to none", rateChange(false, r44100, {0x00}), false},
      {"rate change to 2147483 kHz", rateChange(true, {0x00}, r2147483kHz), true},
      {"rate change to 268435455 Hz", rateChange(false, {0x00}, r28bits), true},
      {"rate change to 100001 Hz", rateChange(false, {0x00}, {0x86, 0x8D, 0x21}), true},
      {"rate change to 101 kHz", rateChange(true, {0x00}, {0x65}), true},
      {"rate change to 48001 Hz", rateChange(false, {0x00}, {0x82, 0xF7, 0x01}), false},
      {"rate change to 88200 Hz", rateChange(false, {0x00}, {0x85, 0xB1, 0x08}), false},
      {"rate change from 37800 Hz to 1 Hz", rateChange(false, {0x82, 0xA7, 0x28}, {0x01}), false},
      {"rate change to 100000 Hz", rateChange(false, {0x00}, {0x86, 0x8D, 0x20}), false},
      {"rate change from 268435455 Hz", rateChange(false, r28bits, {0x00}), true},
      {"generator at 44100 Hz, chirp on for 2 s", sigGen(r44100, twoSeconds), false},
      {"generator sub-group at 268435455 Hz", sigGen(r28bits, twoSeconds), true},
      {"generator sub-group at 101 kHz", sigGen({0x86, 0x95, 0x08}, twoSeconds), true},
      {"generator sub-group at 100001 Hz", sigGen({0x86, 0x8D, 0x21}, twoSeconds), true},
      {"generator sub-group at 88200 Hz", sigGen({0x85, 0xB1, 0x08}, twoSeconds), false},
      {"generator sub-group at 37800 Hz", sigGen({0x82, 0xA7, 0x28}, twoSeconds), false},
      {"chirp on time NaN", sigGen(r44100, {0x00, 0x00, 0xC0, 0x7F}), true},
      {"chirp on time infinite", sigGen(r44100, {0x00, 0x00, 0x80, 0x7F}), true},
      {"chirp on time minus infinity", sigGen(r44100, {0x00, 0x00, 0x80, 0xFF}), true},
  };
  for (const Row& row : rows) {
    if (row.refused) {
      ExpectRefused(row.bytes, "Not a valid chart!", "", row.what);
      continue;
    }
    EXPECT_NO_THROW(Read(row.bytes)) << row.what;
  }
}

TEST(ChartFile, AFileAskingForMoreMemoryThanTheBudgetIsRefused) {
  // Three bytes an insertion of a plug-in, whose settings hold kilobytes.
  Bytes bytes = Cat({kHeader, {0x00, 0xFA, 0x89, 0x00, 0x87, 0x68}});  // 1000 records
  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {0x00, kVst, 0x00});
  bytes.push_back(0x00);
  CChartFileReader small(bytes, Coding());
  small.m_MemoryBudget = 1 << 20;
  EXPECT_THROW(CChartFile::Read(small), EChartFileError);
  CChartFileReader ample(bytes, Coding());
  EXPECT_EQ(CChartFile::Read(ample)->m_LoadedChanges.size(), 1000u);
}

// The budget counts what the engine gives each group besides its components (its blocks): a
// chart of many small groups, whose settings alone fit, is refused once its groups do not.
TEST(ChartFile, TheBudgetCountsTheEnginesBlocksOfEveryGroup) {
  const struct {
    int groups;
    bool refused;
  } rows[] = {{100, false}, {500, true}};
  for (const auto& row : rows) {
    CChartStructure chart;
    chart.m_Groups.resize(static_cast<std::size_t>(row.groups));
    for (CChartStructure::CGroupInfo& g : chart.m_Groups) {
      g.m_SubGroups.resize(1);
      g.m_SubGroups[0].m_Rate = 44100;
      g.m_SubGroups[0].m_Series.resize(1);
      g.m_SubGroups[0].m_Series[0].m_Icons.push_back(CChartStructure::DefaultIcon(kAmplify));
    }
    const TTypedList<CChange> none(false);
    CChartFileReader reader(Write(CMemoTextInfo{}, -1, none, chart), Coding());
    reader.m_MemoryBudget = 1 << 20;
    if (row.refused) {
      EXPECT_THROW(CChartFile::Read(reader), EChartFileError) << row.groups << " groups";
    } else {
      EXPECT_NO_THROW(CChartFile::Read(reader)) << row.groups << " groups";
    }
  }
}

TEST(ChartFile, TruncatedAtAnyOffsetIsRefusedUnlessItEndsAfterAStructureRecord) {
  const CChartStructure chart = EveryType();
  std::vector<HistoryRecord> history = History();
  TTypedList<CChange> list(false);
  for (HistoryRecord& r : history) list.Add(r.change.get());
  const Bytes bytes = Write(Memo("cut", 1, 2, 3), 2, list, chart);
  // The structure section has no end marker: a file that ends after its analysis point or after
  // a whole component record is a smaller chart, and writes back as exactly those bytes.
  int accepted = 0;
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    std::unique_ptr<CChartFile> read;
    try {
      read = Read(cut);
    } catch (const EChartFileError& e) {
      EXPECT_STREQ(e.what(), "Not a valid chart!") << n;
      continue;
    }
    ++accepted;
    EXPECT_EQ(WriteAgain(*read), cut) << n;
  }
  EXPECT_EQ(accepted, 1 + 22);  // after the analysis location, and after each record but the last
}

}  // namespace
}  // namespace tarvex
