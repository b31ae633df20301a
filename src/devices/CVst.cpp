#include "devices/CVst.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <thread>

#include "platform/kernel/Kernel.h"

namespace tarvex {

namespace {

void AppendToVstList(CVst* vst) {
  std::lock_guard<std::recursive_mutex> lock(Devices().VstListLock);
  if (Devices().VstList.IndexOf(vst) < 0) Devices().VstList.Add(vst);
}

void ClearRecord(CVstInfoForDisplay& info) {
  info.m_AutomateCount = 0;
  info.m_bAutomated = false;
  info.m_bProgramChangedByPlugIn = false;
  info.m_bStringsRefreshed = false;
  info.m_bProgramChanged = false;
  info.m_bPlugInLoaded = false;
}


}  // namespace

void IdleVstComponents() {
  Devices().VstIdleThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // The lock is held for the whole pass, so that no component is destroyed while it is served.
  {
    std::lock_guard<std::recursive_mutex> lock(Devices().VstListLock);
    std::vector<CVst*> components(Devices().VstList.begin(), Devices().VstList.end());
    for (CVst* vst : components) vst->Idle();
  }
  if (Devices().PlugInMemoryFreed.exchange(false, std::memory_order_acq_rel)) CompactHeap();
}

bool FindStalledPlugIn(std::uint64_t now, std::uint64_t afterMs, CStalledPlugIn& stalled) {
  std::unique_lock<std::recursive_mutex> lock(Devices().VstListLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  for (CVst* vst : Devices().VstList) {
    const CPlugInHolder* holder = vst->Holder();
    const std::uint64_t since = holder != nullptr ? holder->ProcessingSince() : 0;
    if (since == 0 || now < since || now - since <= afterMs) continue;
    stalled.m_Since = since;
    stalled.m_Name = holder->m_Info.m_EffectName;
    if (stalled.m_Name.empty()) {
      const char* slash = std::strrchr(holder->m_pPath, '/');
      stalled.m_Name = slash != nullptr ? slash + 1 : holder->m_pPath;
    }
    return true;
  }
  return false;
}

bool FindStuckPlugInOpen(std::uint64_t afterMs, std::string& name, std::uint64_t& forMs) {
  COpenInProgress open;
  if (!COpener::LongestOpen(afterMs, open) || open.m_Open != &CPlugInHolder::OpenPrepared) return false;
  const std::size_t slash = open.m_Name.find_last_of('/');
  name = slash == std::string::npos ? open.m_Name : open.m_Name.substr(slash + 1);
  forMs = open.m_ForMs;
  return true;
}

CVst::CVst(int numInputs, int numOutputs, const CVstSettings* settings, int channels)
    : CTemplateComponent<CVstSettings>(numInputs, numOutputs, settings, channels) {
  for (int i = 0; i < kPlugInChannels; ++i) {
    m_pInputs[i] = &m_PlugInInputs[i];
    m_pOutputs[i] = &m_Out[i];
    m_pBlockInputs[i] = m_BlockInputs[i];
    m_pBlockOutputs[i] = m_BlockOutputs[i];
  }
  m_bNeedsTick = true;
}

CVst::~CVst() {
  if (CPlugInHolder* holder = m_pHolder.load()) {
    Release(holder);
    // The GUI's next idle call closes the plug-in's editor; wait for it, a bounded time.
    const bool idleThread = std::this_thread::get_id() == Devices().VstIdleThread.load(std::memory_order_relaxed);
    for (int i = 0; i < 1000 && holder->EditorClosePending(); ++i) {
      if (idleThread) holder->Idle();
      else if (Devices().ShuttingDown.load()) break;
      if (holder->EditorClosePending()) Sleep(1);
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(Devices().VstListLock);
    Devices().VstList.Remove(this);
  }
  if (m_pMidiIn != nullptr) {
    LetGoOfMidiIn();
    // Kept for sliders: their windows may delete it now.
    if (m_pMidiIn != nullptr) m_pMidiIn->m_bFeedsPlugIns = false;
  }
}

void CVst::LetGoOfMidiIn() {
  if (!MidiInStillNeeded()) {
    DeleteMidiIn();
    return;
  }
  // Sliders still use the input: it stays, but stops feeding the plug-ins.
  CMidiIn* self = m_pMidiIn;
  Devices().PlugInMidiInput.compare_exchange_strong(self, nullptr);
}

int CVst::HolderRate() const {
  const int rate = m_pRate != nullptr ? m_pRate->load(std::memory_order_acquire) : 0;
  return rate != 0 ? rate : 48000;
}

void CVst::Process() {
  CPlugInHolder* holder = m_pHolder.load(std::memory_order_relaxed);
  if (holder == nullptr || !holder->m_bLoaded.load(std::memory_order_relaxed)) {
    // Without a plug-in the component is silent.
    m_Out[0] = m_Out[1] = 0.0f;
    return;
  }
  // The plug-in gets writable input buffers of its own; the frame's two values go into them.
  m_PlugInInputs[0] = m_In[0];
  m_PlugInInputs[1] = m_In[1];
  if (holder->m_pEffect->numInputs == 0)
    for (int i = 0; i < kPlugInChannels; ++i) m_PlugInInputs[i] = 0.0f;
  for (int i = 0; i < kPlugInChannels; ++i) m_Out[i] = 0.0f;
  m_bBusy.store(true, std::memory_order_release);
  holder->ProcessFrame(m_pInputs, m_pOutputs);
  m_bBusy.store(false, std::memory_order_release);
}

void CVst::ProcessBlock(const float* input, float* output, int frames) {
  if (frames <= 0) return;
  m_In.Set(input + 2 * (frames - 1));
  CPlugInHolder* holder = m_pHolder.load(std::memory_order_relaxed);
  if (holder == nullptr || !holder->m_bLoaded.load(std::memory_order_relaxed)) {
    std::fill_n(output, 2 * frames, 0.0f);
    m_Out[0] = m_Out[1] = 0.0f;
    return;
  }
  const bool noInputs = holder->m_pEffect->numInputs == 0;
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, CPlugInHolder::kMaxBlockFrames);
    const float* in = input + 2 * done;
    // The block's two inputs go into the plug-in's writable buffers before output (which may
    // be input) is written.
    for (int k = 0; k < n; ++k) {
      m_BlockInputs[0][k] = noInputs ? 0.0f : in[2 * k];
      m_BlockInputs[1][k] = noInputs ? 0.0f : in[2 * k + 1];
    }
    if (noInputs)
      for (int i = 2; i < kPlugInChannels; ++i) std::fill_n(m_BlockInputs[i], n, 0.0f);
    // Only the two connectors' channels are read back: a plug-in with fewer outputs, or one that
    // leaves a channel unwritten, gives silence there.
    std::fill_n(m_BlockOutputs[0], n, 0.0f);
    std::fill_n(m_BlockOutputs[1], n, 0.0f);
    m_bBusy.store(true, std::memory_order_release);
    holder->ProcessBlock(m_pBlockInputs, m_pBlockOutputs, n);
    m_bBusy.store(false, std::memory_order_release);
    float* out = output + 2 * done;
    for (int k = 0; k < n; ++k) {
      out[2 * k] = m_BlockOutputs[0][k];
      out[2 * k + 1] = m_BlockOutputs[1][k];
    }
    done += n;
    if (done == frames) {
      m_Out[0] = m_BlockOutputs[0][n - 1];
      m_Out[1] = m_BlockOutputs[1][n - 1];
    }
  }
}

void CVst::SetSampleRate(int rate) {
  if (CPlugInHolder* holder = m_pHolder.load()) holder->SetSampleRate(rate);
}

void CVst::SetHolderMidi() {
  CPlugInHolder* holder = m_pHolder.load();
  if (m_pMidiFile) m_pMidiFile->m_bLoop = m_pSettings->m_bLoop;
  if (holder != nullptr) holder->m_bMidiFilePaused = m_pSettings->m_bPaused;
}

void CVst::CreateMidiIn() {
  m_pMidiIn = new CMidiIn(0);
  Devices().PlugInMidiInput.store(m_pMidiIn, std::memory_order_release);
  m_pMidiIn->m_bFeedsPlugIns = true;
}

void CVst::DeleteMidiIn() {
  // No plug-in may keep reading an input that is gone.
  CMidiIn* self = m_pMidiIn;
  Devices().PlugInMidiInput.compare_exchange_strong(self, nullptr);
  delete m_pMidiIn;
  m_pMidiIn = nullptr;
}

// A holder taken into use plays this component's file (never one of its former user).
void CVst::Attach(CPlugInHolder* holder) {
  m_pHolder.store(holder, std::memory_order_release);
  holder->SetMidiFile(m_pMidiFile.get());
  if (m_pMidiFile) m_pMidiFile->SetSampleRate(holder->m_SampleRate);
  if (m_pPrevHolder.load() != nullptr) m_bReAddPending = true;
  else AppendToVstList(this);
}

void CVst::Release(CPlugInHolder* holder) {
  holder->Suspend();
  // The file stays with this component.
  holder->SetMidiFile(nullptr);
  holder->Retire();
}

void CVst::CreateHolder() {
  CPlugInHolder* holder = nullptr;
  m_OpenFailure.clear();
  std::unique_ptr<CPrepared> prepared = COpener::Take(&CPlugInHolder::OpenPrepared, m_pSettings->m_VstFileName);
  const bool inPlace = !prepared;
  // Opened here when the opener has nothing for it (a retry, or no worker): what the plug-in
  // throws is caught as the worker catches it.
  if (inPlace) prepared = COpener::Run(&CPlugInHolder::OpenPrepared, m_pSettings->m_VstFileName, HolderRate());
  auto* made = dynamic_cast<CPreparedPlugIn*>(prepared.get());
  if (made == nullptr || !made->m_pHolder) {
    // The open failed before it made a holder: no plug-in, and the reason on the component.
    m_OpenFailure = prepared ? prepared->m_Error : std::string("Out of memory.");
    if (!inPlace) COpener::Dispose(std::move(prepared));
    m_pHolder = nullptr;
    return;
  }
  // It gets here what a holder made by the component itself is given when made.
  holder = made->m_pHolder.release();
  if (m_pMidiIn != nullptr) Devices().PlugInMidiInput.store(m_pMidiIn, std::memory_order_release);
  if (m_pMidiFile) std::memcpy(m_pMidiFile->m_TrackSelection, m_pSettings->m_SelectedTracks, 8);
  if (holder->m_SampleRate != HolderRate()) holder->SetSampleRate(HolderRate());
  holder->List();
  if (!inPlace) COpener::Dispose(std::move(prepared));
  if (!holder->m_bLoaded || Devices().PlugInHolderList == nullptr) m_UnloadedHolders.emplace_back(holder);
  Attach(holder);
  SetHolderMidi();
}

// A library that was refused unopened (not a regular file, or outside the plug-in folders) and a
// MIDI file that could not be read put the component on the failed list with the reason.
void CVst::ReportFileProblems() {
  const CVstSettings& s = *m_pSettings;
  std::string text;
  const CPlugInHolder* holder = m_pHolder.load();
  const vst::TVstLoadResult result =
      holder != nullptr && !holder->m_bLoaded ? holder->LoadResult() : vst::TVstLoadResult::Loaded;
  const std::string openError = holder != nullptr && !holder->m_bLoaded ? holder->OpenError() : m_OpenFailure;
  if (s.m_VstFileName[0] != 0 && !openError.empty())
    text = std::string("Cannot open plug-in\n") + s.m_VstFileName + "\n\n" + openError;
  else if (result == vst::TVstLoadResult::NotAllowed)
    text = std::string("Plug-in not loaded\n") + s.m_VstFileName + "\n\nIt lies outside the plug-in folders.";
  else if (result == vst::TVstLoadResult::NotRegular)
    text = std::string("Cannot open plug-in\n") + s.m_VstFileName + "\n\nNot a regular file.";
  else if (m_pMidiFile && s.m_MidiFileName[0] != 0 && !m_pMidiFile->LoadError().empty())
    text = std::string("Cannot open MIDI file\n") + s.m_MidiFileName + "\n\n" + m_pMidiFile->LoadError();
  else if (s.m_MidiFileName[0] != 0 && !m_MidiFailure.empty())
    text = std::string("Cannot open MIDI file\n") + s.m_MidiFileName + "\n\n" + m_MidiFailure;
  SetErrorText(text.c_str());
  // A whole re-application meets the MIDI file before the plug-in: a refusal reported for the
  // old holder is withdrawn once the new one loads.
  if (!text.empty()) EngineState().m_FailedComponents.Add(this);
  else EngineState().m_FailedComponents.Remove(this);
}

CPlugInHolder* CVst::FindFreeHolder(const char* path) {
  if (Devices().PlugInHolderList == nullptr) return nullptr;
  for (CPlugInHolder* h : *Devices().PlugInHolderList)
    if (std::strcmp(h->m_pPath, path) == 0 && !h->m_bInUse && h->m_bLoaded) return h;
  return nullptr;
}

// The GUI's idle call may close a released holder meanwhile: the holder is taken by marking it
// in use, which only one side can do.
CPlugInHolder* CVst::ClaimFreeHolder(const char* path) {
  for (CPlugInHolder* h = FindFreeHolder(path); h != nullptr; h = FindFreeHolder(path)) {
    bool free = false;
    if (h->m_bInUse.compare_exchange_strong(free, true)) return h;
  }
  return nullptr;
}

bool CVst::MidiInStillNeeded() const {
  if (m_pMidiIn != nullptr) return m_pMidiIn->SliderCount() > 0;
  std::lock_guard<std::recursive_mutex> lock(Devices().VstListLock);
  for (CVst* other : Devices().VstList)
    if (other != this && other->m_pMidiIn != nullptr) return true;
  return false;
}

void CVst::SettingsChanged(CBaseSettingInfo* info) {
  m_bBusy = true;
  const char* name = info != nullptr ? info->Name() : "";
  MaskFloatingPointExceptions();
  CVstSettings& s = *m_pSettings;
  bool attached = false;
  bool existed = false;

  if (std::strcmp(name, "Input from MIDI device") == 0) {
    if (!s.m_bMidiInput) {
      if (m_pMidiIn != nullptr) LetGoOfMidiIn();
    } else if (m_pHolder.load() != nullptr && m_pMidiIn == nullptr) {
      CreateMidiIn();
    }
  }

  if (std::strcmp(name, "MIDI File name") == 0) {
    std::unique_ptr<CMidiFile> file;
    // Read off this thread when the opener has it; the file it replaces is freed there too.
    std::unique_ptr<CPrepared> prepared;
    if (s.m_MidiFileName[0] != 0) {
      prepared = COpener::Take(&CMidiFile::OpenPrepared, s.m_MidiFileName);
      if (!prepared) prepared = COpener::Run(&CMidiFile::OpenPrepared, s.m_MidiFileName, HolderRate());
    }
    m_MidiFailure.clear();
    auto* read = dynamic_cast<CPreparedMidi*>(prepared.get());
    if (read != nullptr && read->m_pFile) {
      file = std::move(read->m_pFile);
      file->SetSampleRate(HolderRate());
    } else if (prepared) {
      // The read failed before it made a file (out of memory): no file, and the reason.
      m_MidiFailure = prepared->m_Error;
      prepared.reset();
    }
    CPlugInHolder* holder = m_pHolder.load();
    if (holder != nullptr) holder->SetMidiFile(file.get());
    if (file && holder != nullptr) file->SetSampleRate(holder->m_SampleRate);
    std::swap(m_pMidiFile, file);
    // The file replaced (its tracks may take 64 MiB) is freed on the opener's worker.
    if (file) {
      auto carrier = std::make_unique<CPreparedMidi>();
      carrier->m_pFile = std::move(file);
      COpener::Dispose(std::move(carrier));
    }
    COpener::Dispose(std::move(prepared));
  }

  if (std::strcmp(name, "VST File name") == 0) {
    const bool empty = s.m_VstFileName[0] == 0;
    CPlugInHolder* holder = m_pHolder.load();
    if (holder != nullptr) {
      Release(holder);
      m_pPrevHolder = holder;
      m_bClosedInfoPending = empty;
    }
    if (empty) {
      if (holder != nullptr && s.m_bMidiInput && m_pMidiIn != nullptr && !MidiInStillNeeded())
        DeleteMidiIn();
      m_pHolder = nullptr;
    } else if (CPlugInHolder* found = ClaimFreeHolder(s.m_VstFileName)) {
      found->Resume();
      found->SetProgram(0);
      Attach(found);
      SetHolderMidi();
      attached = true;
    } else {
      CreateHolder();
    }
  }

  if (std::strcmp(name, "VST File name") == 0 || std::strcmp(name, "MIDI File name") == 0) ReportFileProblems();

  if (CPlugInHolder* holder = m_pHolder.load()) {
    if (CMidiFile* file = holder->m_pMidiFile.load())
      std::memcpy(file->m_TrackSelection, s.m_SelectedTracks, 8);
    SetHolderMidi();
    if (m_pMidiIn == nullptr && s.m_bMidiInput) CreateMidiIn();
  }

  CPlugInHolder* holder = m_pHolder.load();
  const bool loaded = holder != nullptr && holder->m_bLoaded;
  if (std::strcmp(name, "Program index") == 0 && s.m_VstFileName[0] != 0 && loaded) {
    existed = holder->SetProgram(s.m_ProgramIndex);
    if (m_bApplyingAll && s.m_ProgramIndex > 0) holder->m_PendingProgram = s.m_ProgramIndex;
  }

  // Within a whole re-application the reset carries from the plug-in and program settings to
  // "Mod params", which follows them in index order.
  m_bResetOthers = m_bResetOthers || attached || existed;

  if (std::strcmp(name, "Mod params") == 0) {
    if (loaded) {
      if (m_bApplyingAll && info->m_SubCount == 0) {
        short first = 0, last = -1;
        if (holder->FindChangedParams(s.m_ModParams, &first, &last))
          holder->ApplyParamRange(first, static_cast<short>(last - first + 1), &s.m_ModParams[first],
                                  m_bResetOthers);
        else
          holder->ApplyParamRange(0, 0, nullptr, m_bResetOthers);
      } else if (info->RangeFits(info->m_SubIndex, info->m_SubCount)) {
        holder->ApplyParamRange(static_cast<short>(info->m_SubIndex),
                                static_cast<short>(info->m_SubCount),
                                &s.m_ModParams[info->m_SubIndex], m_bResetOthers);
      }
    }
    m_bResetOthers = false;
  }
  if (!m_bApplyingAll) m_bResetOthers = false;
  m_bBusy = false;
}

bool CVst::SettingChangeReady(const CBaseSettingInfo* change, bool undo) {
  if (change == nullptr) return true;
  const bool plugIn = change->HasName("VST File name");
  if (!plugIn && !change->HasName("MIDI File name")) return true;
  char name[CVstSettings::kFileNameLength + 1];
  const char* now = plugIn ? m_pSettings->m_VstFileName : m_pSettings->m_MidiFileName;
  if (!TextAfterChange(*change, undo, now, name, sizeof name) || name[0] == '\0') return true;
  return plugIn ? CVstSettings::PlugInReady(name) : COpener::Request(&CMidiFile::OpenPrepared, name);
}

int CVst::Idle() {
  bool expected = false;
  if (!m_bIdleRunning.compare_exchange_strong(expected, true)) return 0;
  // The engine is changing the plug-in: this component is served at the next idle call.
  if (m_bBusy.load(std::memory_order_acquire)) {
    m_bIdleRunning = false;
    return 0;
  }
  MaskFloatingPointExceptions();
  if (CPlugInHolder* prev = m_pPrevHolder.load()) {
    // The released holder's idle call closes its editor; the component stays in the list (and
    // the holder here) until that is done.
    prev->Idle();
    if (!prev->EditorClosePending() && m_pPrevHolder.compare_exchange_strong(prev, nullptr)) {
      std::lock_guard<std::recursive_mutex> lock(Devices().VstListLock);
      Devices().VstList.Remove(this);
    }
  }
  if (m_pPrevHolder.load() == nullptr && m_bReAddPending.exchange(false)) AppendToVstList(this);
  if (CPlugInHolder* holder = m_pHolder.load()) holder->Idle();
  m_bIdleRunning = false;
  return 0;
}

CInfoForDisplay* CVst::GetInfoForDisplay() {
  if (CPlugInHolder* holder = m_pHolder.load()) return holder->GetInfoForDisplay();
  if (m_bClosedInfoPending.load() && !m_bBusy.load()) {
    m_bClosedInfoPending = false;
    m_Info.m_bPlugInLoaded = true;
    return &m_Info;
  }
  return nullptr;
}

void CVst::ClearInfoForDisplay() {
  CPlugInHolder* holder = m_pHolder.load();
  // What the plug-in reported waits for the refresh that reads it.
  if (holder != nullptr && holder->RefreshSkipped()) return;
  ClearRecord(holder != nullptr ? holder->m_Info : m_Info);
}

}  // namespace tarvex
