#include "devices/CPlugInHolder.h"

#include <fenv.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devices/CAsioThing.h"
#include "devices/CMidiFile.h"
#include "chart/CComponentChart.h"
#include "chart/EngineState.h"
#include "platform/kernel/Kernel.h"
#include "platform/vst/PlugInFolders.h"

namespace tarvex {

void MaskFloatingPointExceptions() { fedisableexcept(FE_ALL_EXCEPT); }

namespace {

// The folder of a library path, without a trailing slash except for the root.
void SetDirectoryOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    vst::TVstPlugIn::SetDirectory("");
    return;
  }
  const std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
  char folder[4096];
  std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(n), path);
  vst::TVstPlugIn::SetDirectory(folder);
}

// The signals a thread blocks, from its status in /proc; 0 when it cannot be read.
std::uint64_t BlockedSignals(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
  return 0;
}

// Tells the threads a library's load and open made: a new thread starts with its maker's signal
// mask, so the open runs blocking one signal nobody uses and letting another through; a thread
// that has that mark was started by the open, or by a thread it started. Threads others started
// meanwhile do not have it (one that blocks every signal has both bits).
class COwnThreadWatch {
 public:
  COwnThreadWatch() {
    sigset_t mark;
    sigemptyset(&mark);
    sigaddset(&mark, kMarkSignal);
    pthread_sigmask(SIG_BLOCK, &mark, &m_Saved);
    sigset_t open;
    sigemptyset(&open);
    sigaddset(&open, kOpenSignal);
    pthread_sigmask(SIG_UNBLOCK, &open, nullptr);
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
      m_Before.push_back(it->path().filename().string());
  }
  ~COwnThreadWatch() { pthread_sigmask(SIG_SETMASK, &m_Saved, nullptr); }
  COwnThreadWatch(const COwnThreadWatch&) = delete;
  COwnThreadWatch& operator=(const COwnThreadWatch&) = delete;
  bool AnyMade() const {
    constexpr std::uint64_t kMark = std::uint64_t{1} << (kMarkSignal - 1);
    constexpr std::uint64_t kOpen = std::uint64_t{1} << (kOpenSignal - 1);
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (std::find(m_Before.begin(), m_Before.end(), it->path().filename().string()) != m_Before.end()) continue;
      // A thread starts with every signal blocked until it takes its maker's mask: looked at
      // again for a while.
      std::uint64_t blocked = BlockedSignals(it->path());
      for (int i = 0; i < 20 && (blocked & (kMark | kOpen)) == (kMark | kOpen); ++i) {
        Sleep(1);
        blocked = BlockedSignals(it->path());
      }
      if ((blocked & (kMark | kOpen)) == kMark) return true;
    }
    return false;
  }

 private:
  // Two real-time signals that neither the C library nor the sanitizers take.
  static constexpr int kMarkSignal = 58;
  static constexpr int kOpenSignal = 57;
  std::vector<std::string> m_Before;
  sigset_t m_Saved{};
};

thread_local int t_HeldDepth = 0;  // how deep the calling thread holds some holder's flag
// Set while the opener's worker makes a holder: the engine lists it when it takes it over.
thread_local bool t_bUnlisted = false;

}  // namespace

CPlugInHolder::CPlugInHolder(const char* path, int sampleRate, CMidiFile* midiFile,
                             CMidiIn* midiIn, const unsigned char trackSelection[8])
    : m_SampleRate(sampleRate) {
  // Only a given input replaces the plug-ins' input: a plug-in loaded without one must not cut
  // off the input another component feeds its plug-in with.
  if (midiIn != nullptr) Devices().PlugInMidiInput.store(midiIn, std::memory_order_release);
  if (midiFile != nullptr) {
    if (trackSelection != nullptr) std::memcpy(midiFile->m_TrackSelection, trackSelection, 8);
    midiFile->SetSampleRate(sampleRate);
  }
  SetMidiFile(midiFile);
  SetDirectoryOf(path ? path : "");
  m_bLoaded.store(Load(path ? path : "") != nullptr, std::memory_order_release);
}

CPlugInHolder::~CPlugInHolder() {
  if (m_pEffect != nullptr) {
    CloseEditor();
    if (m_bPlugInOn) m_PlugIn.Dispatch(vst::effMainsChanged, 0, 0);
    m_PlugIn.Dispatch(vst::effClose);
  }
}

bool CPlugInHolder::HoldForGui() {
  // Stamped first, so that the processing thread never sees the hold with an older stamp (the GUI
  // thread is the only one that holds for the GUI).
  m_GuiHoldSince.store(GetTickCount64(), std::memory_order_release);
  int expected = kBusyFree;
  return m_Busy.compare_exchange_strong(expected, kBusyIdle, std::memory_order_seq_cst);
}

bool CPlugInHolder::TakeForEngine(int& expected) {
  expected = kBusyFree;
  if (!m_Busy.compare_exchange_strong(expected, kBusyProcess, std::memory_order_seq_cst)) return false;
  m_ProcessSince.store(GetTickCount64(), std::memory_order_release);
  return true;
}

void CPlugInHolder::ReleaseFromEngine() {
  m_ProcessSince.store(0, std::memory_order_release);
  Release();
}

bool CPlugInHolder::AcquireForEngine() {
  const std::uint64_t start = GetTickCount64();
  for (int spins = 0;; ++spins) {
    int expected = kBusyFree;
    if (TakeForEngine(expected)) return true;
    if (t_bInHostCallback) return false;
    // The GUI's calls are short: the processing thread waits for one, unless it has held the
    // plug-in too long (it hangs: an editor that does not open), or the wait has.
    const std::uint64_t since = m_GuiHoldSince.load(std::memory_order_acquire);
    const std::uint64_t now = GetTickCount64();
    const bool guiHangs = expected == kBusyIdle && now > since && now - since > kBlockWaitMs;
    if (guiHangs || now - start > kBlockGiveUpMs) return false;
    if (spins < 64) std::this_thread::yield();
    else Sleep(1);
  }
}

void CPlugInHolder::ReleaseApplying(int who) {
  for (;;) {
    ++t_HeldDepth;
    ApplyWanted();
    --t_HeldDepth;
    const std::uint32_t done = m_RequestsDone;
    if (who == kBusyProcess) m_ProcessSince.store(0, std::memory_order_release);
    // A request published while letting go is seen here, or its maker finds the plug-in free.
    m_Busy.store(kBusyFree, std::memory_order_seq_cst);
    if (m_Requests.load(std::memory_order_seq_cst) == done) return;
    // Taken again; a hold is stamped anew, as each call is.
    int expected = kBusyFree;
    const bool taken = who == kBusyIdle ? HoldForGui() : TakeForEngine(expected);
    if (!taken) return;
  }
}

bool CPlugInHolder::ApplyWhenFree() {
  if (!AcquireForEngine()) return false;
  ReleaseApplying(kBusyProcess);
  return true;
}

void CPlugInHolder::ApplyWanted() {
  const std::uint32_t requests = m_Requests.load(std::memory_order_seq_cst);
  if (requests == m_RequestsDone) return;
  if (m_pEffect == nullptr) {
    m_RequestsDone = requests;
    return;
  }
  const std::uint64_t onOff = m_WantedSwitch.load(std::memory_order_acquire);
  const auto switchStamp = static_cast<std::uint32_t>(onOff >> 32);
  const bool switchAsked = switchStamp != m_SwitchStampDone;
  // The order plug-ins expect: switched off before a new rate, switched on after it.
  if (switchAsked && (onOff & 1) == 0 && m_bPlugInOn) {
    m_PlugIn.Dispatch(vst::effMainsChanged, 0, 0);
    m_bPlugInOn = false;
  }
  const int rate = m_WantedRate.load(std::memory_order_acquire);
  if (rate != 0 && rate != m_PlugInRate) {
    const bool on = m_bPlugInOn;
    if (on) m_PlugIn.Dispatch(vst::effMainsChanged, 0, 0);
    m_PlugIn.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    if (on) m_PlugIn.Dispatch(vst::effMainsChanged, 0, 1);
    m_PlugInRate = rate;
  }
  if (switchAsked && (onOff & 1) != 0 && !m_bPlugInOn) {
    m_PlugIn.Dispatch(vst::effMainsChanged, 0, 1);
    m_bPlugInOn = true;
  }
  m_SwitchStampDone = switchStamp;

  // A program asked after a parameter's value gives it the program's value; a value asked after
  // the program is set on the program.
  const std::uint64_t program = m_WantedProgram.load(std::memory_order_acquire);
  const auto programStamp = static_cast<std::uint32_t>(program >> 32);
  const bool programSelected = programStamp != m_ProgramStampDone;
  if (programSelected) SelectProgram(static_cast<short>(program & 0xFFFF));
  m_ProgramStampDone = programStamp;
  for (int i = 0; i < m_NumParams; ++i) {
    const std::uint64_t wanted = m_pWantedParams[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
    const auto stamp = static_cast<std::uint32_t>(wanted >> 32);
    std::uint32_t& done = m_pParamStampDone[static_cast<std::size_t>(i)];
    if (stamp == 0 || stamp <= programStamp || (stamp == done && !programSelected)) continue;
    SetParam(i, std::bit_cast<float>(static_cast<std::uint32_t>(wanted)));
    done = stamp;
  }
  m_RequestsDone = requests;
}

vst::AEffect* CPlugInHolder::Load(const char* path) {
  m_Info.m_bStringsRefreshed = false;
  m_Info.m_bProgramChanged = false;
  std::snprintf(m_pPath, sizeof m_pPath, "%s", path);
  MaskFloatingPointExceptions();
  if (Devices().AllPlugInPathsAllowed.load(std::memory_order_acquire)) vst::AllowPlugInPath(vst::CanonicalPlugInPath(path));
  const COwnThreadWatch threads;
  m_LoadResult = m_PlugIn.Load(path);
  if (m_LoadResult != vst::TVstLoadResult::Loaded) return nullptr;
  // A plug-in reporting more channels than the holder passes would write past them: refused
  // before it is opened.
  if (m_PlugIn.NumInputs() > kMaxChannels || m_PlugIn.NumOutputs() > kMaxChannels) {
    m_OpenError = "It has " + std::to_string(m_PlugIn.NumInputs()) + " inputs and " +
                  std::to_string(m_PlugIn.NumOutputs()) + " outputs; at most " + std::to_string(kMaxChannels) +
                  " of each are supported.";
    m_PlugIn.Dispatch(vst::effClose);
    return nullptr;
  }
  m_pEffect = m_PlugIn.Effect();
  const int heldDepth = t_HeldDepth;
  try {
    OpenEffect();
    m_bOwnThreads = threads.AnyMade();
  } catch (const std::exception& e) {
    m_OpenError = std::string("It failed while opening: ") + e.what();
  } catch (...) {
    m_OpenError = "It failed while opening.";
  }
  if (!m_OpenError.empty()) {
    // What threw is never called again; its library stays loaded while the holder lives.
    t_HeldDepth = heldDepth;
    ReleaseFromEngine();
    m_pEffect = nullptr;
    return nullptr;
  }
  m_Info.m_bValid = true;
  m_Info.m_bPlugInLoaded = true;
  // A holder opened on the opener's worker never looks at the list, which the GUI thread owns
  // (an open that hung may return after the window has gone): its component lists it.
  if (!t_bUnlisted && Devices().PlugInHolderList != nullptr) Devices().PlugInHolderList->Add(this);
  return m_pEffect;
}

void CPlugInHolder::OpenEffect() {
  const float rate = static_cast<float>(m_SampleRate);

  m_PlugIn.SetBlockSize(kBlockFrames);
  m_PlugIn.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  m_PlugIn.Dispatch(vst::effOpen);
  m_PlugIn.SetBlockSize(kBlockFrames);
  m_PlugIn.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  m_PlugIn.Dispatch(vst::effMainsChanged, 0, 1);
  m_PlugIn.Dispatch(vst::effMainsChanged, 0, 0);

  // Counts as signed 16-bit values; negative ones are none, and only 512 parameters are kept.
  m_NumParams = static_cast<short>(std::clamp<int>(static_cast<std::int16_t>(m_PlugIn.NumParams()),
                                                   0, kMaxParams));
  const std::size_t np = static_cast<std::size_t>(m_NumParams);
  m_pParamValues = std::make_unique<std::atomic<float>[]>(np);
  m_pParamNames = std::make_unique<char[][30]>(np);
  m_pParamTexts = std::make_unique<char[][20]>(np);
  for (int i = 0; i < m_NumParams; ++i) {
    m_pParamValues[static_cast<std::size_t>(i)].store(0.0f, std::memory_order_relaxed);
    m_PlugIn.GetString(vst::effGetParamName, i, m_pParamNames[static_cast<std::size_t>(i)], 29);
    ReadParamText(i);
  }
  m_Info.m_pParamValues = m_pParamValues.get();
  m_Info.m_pParamNames = m_pParamNames.get();
  m_Info.m_pParamTexts = m_pParamTexts.get();

  m_NumPrograms = std::max<short>(static_cast<std::int16_t>(m_PlugIn.NumPrograms()), 0);
  m_NumSnapshots = std::max<int>(m_NumPrograms, 1);
  m_ppSnapshots = std::make_unique<std::unique_ptr<float[]>[]>(static_cast<std::size_t>(m_NumSnapshots));
  m_pSnapshotOf = std::make_unique<std::atomic<const float*>[]>(static_cast<std::size_t>(m_NumSnapshots));
  for (int i = 0; i < m_NumSnapshots; ++i) m_pSnapshotOf[static_cast<std::size_t>(i)].store(nullptr);
  m_pWantedParams = std::make_unique<std::atomic<std::uint64_t>[]>(np);
  m_pParamStampDone = std::make_unique<std::uint32_t[]>(np);
  for (std::size_t i = 0; i < np; ++i) {
    m_pWantedParams[i].store(0, std::memory_order_relaxed);
    m_pParamStampDone[i] = 0;
  }
  m_PlugInRate = m_SampleRate;
  m_WantedRate.store(m_SampleRate, std::memory_order_relaxed);
  CaptureProgramParams(0);
  m_Info.m_NumPrograms = static_cast<std::uint16_t>(m_NumPrograms);

  m_pProgramNames = std::make_unique<char[][25]>(static_cast<std::size_t>(m_NumPrograms));
  for (int i = 0; i < m_NumPrograms; ++i) {
    m_PlugIn.Dispatch(vst::effSetProgram, 0, i);
    m_PlugIn.GetString(vst::effGetProgramName, 0, m_pProgramNames[static_cast<std::size_t>(i)], 24);
  }
  m_Info.m_pProgramNames = m_pProgramNames.get();
  SelectProgram(0);

  const std::int32_t flags = m_PlugIn.Flags();
  m_Info.m_bIsSynth = (flags & vst::effFlagsIsSynth) != 0;
  m_Info.m_bReceivesMidi = m_PlugIn.CanDo("receiveVstMidiEvent") > 0;
  if (m_Info.m_bReceivesMidi) AllocMidiEvents();
  m_Info.m_bHasEditor = (flags & vst::effFlagsHasEditor) != 0;

  m_PlugIn.GetString(vst::effGetEffectName, 0, m_Info.m_EffectName, 32);
  m_PlugIn.GetString(vst::effGetProductString, 0, m_Info.m_Product, 63);
  m_PlugIn.GetString(vst::effGetVendorString, 0, m_Info.m_Vendor, 63);
  char scratch[vst::TVstPlugIn::kScratchSize] = {};
  m_Info.m_VendorVersion = static_cast<int>(m_PlugIn.Dispatch(vst::effGetVendorVersion, 0, 0, scratch));
  m_Channels = std::min(std::max({kCallerChannels, m_PlugIn.NumInputs(), m_PlugIn.NumOutputs()}),
                        kMaxChannels);
  const auto channels = static_cast<std::size_t>(m_Channels);
  m_pBlockIn = std::make_unique<float[]>(channels * kBlockFrames);
  m_pBlockOut = std::make_unique<float[]>(channels * kBlockFrames);
  m_pBlockInputs = std::make_unique<float*[]>(channels);
  m_pBlockOutputs = std::make_unique<float*[]>(channels);
  for (std::size_t i = 0; i < channels; ++i) {
    m_pBlockInputs[i] = &m_pBlockIn[i * kBlockFrames];
    m_pBlockOutputs[i] = &m_pBlockOut[i * kBlockFrames];
  }
  m_Info.m_NumInputs = m_PlugIn.NumInputs();
  m_Info.m_NumOutputs = m_PlugIn.NumOutputs();
  m_Info.m_NumParams = static_cast<std::uint16_t>(m_NumParams);

}

std::unique_ptr<CPrepared> CPlugInHolder::OpenPrepared(const char* path, int rate) {
  auto prepared = std::make_unique<CPreparedPlugIn>();
  t_bUnlisted = true;
  try {
    prepared->m_pHolder = std::make_unique<CPlugInHolder>(path, rate != 0 ? rate : 48000, nullptr, nullptr, nullptr);
  } catch (...) {
    t_bUnlisted = false;
    throw;
  }
  t_bUnlisted = false;
  return prepared;
}

void CPlugInHolder::List() {
  if (m_bLoaded.load(std::memory_order_acquire) && Devices().PlugInHolderList != nullptr &&
      Devices().PlugInHolderList->IndexOf(this) < 0)
    Devices().PlugInHolderList->Add(this);
}

void CPlugInHolder::ReadParamText(int i) {
  char label[16];
  char display[64];
  m_PlugIn.GetString(vst::effGetParamLabel, i, label, 10);
  m_PlugIn.GetString(vst::effGetParamDisplay, i, display, sizeof display - 1);
  // The first 19 characters of display + " " + label.
  char* text = m_pParamTexts[static_cast<std::size_t>(i)];
  std::size_t n = 0;
  for (const char* part : {static_cast<const char*>(display), " ", static_cast<const char*>(label)})
    for (const char* c = part; *c != 0 && n < 19; ++c) text[n++] = *c;
  text[n] = 0;
}

float* CPlugInHolder::CaptureProgramParams(short program) {
  auto snapshot = std::make_unique<float[]>(static_cast<std::size_t>(m_NumParams));
  for (int i = 0; i < m_NumParams; ++i) {
    snapshot[static_cast<std::size_t>(i)] = m_PlugIn.GetParameter(i);
    m_pParamValues[static_cast<std::size_t>(i)].store(snapshot[static_cast<std::size_t>(i)],
                                                      std::memory_order_relaxed);
  }
  m_pCurSnapshot = snapshot.get();
  m_ppSnapshots[static_cast<std::size_t>(program)] = std::move(snapshot);
  m_pSnapshotOf[static_cast<std::size_t>(program)].store(m_pCurSnapshot, std::memory_order_release);
  m_Info.m_pCurSnapshot.store(m_pCurSnapshot, std::memory_order_release);
  return m_pCurSnapshot;
}

bool CPlugInHolder::SetProgram(short program) {
  // A program the plug-in does not have (a chart made with another version of it) is ignored.
  if (m_pEffect == nullptr || program < 0 || program >= m_NumSnapshots) return false;
  // Asked from inside one of our calls (the plug-in reported its program): done at once.
  if (t_HeldDepth > 0) return SelectProgram(program);
  const bool existed = m_pSnapshotOf[static_cast<std::size_t>(program)].load(std::memory_order_acquire) != nullptr;
  m_WantedProgram.store(static_cast<std::uint64_t>(NextStamp()) << 32 | static_cast<std::uint16_t>(program),
                        std::memory_order_release);
  Publish();
  ApplyWhenFree();
  return existed;
}

bool CPlugInHolder::SelectProgram(short program) {
  const bool changed = program != m_CurProgram;
  if (changed) {
    m_CurProgram = program;
    m_PlugIn.Dispatch(vst::effSetProgram, 0, program);
  }
  const bool existed = m_ppSnapshots[static_cast<std::size_t>(program)] != nullptr;
  if (existed) {
    m_pCurSnapshot = m_ppSnapshots[static_cast<std::size_t>(program)].get();
    for (int i = 0; i < m_NumParams; ++i) {
      const float v = m_pCurSnapshot[i];
      m_pParamValues[static_cast<std::size_t>(i)].store(v, std::memory_order_relaxed);
      if (m_PlugIn.GetParameter(i) != v) m_PlugIn.SetParameter(i, v);
    }
  } else {
    CaptureProgramParams(program);
  }
  m_Info.m_pCurSnapshot.store(m_pCurSnapshot, std::memory_order_release);
  m_Info.m_bStringsRefreshed = false;
  m_Info.m_bProgramChanged = changed;
  return existed;
}

void CPlugInHolder::AllocMidiEvents() {
  m_pMidiEvents = std::make_unique<vst::VstMidiEvent[]>(kMaxBlockEvents);
  m_pEvents = std::make_unique<vst::VstEventBlock<kMaxBlockEvents>>();
  m_pEvents->numEvents = 0;
  m_pEvents->reserved = 0;
  for (int i = 0; i < kMaxBlockEvents; ++i) {
    vst::VstMidiEvent& e = m_pMidiEvents[static_cast<std::size_t>(i)];
    e = vst::VstMidiEvent{};
    e.type = vst::kVstMidiType;
    e.byteSize = 24;
    m_pEvents->events[i] = reinterpret_cast<vst::VstEvent*>(&e);
  }
}

void CPlugInHolder::CopyMidiData(vst::VstMidiEvent* record, const CEventInfo& event) {
  record->midiData[0] = static_cast<char>(event.m_Message[0]);
  record->midiData[1] = static_cast<char>(event.m_Message[1]);
  record->midiData[2] = static_cast<char>(event.m_Message[2]);
}

void CPlugInHolder::StartFrames(int frames) {
  // The frame clock moves once per frame of this holder, from the block start the engine set;
  // it is never advanced for other plug-ins, so every plug-in sees the same time.
  const double blockStart = EngineState().m_FrameTimeMs.load(std::memory_order_acquire);
  if (blockStart != m_BlockStart) {
    m_BlockStart = blockStart;
    m_FirstInBlock = 0;
  } else {
    m_FirstInBlock = m_FrameInBlock + 1;
  }
  m_FrameInBlock = m_FirstInBlock + frames - 1;
}

double CPlugInHolder::FrameTime(std::int64_t frameInBlock) const {
  return m_BlockStart +
         static_cast<double>(frameInBlock) * 1000.0 / static_cast<double>(std::max(m_SampleRate, 1));
}

void CPlugInHolder::ProcessBlock(float** inputs, float** outputs, int frames) {
  StartFrames(frames);
  // A switch that found the plug-in held left its blocks to be emptied here.
  if (m_bClearOwed.load(std::memory_order_acquire)) {
    m_bClearOwed.store(false, std::memory_order_relaxed);
    ClearBlocks();
  }
  if (m_pEffect == nullptr || !m_bMainsOn.load(std::memory_order_acquire)) {
    // Switched on again, the plug-in starts from a silent block.
    if (m_Fill != 0 || m_NumEvents != 0) ClearBlocks();
    return;
  }
  CMidiFile* file = m_pMidiFile.load(std::memory_order_relaxed);
  const bool fileOn = file != nullptr && !m_bMidiFilePaused.load(std::memory_order_relaxed);
  // A plug-in that said at loading that it receives MIDI events gets them too: VST 2.4 plug-ins
  // no longer ask for them with audioMasterWantMidi.
  const bool midi = (fileOn || Devices().PlugInMidiInput.load(std::memory_order_acquire) != nullptr) &&
                    (m_bWantsMidi.load(std::memory_order_acquire) || m_pMidiEvents != nullptr);
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, kBlockFrames - m_Fill);
    if (midi) GatherMidiEvents(n, done);
    for (int c = 0; c < kCallerChannels; ++c) {
      std::copy_n(inputs[c] + done, n, m_pBlockInputs[static_cast<std::size_t>(c)] + m_Fill);
      std::copy_n(m_pBlockOutputs[static_cast<std::size_t>(c)] + m_Fill, n, outputs[c] + done);
    }
    m_Fill += n;
    done += n;
    if (m_Fill == kBlockFrames) {
      RunBlock();
      m_Fill = 0;
    }
  }
  if (midi && fileOn) m_FileTime.store(file->m_TempoTime, std::memory_order_relaxed);
}

void CPlugInHolder::ClearBlocks() {
  // The block last processed is output while the next is gathered: it must not outlive the use.
  if (m_pBlockOut) std::fill_n(m_pBlockOut.get(), static_cast<std::size_t>(m_Channels) * kBlockFrames, 0.0f);
  m_Fill = 0;
  m_NumEvents = 0;
}

void CPlugInHolder::RunBlock() {
  const std::size_t values = static_cast<std::size_t>(m_Channels) * kBlockFrames;
  // A plug-in that leaves a channel unwritten gives silence there.
  std::fill_n(m_pBlockOut.get(), values, 0.0f);
  // A plug-in that now reports more channels than it was given would write past them.
  const bool fits = m_pEffect->numInputs <= m_Channels && m_pEffect->numOutputs <= m_Channels;
  if (!fits || !AcquireForEngine()) {
    // The events act at the next block's start.
    for (int i = 0; i < m_NumEvents; ++i) m_pMidiEvents[static_cast<std::size_t>(i)].deltaFrames = 0;
    return;
  }
  ++t_HeldDepth;
  if (m_NumEvents > 0) {
    m_pEvents->numEvents = m_NumEvents;
    m_PlugIn.Dispatch(vst::effProcessEvents, 0, 0, m_pEvents.get());
    m_NumEvents = 0;
  }
  m_PlugIn.ProcessReplacing(m_pBlockInputs.get(), m_pBlockOutputs.get(), kBlockFrames);
  --t_HeldDepth;
  ReleaseFromEngine();
}

void CPlugInHolder::GatherMidiEvents(int frames, int firstInCall) {
  bool asked = false;
  bool receives = false;
  int n = 0;  // events taken in the current frame
  int frame = 0;
  auto take = [&](const CEventInfo& event) {
    if (!asked) {
      receives = m_pMidiEvents != nullptr && m_PlugIn.CanDo("receiveVstMidiEvent") > 0;
      asked = true;
    }
    if (receives) {
      vst::VstMidiEvent& record = m_pMidiEvents[static_cast<std::size_t>(m_NumEvents++)];
      CopyMidiData(&record, event);
      record.deltaFrames = m_Fill + frame;
    }
    ++n;
  };
  // At most kMaxEvents per frame: what does not fit stays in the file or the input queue for the
  // next frames.
  auto room = [&] { return n < kMaxEvents && m_NumEvents < kMaxBlockEvents; };

  CMidiFile* file = m_pMidiFile.load(std::memory_order_relaxed);
  const bool fileOn = file != nullptr && !m_bMidiFilePaused.load(std::memory_order_relaxed);
  CMidiIn* input = Devices().PlugInMidiInput.load(std::memory_order_acquire);
  if (input != nullptr) input->Attach(m_MidiCursor);
  for (frame = 0; frame < frames; ++frame) {
    n = 0;
    if (fileOn) {
      for (int reads = 0; room() && reads < kMaxFileReadsPerFrame && file->EventDue(); ++reads) {
        if (const CEventInfo* event = file->GetDueEvents()) take(*event);
      }
      file->EndFrame();
    }
    if (input != nullptr) {
      CEventInfo event;
      const double time = FrameTime(m_FirstInBlock + firstInCall + frame);
      while (room() && input->NextDueEvent(m_MidiCursor, time, event)) take(event);
    }
    if (file != nullptr) file->LoopIfEnded();
  }
}

void CPlugInHolder::SetSampleRate(int rate) {
  m_SampleRate = rate;
  if (m_pEffect != nullptr) {
    m_WantedRate.store(rate, std::memory_order_release);
    Publish();
    ApplyWhenFree();
  }
  if (CMidiFile* file = m_pMidiFile.load(std::memory_order_relaxed)) file->SetSampleRate(rate);
}

void CPlugInHolder::SetMidiFile(CMidiFile* file) {
  m_pMidiFile.store(file, std::memory_order_relaxed);
  m_FileTime.store(file != nullptr ? file->m_TempoTime : -1.0f, std::memory_order_relaxed);
}

void CPlugInHolder::Resume() {
  m_Info.m_bStringsRefreshed = false;
  m_bInUse = true;
  if (m_pEffect != nullptr) {
    m_WantedSwitch.store(static_cast<std::uint64_t>(NextStamp()) << 32 | 1, std::memory_order_release);
    Publish();
    // Left to the plug-in's next taker, the blocks are emptied by the next frame, whether or
    // not the GUI's idle call has switched the plug-in on by then.
    ClearBlocksNowOrOwed();
  }
  m_bShowEditorRequest = true;
  m_Info.m_bValid = true;
  m_Info.m_bPlugInLoaded = true;
}

void CPlugInHolder::ClearBlocksNowOrOwed() {
  if (!AcquireForEngine()) {
    m_bClearOwed.store(true, std::memory_order_release);
    return;
  }
  ClearBlocks();
  ReleaseApplying(kBusyProcess);
}

void CPlugInHolder::CloseIfKeepsWorking() {
  bool free = false;
  if (!m_bOwnThreads || m_pEffect == nullptr || !m_bInUse.compare_exchange_strong(free, true)) return;
  m_bLoaded.store(false, std::memory_order_release);
  if (m_bPlugInOn) m_PlugIn.Dispatch(vst::effMainsChanged, 0, 0);
  m_bPlugInOn = false;
  m_PlugIn.Dispatch(vst::effClose);
  m_pEffect = nullptr;
  Devices().PlugInMemoryFreed.store(true, std::memory_order_release);
}

void CPlugInHolder::Retire() {
  // The GUI's idle call closes one it holds meanwhile.
  if (m_pEffect == nullptr || m_bHasEditorWindow.load(std::memory_order_acquire) || !AcquireForEngine()) return;
  ++t_HeldDepth;
  ApplyWanted();
  CloseIfKeepsWorking();
  --t_HeldDepth;
  ReleaseApplying(kBusyProcess);
}

void CPlugInHolder::Suspend() {
  // No longer in use before no longer on: see Idle.
  m_bInUse = false;
  m_bMainsOn = false;
  if (m_pEffect != nullptr) {
    // Switched off only when on: plug-ins refuse (some assert) a suspend without a resume.
    m_WantedSwitch.store(static_cast<std::uint64_t>(NextStamp()) << 32, std::memory_order_release);
    Publish();
    ClearBlocksNowOrOwed();
  }
  m_Info.m_bValid = false;
  m_bEditorShown = false;
  // The editor may have opened windows of its own (notices, file dialogs), which only closing
  // the editor takes down; hiding our window would leave them orphaned.
  if (m_bHasEditorWindow.load(std::memory_order_acquire))
    m_bCloseEditorRequest.store(true, std::memory_order_release);
}

int CPlugInHolder::Idle() {
  if (m_pEffect == nullptr) return 0;
  if (!HoldForGui()) return 0;
  ++t_HeldDepth;
  MaskFloatingPointExceptions();
  ApplyWanted();
  if (m_bCloseEditorRequest.load(std::memory_order_acquire)) {
    CloseEditor();
    m_bCloseEditorRequest.store(false, std::memory_order_release);
  }
  // A released plug-in stays switched off and without an editor until it is taken back.
  if (!m_bInUse.load(std::memory_order_acquire)) {
    // One whose library started threads of its own keeps working even switched off: it is
    // closed, once its editor is, and taken from reuse (claimed, so no component takes it).
    if (!m_pEditorForm) CloseIfKeepsWorking();
    --t_HeldDepth;
    ReleaseApplying(kBusyIdle);
    return 0;
  }
  if (!m_bMainsOn.load(std::memory_order_acquire)) {
    if (!m_bPlugInOn) m_PlugIn.Dispatch(vst::effMainsChanged, 0, 1);
    m_bPlugInOn = true;
    m_bMainsOn.store(true, std::memory_order_seq_cst);
    // Released meanwhile (Suspend clears the use, then the switch): frames stay off, and the
    // switch-off it asked is done as this call lets go.
    if (!m_bInUse.load(std::memory_order_seq_cst)) m_bMainsOn.store(false, std::memory_order_seq_cst);
  }
  if (m_bUpdateDisplayPending.exchange(false)) UpdateDisplay();
  if (m_bNeedsIdle.load(std::memory_order_acquire))
    m_bNeedsIdle.store(m_PlugIn.Dispatch(vst::effIdle) != 0, std::memory_order_release);
  if ((m_PlugIn.Flags() & vst::effFlagsHasEditor) != 0 && !m_pEditorForm && !m_bEditorTried)
    OpenEditor();
  const bool visible = Devices().PlugInEditorVisible.load(std::memory_order_acquire);
  if (m_pEditorForm && m_bEditorShown && m_pEditorForm->IsVisible() != visible) {
    if (visible) m_pEditorForm->Show();
    else m_pEditorForm->Hide();
  }
  if (m_bShowEditorRequest && m_pEditorForm) {
    m_bShowEditorRequest = false;
    if (visible) m_pEditorForm->Show();
    m_bEditorShown = true;
    m_EditorShownTick = GetTickCount();
  }
  if (m_pEditorForm && m_bEditorShown) m_PlugIn.Dispatch(vst::effEditIdle);
  --t_HeldDepth;
  ReleaseApplying(kBusyIdle);
  return 0;
}

void CPlugInHolder::OpenEditor() {
  m_bEditorTried = true;
  if ((m_PlugIn.Flags() & vst::effFlagsHasEditor) != 0 && Devices().PlugInEditorFactory != nullptr) {
    if (CPlugInEditorWindow* window = Devices().PlugInEditorFactory()) {
      m_pEditorForm.reset(window);
      m_PlugIn.Dispatch(vst::effEditOpen, 0, 0, window->NativeHandle());
      SizeEditorForm(window);
      m_bHasEditorWindow = true;
    }
  }
  m_bEditorShown = true;
}

void CPlugInHolder::CloseEditor() {
  if (!m_pEditorForm) return;
  m_bHasEditorWindow.store(false, std::memory_order_release);
  m_PlugIn.Dispatch(vst::effEditClose);
  m_pEditorForm.reset();
  m_bEditorTried = false;
  m_bEditorShown = false;
}

void CPlugInHolder::SizeEditorForm(CPlugInEditorWindow* window) {
  m_pEditRect = nullptr;
  m_PlugIn.Dispatch(vst::effEditGetRect, 0, 0, &m_pEditRect);
  char caption[40];
  m_PlugIn.GetString(vst::effGetEffectName, 0, caption, 32);
  window->SetCaption(caption);
  if (m_pEditRect != nullptr)
    window->SetClientSize(std::max(m_pEditRect->right - m_pEditRect->left, 0),
                          std::max(m_pEditRect->bottom - m_pEditRect->top, 0));
  window->m_OnClose = &CPlugInHolder::EditorFormClose;
  window->MoveTo(200, 200);
  // Editors the person closed stay hidden until asked for.
  if (Devices().PlugInEditorVisible.load(std::memory_order_acquire)) window->Show();
}

void CPlugInHolder::EditorFormClose(CPlugInEditorWindow* window) {
  window->Hide();
  Devices().PlugInEditorVisible.store(false, std::memory_order_release);
}

CVstInfoForDisplay* CPlugInHolder::GetInfoForDisplay() {
  if (m_pEffect != nullptr) {
    const bool reentered = t_HeldDepth > 0;
    // The GUI never waits for the engine: a plug-in busy processing (or hanging in it) is read
    // again by a later refresh, and its record's flags stay set for that one.
    const bool held = reentered || HoldForGui();
    m_bRefreshSkipped.store(!held, std::memory_order_relaxed);
    if (!held) {
      m_Info.m_MidiFileTime = m_FileTime.load(std::memory_order_relaxed);
      return &m_Info;
    }
    ++t_HeldDepth;
    if (m_bUpdateDisplayPending.exchange(false)) UpdateDisplay();
    const bool automated = m_Info.m_bAutomated.load();
    if (automated || m_Info.m_bProgramChangedByPlugIn) RefreshParamValues();
    if (m_bParamStringsStale || automated) RefreshParamStrings();
    --t_HeldDepth;
    if (!reentered) ReleaseApplying(kBusyIdle);
  }
  m_Info.m_MidiFileTime = m_FileTime.load(std::memory_order_relaxed);
  return &m_Info;
}

void CPlugInHolder::RefreshParamValues() {
  for (int i = 0; i < m_NumParams; ++i) {
    const float v = m_PlugIn.GetParameter(i);
    if (m_pParamValues[static_cast<std::size_t>(i)].load(std::memory_order_relaxed) != v)
      m_pParamValues[static_cast<std::size_t>(i)].store(v, std::memory_order_relaxed);
  }
}

void CPlugInHolder::RefreshParamStrings() {
  m_bParamStringsStale = false;
  for (int i = 0; i < m_NumParams; ++i) ReadParamText(i);
  m_Info.m_bStringsRefreshed = true;
}

bool CPlugInHolder::FindChangedParams(const float* values, short* first, short* last) {
  *first = 10000;
  *last = -1;
  if (m_pEffect == nullptr) return false;
  // Against the program last asked for, which the plug-in may not have had yet; one never
  // selected yet has no snapshot: every value counts as changed.
  const auto program = static_cast<std::size_t>(m_WantedProgram.load(std::memory_order_acquire) & 0xFFFF);
  const float* snapshot = m_pSnapshotOf[program].load(std::memory_order_acquire);
  for (int i = 0; i < m_NumParams; ++i) {
    // A NaN value follows the program: it never differs from the snapshot.
    if (values[i] == values[i] && (snapshot == nullptr || values[i] != snapshot[i])) {
      if (*first == 10000) *first = static_cast<short>(i);
      *last = static_cast<short>(i);
    }
  }
  return *first != 10000;
}

void CPlugInHolder::SetParam(int i, float value) {
  // A NaN value (a parameter the person never set) takes the program's value.
  const float v = value == value ? value : m_pCurSnapshot[i];
  m_pParamValues[static_cast<std::size_t>(i)].store(v, std::memory_order_relaxed);
  if (m_PlugIn.GetParameter(i) != v) {
    m_PlugIn.SetParameter(i, v);
    m_bParamStringsStale = true;
  }
}

void CPlugInHolder::ApplyParamRange(short first, short count, const float* values,
                                    bool resetOthers) {
  if (m_pEffect == nullptr) return;
  // A range from a chart made with another version of the plug-in is cut to its parameters.
  int from = first;
  int n = count;
  if (from < 0) {
    n += from;
    values -= from;
    from = 0;
  }
  n = std::max(std::min(n, m_NumParams - from), 0);
  if (n == 0 && !resetOthers) return;
  // The others go back to the program's values (NaN), which the plug-in's taker looks up.
  const std::uint64_t stamp = static_cast<std::uint64_t>(NextStamp()) << 32;
  const std::uint64_t programValue = stamp | std::bit_cast<std::uint32_t>(std::nanf(""));
  for (int i = 0; i < m_NumParams; ++i) {
    const bool given = i >= from && i < from + n;
    if (!given && !resetOthers) continue;
    m_pWantedParams[static_cast<std::size_t>(i)].store(
        given ? stamp | std::bit_cast<std::uint32_t>(values[i - from]) : programValue, std::memory_order_release);
  }
  Publish();
  ApplyWhenFree();
}

void CPlugInHolder::OnAutomate() {
  if (!m_bHasEditorWindow.load(std::memory_order_acquire)) return;
  m_Info.m_bAutomated = true;
  m_Info.m_AutomateCount.fetch_add(1);
}

void CPlugInHolder::OnEndEdit() {
  // An end without a begin is ignored: the count never goes below zero.
  int open = m_Info.m_OpenEdits.load();
  while (open > 0 && !m_Info.m_OpenEdits.compare_exchange_weak(open, open - 1)) {
  }
  m_Info.m_bEditEnded = true;
}

void CPlugInHolder::OnGetSampleRate() {
  m_PlugIn.Dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(m_SampleRate));
}

// Called by the plug-in: done at once when the calling thread already holds the plug-in (the
// report came from inside one of our calls), otherwise by the next idle or display refresh.
void CPlugInHolder::UpdateDisplay() {
  if (t_HeldDepth == 0) {
    m_bUpdateDisplayPending = true;
    return;
  }
  const auto p = static_cast<short>(m_PlugIn.Dispatch(vst::effGetProgram));
  if (m_CurProgram != -1 && p != m_CurProgram) {
    const int pending = m_PendingProgram.load();
    if (p == 0 && pending != 0) {
      SetProgram(static_cast<short>(pending));
      m_PendingProgram = 0;
    } else {
      m_Info.m_bProgramChangedByPlugIn = true;
      m_Info.m_ReportedProgram = static_cast<std::uint16_t>(p);
      m_CurProgram = p;
    }
  }
}

}  // namespace tarvex
