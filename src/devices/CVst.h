#pragma once
// The plug-in component: passes its two inputs through a VST 2 plug-in held by a CPlugInHolder,
// a frame or a block of frames per call, plays a MIDI file and the MIDI input into it, and does its idle work on the GUI
// thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chart/CTemplateComponent.h"
#include "devices/CDevicesContext.h"
#include "devices/CMidiFile.h"
#include "devices/CMidiIn.h"
#include "devices/CPlugInHolder.h"
#include "devices/CVstSettings.h"

namespace tarvex {

class CVst : public CTemplateComponent<CVstSettings> {
 public:
  // Its setting changes loads plug-ins and programs: the processing thread applies them.
  bool SettingChangeAppliesInCallback(const CBaseSettingInfo*) const override { return false; }
  // Channels the plug-in is given on each side; the first two are the component's connectors.
  static constexpr int kPlugInChannels = 16;

  CVst(int numInputs, int numOutputs, const CVstSettings* settings, int channels);
  // Releases the holder (which stays loaded for reuse), leaves the plug-in list, deletes the
  // MIDI file and the MIDI input unless sliders still use it. Engine thread, or the GUI thread
  // with the engine stopped.
  ~CVst() override;

  // One frame through the plug-in. Engine thread; allocates nothing.
  void Process() override;
  bool HasBlockLoop() const override { return true; }
  // The block through the plug-in, which runs it in whole blocks of its own (see
  // CPlugInHolder::ProcessBlock). Engine thread; allocates nothing.
  void ProcessBlock(const float* input, float* output, int frames) override;
  // The holder's display record, or once after a close the component's own empty one. GUI.
  CInfoForDisplay* GetInfoForDisplay() override;
  void ClearInfoForDisplay() override;
  void SetSampleRate(int rate) override;
  bool Tick(TMainForm*) override { return true; }
  // Reacts to one setting, by its name. The thread that applies settings.
  void SettingsChanged(CBaseSettingInfo* info) override;
  // A new plug-in or MIDI file waits until the opener has loaded or read it. Engine thread.
  bool SettingChangeReady(const CBaseSettingInfo* change, bool undo) override;

  // The GUI thread's idle work for the plug-in; called through IdleVstComponents.
  int Idle();
  static CPlugInHolder* FindFreeHolder(const char* path);
  // A free holder of the library taken for this component (marked in use), or null.
  static CPlugInHolder* ClaimFreeHolder(const char* path);
  bool MidiInStillNeeded() const;

  CPlugInHolder* Holder() const { return m_pHolder.load(std::memory_order_acquire); }
  CMidiIn* MidiIn() const { return m_pMidiIn; }
  CMidiFile* MidiFile() const { return m_pMidiFile.get(); }

 private:
  void CreateHolder();
  void ReportFileProblems();
  void SetHolderMidi();
  void CreateMidiIn();
  void DeleteMidiIn();
  // Deletes the own input, or keeps it for the sliders that use it without feeding plug-ins.
  void LetGoOfMidiIn();
  void Attach(CPlugInHolder* holder);
  void Release(CPlugInHolder* holder);
  int HolderRate() const;

  std::atomic<bool> m_bIdleRunning{false};
  std::atomic<bool> m_bClosedInfoPending{false};
  std::atomic<bool> m_bBusy{false};
  std::atomic<bool> m_bReAddPending{false};
  bool m_bResetOthers = false;
  std::atomic<CPlugInHolder*> m_pPrevHolder{nullptr};
  std::atomic<CPlugInHolder*> m_pHolder{nullptr};
  std::unique_ptr<CMidiFile> m_pMidiFile;
  CMidiIn* m_pMidiIn = nullptr;
  CVstInfoForDisplay m_Info;
  // Holders whose library did not load: never shared, kept until the component goes.
  std::vector<std::unique_ptr<CPlugInHolder>> m_UnloadedHolders;
  // Why the last plug-in or MIDI file open made nothing at all (it threw); empty otherwise.
  std::string m_OpenFailure;
  std::string m_MidiFailure;
  float m_PlugInInputs[kPlugInChannels] = {};
  float* m_pInputs[kPlugInChannels];
  float* m_pOutputs[kPlugInChannels];
  // The plug-in's channel buffers for a block, and the pointers passed to it.
  float m_BlockInputs[kPlugInChannels][CPlugInHolder::kMaxBlockFrames] = {};
  float m_BlockOutputs[kPlugInChannels][CPlugInHolder::kMaxBlockFrames] = {};
  float* m_pBlockInputs[kPlugInChannels];
  float* m_pBlockOutputs[kPlugInChannels];
};

// The GUI thread's idle calls for every plug-in component (main window idle, chart-close wait);
// then the memory that plug-ins closed since freed goes back to the system.
void IdleVstComponents();

// A plug-in call the engine has been in for longer than afterMs: the plug-in's name (its effect
// name, or its library's file name) and the tick count the call began at. GUI thread; never
// waits (a list busy elsewhere answers none).
struct CStalledPlugIn {
  std::string m_Name;
  std::uint64_t m_Since = 0;
};
bool FindStalledPlugIn(std::uint64_t now, std::uint64_t afterMs, CStalledPlugIn& stalled);
// A plug-in library the opener has been opening for longer than afterMs (its open call has not
// returned): its file name and how long. Any thread but the engine's.
bool FindStuckPlugInOpen(std::uint64_t afterMs, std::string& name, std::uint64_t& forMs);

}  // namespace tarvex
