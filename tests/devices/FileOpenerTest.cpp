// Files and plug-in libraries named by the history are opened by the opener's worker, never by
// the engine's thread: while an open is pending the chart goes on playing and the change waits;
// once the worker is done the change applies with the file or library it opened, or with the
// reason it could not.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <sys/stat.h>

#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/COpener.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "devices/CPlugInHolder.h"
#include "devices/CReadFile.h"
#include "devices/CReadFileComp.h"
#include "devices/CReadFileSettings.h"
#include "devices/CVstSettings.h"
#include "devices/CVst.h"
#include "devices/CWriteFile.h"
#include "devices/CWriteFileComp.h"
#include "devices/CWriteFileSettings.h"
#include "support/AllocationCounter.h"
#include "support/HistoryFixture.h"
#include "support/RealTimeEngine.h"
#include "support/MidiFileBytes.h"
#include "support/TempFolder.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using Clock = std::chrono::steady_clock;
using test::Bytes;

// An open that holds the worker until the test lets it go: whatever is asked after it waits,
// and what is given back to be closed waits too.
std::atomic<bool> g_GateOpen{false};
std::atomic<bool> g_AtGate{false};
std::unique_ptr<CPrepared> WaitAtGate(const char*, int) {
  g_AtGate = true;
  while (!g_GateOpen.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_AtGate = false;
  return std::make_unique<CPrepared>();
}

// Opens that throw, a standard exception and something else; and one that does not return
// until the test lets it go.
std::unique_ptr<CPrepared> ThrowStandard(const char*, int) { throw std::runtime_error("disk gone"); }
std::unique_ptr<CPrepared> ThrowOther(const char*, int) { throw 42; }
std::unique_ptr<CPrepared> Quick(const char*, int) { return std::make_unique<CPrepared>(); }
std::atomic<bool> g_StuckLetGo{false};
std::atomic<bool> g_InStuck{false};
std::unique_ptr<CPrepared> Stuck(const char*, int) {
  g_InStuck = true;
  while (!g_StuckLetGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_InStuck = false;
  return std::make_unique<CPrepared>();
}

// Whether a written WAV file is closed: its RIFF and data sizes match what is on disk, with data.
bool SizesWritten(const std::string& path) {
  std::error_code ec;
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
  if (ec || size <= 44) return false;
  const Bytes b = test::ReadBytes(path);
  const auto field = [&](std::size_t at) {
    return std::int64_t{b[at]} | std::int64_t{b[at + 1]} << 8 | std::int64_t{b[at + 2]} << 16 |
           std::int64_t{b[at + 3]} << 24;
  };
  return field(4) == size - 8 && field(40) == size - 44;
}

// Polls cond for up to 5 s of real time.
template <typename F>
bool Eventually(F cond) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!cond() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return cond();
}

Bytes Stereo16(const std::vector<int>& samples) {
  Bytes data;
  for (int v : samples) test::PutLE(data, static_cast<std::uint16_t>(v), 2);
  return test::Riff({{"fmt ", test::PcmFmt(2, 8000, 16)}, {"data", data}});
}

// A recorded change of a text setting of the component at `at`, from its current text to text.
std::unique_ptr<CModifyComp> TextChange(CComponent& comp, const CLocation& at, const char* name,
                                        const std::string& text) {
  CBaseSettingInfo* own = comp.GetSettings()->FindInfo(name);
  auto record = own->CloneChange();
  for (int i = 0; i < record->m_nElements; ++i)
    record->SetValue(i, i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : 0);
  EXPECT_TRUE(record->SetRange(0, record->m_nElements));
  auto* prev = static_cast<CTemplateSettingInfo<char>*>(record.get());
  prev->AllocPrev();
  std::memcpy(prev->m_pPrevValues.get(), own->ValueBytes(), static_cast<std::size_t>(own->m_nElements));
  return std::make_unique<CModifyComp>(&at, 0, 0, 0, false, std::move(record));
}

class FileOpenerTest : public test::HistoryFixture {
 protected:
  FileOpenerTest() {
    m_Thread.m_bOpenInPlace = false;
    Devices().PlugInHolderList = new TTypedList<CPlugInHolder>(true);
  }
  ~FileOpenerTest() override {
    g_GateOpen = true;
    g_StuckLetGo = true;
    (void)COpener::Take(&WaitAtGate, "gate");
    ClearHistory();
    m_Chart.m_pGroups->Clear();
    delete Devices().PlugInHolderList;
    Devices().PlugInHolderList = nullptr;
    EngineState().m_FailedComponents.Clear();
  }
  // The chart plays as on the workbench's engine.
  const test::RealTimeEngine m_RealTime;

  // Holds the worker at the gate; the next opens wait behind it.
  static void CloseGate() {
    g_GateOpen = false;
    EXPECT_FALSE(COpener::Request(&WaitAtGate, "gate"));
  }
  // CloseGate, returning once the worker stands at it: what is disposed now waits for the gate.
  static void HoldWorker() {
    CloseGate();
    ASSERT_TRUE(Eventually([] { return g_AtGate.load(); }));
  }
  static void ReleaseWorker() {
    g_GateOpen = true;
    ASSERT_TRUE(Eventually([] { return !g_AtGate.load(); }));
    (void)COpener::Take(&WaitAtGate, "gate");
  }

  // Runs cycles of 10 ms of stream, one per real millisecond, until the engine has applied the
  // change at index (bounded at 20 s); returns the cycles run and the longest one.
  struct Run {
    int cycles = 0;
    Clock::duration longest{};
  };
  Run CycleUntilApplied(std::int32_t index) {
    Run run;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (m_Thread.m_AppliedIndex.load() != index && Clock::now() < end) {
      const auto start = Clock::now();
      Cycle();
      run.longest = std::max(run.longest, Clock::now() - start);
      ++run.cycles;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(m_Thread.m_AppliedIndex.load(), index);
    return run;
  }

  // A new group at rate whose one series holds a component of the type with default settings.
  template <typename C, typename S>
  C* Place(CompType type, int rate) {
    const S settings;
    std::unique_ptr<CComponent> made = CreateComponent(type, &settings, 2);
    auto* raw = static_cast<C*>(made.get());
    CComponentGroup* g = test::AddGroup(m_Chart, rate);
    test::AddSeries(g->m_pSubGroups->Get(0), test::Comps(std::move(made)));
    g->ComputeBufferTiming();
    return raw;
  }

  void Record(std::unique_ptr<CChange> change) {
    HistoryState().m_ChangeList.Add(change.release());
    HistoryState().m_TargetIndex = HistoryState().m_ChangeList.Count() - 1;
  }
};

// A WAV file named by a change: the chart plays on (the probe's frames go on) while the worker is
// held and the change waits; then the file plays, or its reason is on the component.
TEST_F(FileOpenerTest, ReadFileChangeWaitsForTheOpenWhileTheChartPlays) {
  test::TempDir dir;
  test::WriteBytes(dir / "ok.wav", Stereo16({1, 2, 3, 4}));
  test::WriteBytes(dir / "float.wav",
                   test::Riff({{"fmt ", test::FmtBody(3, 2, 8000, 64000, 8, 32)}, {"data", Bytes(16, 1)}}));
  test::Probe* probe = AddProbe(1000);
  auto* reader = Place<CReadFileComp, CReadFileSettings>(kReadFile, 8000);
  const CLocation at(1, 0, 0, 0);
  struct Row {
    std::string name;
    std::string error;
    bool plays;
  } rows[] = {
      {dir / "ok.wav", "", true},
      {dir / "missing.wav", "Cannot open file\nmissing.wav\n\nCannot open file.\n257", false},
      {dir / "float.wav", "Cannot open file\nfloat.wav\n\nFile does not have PCM format.", false},
      {dir / "ok.wav", "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CloseGate();
    Record(TextChange(*reader, at, "File name", r.name));
    const std::int32_t index = HistoryState().m_TargetIndex.load();
    const std::size_t frames = probe->m_Frames;
    Cycles(20);
    EXPECT_EQ(m_Thread.m_AppliedIndex.load(), index - 1) << "applied before its file was open";
    EXPECT_GT(probe->m_Frames, frames + 100) << "the chart stopped while the file was opened";
    g_GateOpen = true;
    CycleUntilApplied(index);
    EXPECT_EQ(std::string(reader->m_ErrorText), r.error);
    Cycles(30);  // past the blocks the groups ran ahead while the file was opened
    EXPECT_EQ(reader->m_pReader->Position(), r.plays ? 8u : 0u) << "the file did not play";
    EXPECT_STREQ(reader->m_pReader->FileName(), r.name.c_str());
    (void)COpener::Take(&WaitAtGate, "gate");
  }
  // Back: the file before it opens again, through the worker too.
  CloseGate();
  HistoryState().m_TargetIndex = HistoryState().m_TargetIndex.load() - 1;
  Cycles(20);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), HistoryState().m_TargetIndex.load() + 1);
  g_GateOpen = true;
  CycleUntilApplied(HistoryState().m_TargetIndex.load());
  EXPECT_STREQ(reader->m_pReader->FileName(), rows[2].name.c_str());
  EXPECT_EQ(std::string(reader->m_ErrorText), rows[2].error);
}

// Changes due at the same frame apply in one cycle: a change before a file change in the same run
// waits for the file too, so that no frame runs with only a part of them (a chart being opened
// plays whole from its first frame, as the offline render does).
TEST_F(FileOpenerTest, ChangesDueTogetherWaitForEachOthersFiles) {
  test::TempDir dir;
  test::WriteBytes(dir / "ok.wav", Stereo16({1, 2, 3, 4}));
  test::Probe* probe = AddProbe(1000);
  auto* reader = Place<CReadFileComp, CReadFileSettings>(kReadFile, 8000);
  CloseGate();
  HistoryState().m_ChangeList.Add(new test::ProbeChange(7, CLocation(0, 0, 0, 0)));
  Record(TextChange(*reader, CLocation(1, 0, 0, 0), "File name", dir / "ok.wav"));
  Cycles(20);
  EXPECT_TRUE(probe->m_Log.empty()) << "a change ran ahead of the file its run waits for";
  g_GateOpen = true;
  CycleUntilApplied(1);
  EXPECT_EQ(probe->m_Log, std::vector<int>{7});
  EXPECT_STREQ(reader->m_pReader->FileName(), (dir / "ok.wav").c_str());
}

// A plug-in whose library takes 300 ms to start, inserted by the history as a chart file's
// insertions are: cycles go on all the while, none of them long, and the component has the
// plug-in loaded once it is in. MIDI files named later, a 64 MiB one among them, are read the
// same way, and a failure's reason reaches the component.
TEST_F(FileOpenerTest, SlowPlugInAndLargeMidiFileLoadWhileTheChartPlays) {
  test::TempDir dir;
  test::Probe* probe = AddProbe(1000);
  CVstSettings s;
  std::strcpy(s.m_VstFileName, TEST_PLUGIN_SLOW_OPEN);
  SetCurrentCompType(kVst);
  Record(std::make_unique<CInsOrDel>(kVst, s.Clone(), CLocation(1, 0, 0, 0), false, 0, 1, true, 0));
  std::size_t frames = probe->m_Frames;
  Run run = CycleUntilApplied(0);
  EXPECT_GE(run.cycles, 20) << "the engine waited for the library";
  EXPECT_LT(run.longest, std::chrono::milliseconds(150));
  EXPECT_GT(probe->m_Frames, frames + 200);
  const CLocation at(1, 0, 0, 0);
  auto* vst = dynamic_cast<CVst*>(m_Chart.GetComponent(&at));
  ASSERT_NE(vst, nullptr);
  ASSERT_NE(vst->Holder(), nullptr);
  EXPECT_TRUE(vst->Holder()->m_bLoaded.load());
  EXPECT_STREQ(vst->m_ErrorText, "");
  EXPECT_GE(Devices().PlugInHolderList->IndexOf(vst->Holder()), 0);

  const std::string zeros = dir / "zeros.mid";
  {
    std::ofstream out(zeros, std::ios::binary);
    out.seekp((64 << 20) - 1);
    out.put('\0');
  }
  const std::string good = dir / "good.mid";
  test::WriteBytes(good, test::MidiFileBytes(0, 96, {test::TrackBytes().End()}));
  const std::string missing = dir / "missing.mid";
  struct Row {
    std::string name;
    std::string error;  // a file without a MIDI header is read and plays nothing, without a word
  } rows[] = {{zeros, ""},
              {missing, "Cannot open MIDI file\n" + missing + "\n\nNo such file or directory"},
              {good, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Record(TextChange(*vst, at, "MIDI File name", r.name));
    run = CycleUntilApplied(HistoryState().m_TargetIndex.load());
    EXPECT_LT(run.longest, std::chrono::milliseconds(150));
    ASSERT_NE(vst->MidiFile(), nullptr);
    EXPECT_STREQ(vst->MidiFile()->m_pName, r.name.c_str());
    EXPECT_EQ(vst->Holder()->m_pMidiFile.load(), vst->MidiFile());
    EXPECT_EQ(std::string(vst->m_ErrorText), r.error);
  }
}

// The processing thread makes an insertion's component outside the list's lock. When the GUI
// meanwhile frees that insertion and a new one of the same type takes its place at its address,
// the new one is given no component made from the old one's settings: it gets its own.
TEST_F(FileOpenerTest, AnInsertionReplacedAtItsAddressWhileItsPlugInLoadsGetsItsOwnComponent) {
  ASSERT_EQ(dlopen(TEST_PLUGIN_SLOW_OPEN, RTLD_NOW | RTLD_NOLOAD), nullptr);
  m_Thread.m_bOpenInPlace = true;
  AddProbe(1000);
  const CLocation at(1, 0, 0, 0);
  auto settings = [](const char* path) {
    CVstSettings s;
    std::strcpy(s.m_VstFileName, path);
    SetCurrentCompType(kVst);
    return s.Clone();
  };
  Record(std::make_unique<CInsOrDel>(kVst, settings(TEST_PLUGIN_SLOW_OPEN), at, false, 0, 1, true, 0));
  m_Thread.ProcessCycle(true);  // the callback hands the insertion to the processing thread
  std::thread processing([this] { m_Thread.ApplyHandedOverChanges(); });
  // The slow library is open, its entry still starting: the component is being made.
  ASSERT_TRUE(Eventually([] {
    void* lib = dlopen(TEST_PLUGIN_SLOW_OPEN, RTLD_NOW | RTLD_NOLOAD);
    if (lib != nullptr) dlclose(lib);
    return lib != nullptr;
  }));
  {
    const auto lock = LockHistory();
    // Freed, and a new insertion made where it stood, as the allocator may place it.
    CChange* old = HistoryState().m_ChangeList.Extract(0);
    old->~CChange();
    CChange* replacement = new (old) CInsOrDel(kVst, settings(TEST_PLUGIN_default), at, false, 0, 1, true, 0);
    HistoryState().m_ChangeList.Insert(0, replacement);
  }
  processing.join();
  ASSERT_EQ(m_Thread.m_AppliedIndex.load(), 0);
  auto* vst = dynamic_cast<CVst*>(m_Chart.GetComponent(&at));
  ASSERT_NE(vst, nullptr);
  EXPECT_STREQ(vst->m_pSettings->m_VstFileName, TEST_PLUGIN_default);
  ASSERT_NE(vst->Holder(), nullptr);
  EXPECT_STREQ(vst->Holder()->m_pPath, TEST_PLUGIN_default);
}

// A write-file's new name is looked at by the worker before the change applies: an existing text
// file found there is asked about and left as it is, the chart playing on meanwhile.
TEST_F(FileOpenerTest, WriteFileNameIsLookedAtBeforeItsChangeApplies) {
  test::TempDir dir;
  const std::string text = dir / "notes.txt";
  test::WriteBytes(text, Bytes{'k', 'e', 'e', 'p'});
  test::Probe* probe = AddProbe(1000);
  auto* writer = Place<CWriteFileComp, CWriteFileSettings>(kWriteFile, 8000);
  CloseGate();
  Record(TextChange(*writer, CLocation(1, 0, 0, 0), "File name", text));
  const std::size_t frames = probe->m_Frames;
  Cycles(20);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), -1) << "applied before the name was looked at";
  EXPECT_GT(probe->m_Frames, frames + 100);
  g_GateOpen = true;
  CycleUntilApplied(0);
  ASSERT_NE(writer->Writer(), nullptr);
  EXPECT_TRUE(writer->Writer()->AsksReplace());
  EXPECT_STREQ(writer->Writer()->ReplaceName(), text.c_str());
  Cycles(30);
  EXPECT_EQ(test::ReadBytes(text), (Bytes{'k', 'e', 'e', 'p'}));
}

// A write-file's files are made and closed by the worker while the chart plays: with the worker
// held, a new name's change waits and nothing is made at the name; once the worker made the file,
// the change applies and the file it replaces (or, for no name, the current one) waits for the
// worker to be closed, its sizes written for what was recorded.
TEST_F(FileOpenerTest, WriteFilesAreMadeAndClosedByTheWorkerWhileTheChartPlays) {
  test::TempDir dir;
  test::Probe* probe = AddProbe(1000);
  auto* comp = Place<CWriteFileComp, CWriteFileSettings>(kWriteFile, 8000);
  const CLocation at(1, 0, 0, 0);
  const int key = CWriteFile::WriteKey(8000, 16, 2);
  std::string previous;
  for (const std::string& name : {dir / "a.wav", dir / "b.wav", std::string()}) {
    SCOPED_TRACE(name);
    HoldWorker();
    Record(TextChange(*comp, at, "File name", name));
    const std::int32_t index = HistoryState().m_TargetIndex.load();
    const std::size_t frames = probe->m_Frames;
    Cycles(20);
    EXPECT_EQ(m_Thread.m_AppliedIndex.load(), index - 1) << "applied before the worker made its file";
    EXPECT_GT(probe->m_Frames, frames + 100) << "the chart stopped while the file was made";
    if (!name.empty()) {
      EXPECT_FALSE(std::filesystem::exists(name)) << "made by the engine's thread";
    }
    // The worker makes the file; held again before the change applies, it cannot close the
    // file being replaced until it is let go.
    g_GateOpen = true;
    ASSERT_TRUE(Eventually([&] { return COpener::Request(&CWriteFile::ProbePrepared, name.c_str(), name.empty() ? 0 : key); }));
    ReleaseWorker();
    HoldWorker();
    CycleUntilApplied(index);
    EXPECT_STREQ(comp->Writer()->FileName(), name.c_str());
    EXPECT_EQ(std::string(comp->m_ErrorText), "");
    if (!previous.empty()) {
      EXPECT_FALSE(SizesWritten(previous)) << "closed by the engine's thread";
    }
    Cycles(100);  // more than a buffer's worth of frames
    ReleaseWorker();
    if (!previous.empty()) {
      EXPECT_TRUE(Eventually([&] { return SizesWritten(previous); })) << previous;
      CReadFile reader;
      EXPECT_EQ(reader.Open(previous), "");
      EXPECT_GT(reader.DataLength(), 18000u);
    }
    previous = name;
  }
}

// A write-file inserted with its name set, as a chart being opened inserts it, has its file made
// by the worker before its sub-group's rate is known: nothing is made while the worker is held,
// the engine takes over the very file the worker made, and the rate reaches its header.
TEST_F(FileOpenerTest, OpeningChartsWriteFileIsMadeByTheWorker) {
  test::TempDir dir;
  test::Probe* probe = AddProbe(1000);
  const std::string name = dir / "opened.wav";
  CWriteFileSettings s;
  std::strcpy(s.m_FileName, name.c_str());
  SetCurrentCompType(kWriteFile);
  HoldWorker();
  const CLocation at(0, 0, 0, 1);  // after the probe, in its series
  Record(std::make_unique<CInsOrDel>(kWriteFile, s.Clone(), at, false, 0, 2, false, 0));
  const std::size_t frames = probe->m_Frames;
  Cycles(20);
  EXPECT_EQ(m_Thread.m_AppliedIndex.load(), -1) << "inserted before the worker made its file";
  EXPECT_GT(probe->m_Frames, frames + 100);
  EXPECT_FALSE(std::filesystem::exists(name)) << "made by the engine's thread";
  g_GateOpen = true;
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(name); }));
  struct stat made {};
  ASSERT_EQ(::stat(name.c_str(), &made), 0);
  ReleaseWorker();
  CycleUntilApplied(0);
  auto* comp = dynamic_cast<CWriteFileComp*>(m_Chart.GetComponent(&at));
  ASSERT_NE(comp, nullptr);
  ASSERT_NE(comp->Writer(), nullptr);
  EXPECT_STREQ(comp->Writer()->FileName(), name.c_str());
  Cycles(100);
  struct stat now {};
  ASSERT_EQ(::stat(name.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, made.st_ino) << "made again by the engine's thread";
  EXPECT_EQ(comp->Writer()->GetStatus(), CWriteFile::kRecording);
  const auto rate = static_cast<std::uint32_t>(comp->m_pRate->load());
  ASSERT_NE(rate, 0u);
  // The format's rate and bytes per second, written behind by the disk writer.
  EXPECT_TRUE(Eventually([&] {
    const Bytes b = test::ReadBytes(name);
    return b.size() >= 44 && test::GetLE(b, 24, 4) == rate && test::GetLE(b, 28, 4) == rate * 4;
  }));
}

// A write-file deleted while it records is finished and closed by the worker: its file keeps
// every frame with the sizes written, readable; a read-file deleted with it lets its file go
// there too.
TEST_F(FileOpenerTest, DeletedWriteFileIsClosedByTheWorkerWithItsSizes) {
  test::TempDir dir;
  const std::string played = dir / "played.wav";
  test::WriteBytes(played, Stereo16(std::vector<int>(4000, 7)));
  AddProbe(1000);
  auto* comp = Place<CWriteFileComp, CWriteFileSettings>(kWriteFile, 8000);
  auto* reader = Place<CReadFileComp, CReadFileSettings>(kReadFile, 8000);
  const std::string name = dir / "take.wav";
  Record(TextChange(*comp, CLocation(1, 0, 0, 0), "File name", name));
  CycleUntilApplied(HistoryState().m_TargetIndex.load());
  Record(TextChange(*reader, CLocation(2, 0, 0, 0), "File name", played));
  CycleUntilApplied(HistoryState().m_TargetIndex.load());
  ASSERT_TRUE(reader->m_pReader->IsOpen());
  Cycles(100);
  const std::uint32_t recorded = comp->Writer()->DataLength();
  ASSERT_GT(recorded, 18000u);

  HoldWorker();
  for (int group : {2, 1}) {
    CWriteFileSettings writeSettings;
    CReadFileSettings readSettings;
    const CompType type = group == 1 ? kWriteFile : kReadFile;
    SetCurrentCompType(type);
    std::unique_ptr<CSettings> settings = group == 1 ? writeSettings.Clone() : readSettings.Clone();
    Record(std::make_unique<CInsOrDel>(type, std::move(settings), CLocation(group, 0, 0, 0), true, 0, 2, true, 0));
    CycleUntilApplied(HistoryState().m_TargetIndex.load());
  }
  EXPECT_EQ(m_Chart.m_pGroups->Count(), 1);
  EXPECT_FALSE(SizesWritten(name)) << "closed by the engine's thread";
  ReleaseWorker();
  ASSERT_TRUE(Eventually([&] { return SizesWritten(name); }));
  CReadFile check;
  EXPECT_EQ(check.Open(name), "");
  EXPECT_EQ(check.ValidateFormat(), "");
  EXPECT_GE(check.DataLength(), recorded);
}

// Opens that do not return fill every slot; once their chart has gone (closed) the slots serve
// the next chart's opens, the stuck opens are no longer what anything waits for, and what they
// make when they return at last is dropped.
TEST_F(FileOpenerTest, AClosedChartsStuckOpensGiveTheirSlotsBack) {
  g_StuckLetGo = false;
  EXPECT_FALSE(COpener::Request(&Stuck, "stuck"));
  ASSERT_TRUE(Eventually([] { return g_InStuck.load(); }));
  for (int i = 1; i < COpener::kSlots; ++i) EXPECT_FALSE(COpener::Request(&Stuck, ("queued " + std::to_string(i)).c_str()));
  EXPECT_FALSE(COpener::Request(&Quick, "next chart"));

  COpener::GiveBackAll();
  const auto start = Clock::now();
  ASSERT_TRUE(Eventually([] { return COpener::Request(&Quick, "next chart"); })) << "no slot came back";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(COpener::Take(&Quick, "next chart"), nullptr);
  COpenInProgress open;
  EXPECT_FALSE(COpener::LongestOpen(0, open)) << open.m_Name << " counts as a wait";

  g_StuckLetGo = true;
  ASSERT_TRUE(Eventually([] { return !g_InStuck.load(); }));
  EXPECT_FALSE(Eventually([] { return COpener::ReadyAnyRate(&Stuck, "stuck"); })) << "a gone chart's result was kept";
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// Whatever an open throws reaches the one who takes it as a result with the reason; the worker
// goes on opening.
TEST_F(FileOpenerTest, AnOpenThatThrowsGivesItsReasonAndTheWorkerGoesOn) {
  struct Row {
    OpenFn open;
    std::string error;
  } rows[] = {{&ThrowStandard, "disk gone"}, {&ThrowOther, "An unknown error occurred."}, {&Quick, ""}};
  for (const Row& r : rows) {
    ASSERT_TRUE(Eventually([&] { return COpener::Request(r.open, "thrown"); }));
    const std::unique_ptr<CPrepared> result = COpener::Take(r.open, "thrown");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->m_Error, r.error);
  }
}

// Plug-ins that throw while they are opened, and files the worker runs out of memory reading:
// the change applies with the reason on the component (on the failed list), the chart playing on.
TEST_F(FileOpenerTest, OpensThatThrowFailTheirComponentWithTheReason) {
  test::TempDir dir;
  test::Probe* probe = AddProbe(1000);
  auto* vst = Place<CVst, CVstSettings>(kVst, 8000);
  const CLocation at(1, 0, 0, 0);
  // A MIDI file of a size nothing else asks for: its bytes are what the worker fails to allocate.
  const std::string midi = dir / "big.mid";
  Bytes bytes = test::MidiFileBytes(0, 96, {test::TrackBytes().End()});
  bytes.resize(7777, 0);
  test::WriteBytes(midi, bytes);
  struct Row {
    const char* setting;
    std::string name;
    std::size_t failingAllocation;  // 0: none
    std::string error;
  } rows[] = {
      {"VST File name", TEST_PLUGIN_OPEN_THROWS, 0,
       std::string("Cannot open plug-in\n") + TEST_PLUGIN_OPEN_THROWS + "\n\nIt failed while opening: sample library missing"},
      {"VST File name", TEST_PLUGIN_OPEN_THROWS_OTHER, 0,
       std::string("Cannot open plug-in\n") + TEST_PLUGIN_OPEN_THROWS_OTHER + "\n\nIt failed while opening."},
      {"VST File name", TEST_PLUGIN_default, 0, ""},
      {"MIDI File name", midi, 7777, "Cannot open MIDI file\n" + midi + "\n\nNot enough memory."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.failingAllocation != 0) test::FailNextAllocationOnAnyThread(r.failingAllocation);
    Record(TextChange(*vst, at, r.setting, r.name));
    const std::size_t frames = probe->m_Frames;
    CycleUntilApplied(HistoryState().m_TargetIndex.load());
    test::FailNextAllocationOnAnyThread(0);
    Cycles(20);
    EXPECT_GT(probe->m_Frames, frames + 100) << "the chart stopped";
    EXPECT_EQ(std::string(vst->m_ErrorText), r.error);
    EXPECT_EQ(EngineState().m_FailedComponents.IndexOf(vst) >= 0, !r.error.empty());
    EngineState().m_FailedComponents.Clear();  // as the window takes them
    const bool plugIn = r.name == TEST_PLUGIN_default;
    if (std::string(r.setting) == "VST File name") {
      EXPECT_EQ(vst->Holder() != nullptr && vst->Holder()->m_bLoaded, plugIn);
    }
  }

  // A WAV file the worker runs out of memory opening: no file, and the reason.
  auto* reader = Place<CReadFileComp, CReadFileSettings>(kReadFile, 8000);
  test::WriteBytes(dir / "ok.wav", Stereo16({1, 2, 3, 4}));
  Record(TextChange(*reader, CLocation(2, 0, 0, 0), "File name", dir / "ok.wav"));
  CycleUntilApplied(HistoryState().m_TargetIndex.load());
  ASSERT_STREQ(reader->m_ErrorText, "");
  test::FailNextAllocationOnAnyThread(sizeof(CPreparedReader));
  Record(TextChange(*reader, CLocation(2, 0, 0, 0), "File name", dir / "missing.wav"));
  CycleUntilApplied(HistoryState().m_TargetIndex.load());
  test::FailNextAllocationOnAnyThread(0);
  EXPECT_EQ(std::string(reader->m_ErrorText), "Cannot open file\nmissing.wav\n\nNot enough memory.");
  EXPECT_STREQ(reader->m_pReader->FileName(), "") << "the file before plays on";

  // A write-file whose name the worker runs out of memory looking at: the file is made here.
  auto* writer = Place<CWriteFileComp, CWriteFileSettings>(kWriteFile, 8000);
  const std::string written = dir / "w.wav";
  test::FailNextAllocationOnAnyThread(sizeof(CPreparedProbe));
  Record(TextChange(*writer, CLocation(3, 0, 0, 0), "File name", written));
  CycleUntilApplied(HistoryState().m_TargetIndex.load());
  test::FailNextAllocationOnAnyThread(0);
  Cycles(100);
  EXPECT_STREQ(writer->Writer()->FileName(), written.c_str());
  EXPECT_TRUE(std::filesystem::exists(written));
}

// An open that does not return (a plug-in whose open hangs) is left to its worker: opens asked
// for after it are served by another within seconds, and its own result still comes when it
// returns.
TEST_F(FileOpenerTest, AnOpenThatDoesNotReturnHoldsUpNoOtherOpen) {
  g_StuckLetGo = false;
  EXPECT_FALSE(COpener::Request(&Stuck, "stuck"));
  ASSERT_TRUE(Eventually([] { return g_InStuck.load(); }));
  EXPECT_FALSE(COpener::Request(&Quick, "after"));
  const auto start = Clock::now();
  ASSERT_TRUE(Eventually([] { return COpener::Request(&Quick, "after"); })) << "the next open waits behind the stuck one";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(COpener::Take(&Quick, "after"), nullptr);
  // Another open, later, is not held up either.
  ASSERT_TRUE(Eventually([] { return COpener::Request(&Quick, "later"); }));
  EXPECT_NE(COpener::Take(&Quick, "later"), nullptr);
  EXPECT_FALSE(COpener::Request(&Stuck, "stuck")) << "the stuck open is asked for again";
  g_StuckLetGo = true;
  ASSERT_TRUE(Eventually([] { return COpener::Request(&Stuck, "stuck"); }));
  EXPECT_NE(COpener::Take(&Stuck, "stuck"), nullptr);
}

}  // namespace
}  // namespace tarvex
