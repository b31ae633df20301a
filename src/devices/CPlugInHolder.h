#pragma once
// One loaded VST 2 plug-in library: loads and opens the effect, answers its host calls, keeps
// its parameter and program information and a snapshot of the parameters per program, runs it
// on whole blocks of its own with the MIDI events of a MIDI file and of the MIDI input at their
// frames, and does its idle and editor work on the GUI thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "chart/CInfoForDisplay.h"
#include "chart/COpener.h"
#include "chart/TTypedList.h"
#include "devices/CDevicesContext.h"
#include "devices/CMidiIn.h"
#include "platform/vst/TVstPlugIn.h"

namespace tarvex {

// Plug-ins may leave floating-point traps enabled; the host runs with every exception masked.
void MaskFloatingPointExceptions();

class CMidiFile;

// The holder's display record, read by the VST editor window on the GUI thread. The flags are
// set by the processing thread or by the plug-in on any thread.
class CVstInfoForDisplay : public CInfoForDisplay {
 public:

  std::atomic<bool> m_bAutomated{false};
  std::atomic<bool> m_bProgramChangedByPlugIn{false};
  std::atomic<bool> m_bStringsRefreshed{false};
  std::atomic<bool> m_bProgramChanged{false};
  std::atomic<bool> m_bPlugInLoaded{false};
  bool m_bReceivesMidi = false;
  bool m_bHasEditor = false;
  bool m_bIsSynth = false;
  float m_MidiFileTime = -1.0f;
  std::atomic<bool> m_bValid{false};
  int m_NumInputs = 0;
  int m_NumOutputs = 0;
  char m_EffectName[33] = {};
  char m_Product[65] = {};
  char m_Vendor[65] = {};
  int m_VendorVersion = 0;
  std::atomic<std::uint16_t> m_AutomateCount{0};
  std::uint16_t m_NumParams = 0;
  std::uint16_t m_NumPrograms = 0;
  std::atomic<std::uint16_t> m_ReportedProgram{0};
  const std::atomic<float>* m_pParamValues = nullptr;
  std::atomic<const float*> m_pCurSnapshot{nullptr};
  char (*m_pParamNames)[30] = nullptr;
  char (*m_pParamTexts)[20] = nullptr;
  char (*m_pProgramNames)[25] = nullptr;
  // Gestures the plug-in's editor has begun and not yet ended (begin and end edit host calls),
  // and whether one ended since the window last looked; the window consumes the latter.
  std::atomic<int> m_OpenEdits{0};
  std::atomic<bool> m_bEditEnded{false};
};

// The window that hosts a plug-in's own editor, made by the GUI layer. GUI thread.
class CPlugInEditorWindow {
 public:
  virtual ~CPlugInEditorWindow() = default;
  // The native window handed to effEditOpen.
  virtual void* NativeHandle() = 0;
  virtual void SetCaption(const char* caption) = 0;
  virtual void SetClientSize(int width, int height) = 0;
  virtual void MoveTo(int left, int top) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  // Called when the user closes the window.
  void (*m_OnClose)(CPlugInEditorWindow* window) = nullptr;
};

class CPlugInHolder : private vst::TVstHostHandler {
 public:
  static constexpr int kMaxParams = 512;
  static constexpr int kMaxEvents = 100;
  // Channels the caller passes on each side; a plug-in that reports more gets spare channels, up
  // to kMaxChannels: one that reports more is refused.
  static constexpr int kCallerChannels = 16;
  static constexpr int kMaxChannels = 1024;
  // The engine waits for the GUI's call in the plug-in until that call has held it this long,
  // then leaves the block out (and every block while the call goes on) and leaves its settings
  // to the plug-in's next taker; it never waits longer than kBlockGiveUpMs for either.
  static constexpr std::uint64_t kBlockWaitMs = 250;
  static constexpr std::uint64_t kBlockGiveUpMs = 1000;
  // Undelivered file events (meta, system exclusive, deselected tracks) read at most per frame.
  static constexpr int kMaxFileReadsPerFrame = 1000;
  // The most frames one ProcessBlock call passes.
  static constexpr int kMaxBlockFrames = 256;
  // The frames of every processReplacing call, and the block size the plug-in is told: a power
  // of two and a multiple of 8, as real hosts give. Plug-ins may refuse other counts (some abort
  // the process on a count that is not a multiple of 8), so the holder never passes one: frames
  // are gathered into whole blocks, and the plug-in's output comes this many frames late.
  static constexpr int kBlockFrames = 64;
  static_assert(kBlockFrames <= vst::TVstPlugIn::kBlockSize && kBlockFrames % 8 == 0);
  // Event records of one block: kMaxEvents for each of its frames.
  static constexpr int kMaxBlockEvents = kMaxEvents * kBlockFrames;

  CPlugInHolder(const char* path, int sampleRate, CMidiFile* midiFile, CMidiIn* midiIn,
                const unsigned char trackSelection[8]);
  CPlugInHolder(const CPlugInHolder&) = delete;
  // The opener's work for a library: a CPreparedPlugIn whose holder has the library at path
  // loaded and opened at rate (48000 for 0), without MIDI file or input, and not yet in the
  // holder list. Opener's worker.
  static std::unique_ptr<CPrepared> OpenPrepared(const char* path, int rate);
  // Puts a holder made by the opener into the holder list (a loaded one only), as a holder made
  // in place puts itself. The thread that applies the component's settings.
  void List();
  CPlugInHolder& operator=(const CPlugInHolder&) = delete;
  ~CPlugInHolder() override;

  // One frame through the plug-in; see ProcessBlock.
  void ProcessFrame(float** inputs, float** outputs) { ProcessBlock(inputs, outputs, 1); }
  // frames (1 to kMaxBlockFrames) through the plug-in, kCallerChannels channel pointers on each
  // side, each holding frames floats. The inputs join the block being gathered and the outputs
  // are the plug-in's, kBlockFrames frames late; each time a block is whole it goes through the
  // plug-in in one processReplacing call, after the MIDI events due in its frames, each at its
  // frame (deltaFrames). While the plug-in is switched off the outputs are left as they are.
  // Processing thread or the host's callback; no allocation. While the GUI's call holds the
  // plug-in, the block is not run (its outputs are silent, its MIDI events go with the next
  // block): the callback never waits, the processing thread only for a GUI call of at most
  // kBlockWaitMs.
  void ProcessBlock(float** inputs, float** outputs, int frames);
  // The engine's calls that set the plug-in up (SetProgram, ApplyParamRange, SetSampleRate,
  // Resume, Suspend) wait for it only as long as a block does: while another call holds it (the
  // GUI's, in an editor that does not return), what they ask is kept and done, in order, by
  // whichever call takes the plug-in next, so that it ends up as the engine last asked.
  // Processing thread, or the host's callback, which never waits.
  //
  // Selects a program; true when the program already had a snapshot.
  bool SetProgram(short program);
  void Resume();
  // Releases the holder: the plug-in is switched off, and the GUI's next idle call closes its
  // editor (effEditClose) and destroys the editor window.
  void Suspend();
  // Closes a released plug-in whose library keeps threads of its own working, unless its editor
  // is still open (the GUI's idle call closes it after the editor); it is then no longer loaded
  // and never taken back. The thread that released it.
  void Retire();
  // Whether a released holder's editor still waits for the GUI's idle call to close it. Any
  // thread.
  bool EditorClosePending() const { return m_bCloseEditorRequest.load(std::memory_order_acquire); }
  // Gives the plug-in a new rate while it is switched off.
  void SetSampleRate(int rate);
  // The MIDI file played into the plug-in, or null (not owned). The thread that applies the
  // component's settings; the old file may be deleted once this returns.
  void SetMidiFile(CMidiFile* file);
  // GUI-thread work; returns 0. A released holder's call only closes its editor, and closes a
  // plug-in that keeps threads of its own working (it is then no longer loaded, and never
  // taken back: a component asking for its library gets a new holder).
  int Idle();
  // The display record refreshed from the plug-in. While the engine is in the plug-in it is not
  // read, and the record comes back at once as it stands (RefreshSkipped). GUI thread.
  CVstInfoForDisplay* GetInfoForDisplay();
  // The plug-in's own editor window, or null. GUI thread.
  CPlugInEditorWindow* EditorWindow() const { return m_pEditorForm.get(); }
  // Whether the last display refresh found the plug-in busy: its flags are kept for the next.
  bool RefreshSkipped() const { return m_bRefreshSkipped.load(std::memory_order_relaxed); }
  // The component's parameter values applied; a NaN value stands for the program's value.
  bool FindChangedParams(const float* values, short* first, short* last);
  void ApplyParamRange(short first, short count, const float* values, bool resetOthers);

  // The monotonic tick count (ms) at which the engine's call into the plug-in now running began
  // (a block, or a program, parameter, rate, switch or close call); 0 while none runs. Any thread.
  std::uint64_t ProcessingSince() const { return m_ProcessSince.load(std::memory_order_acquire); }
  // Whether ProcessFrame or Idle holds the plug-in now.
  bool InProcess() const { return m_Busy.load(std::memory_order_acquire) == kBusyProcess; }
  bool IdleRunning() const { return m_Busy.load(std::memory_order_acquire) == kBusyIdle; }
  bool MainsOn() const { return m_bMainsOn.load(std::memory_order_acquire); }
  vst::TVstLoadResult LoadResult() const { return m_LoadResult; }
  // Why a library that loaded was not taken (it failed while opening, or reports too many
  // channels); empty otherwise. Fixed at construction.
  const std::string& OpenError() const { return m_OpenError; }
  vst::TVstPlugIn& PlugIn() { return m_PlugIn; }
  float ParamValue(int i) const { return m_pParamValues[i].load(std::memory_order_relaxed); }
  short NumParams() const { return m_NumParams; }
  short NumPrograms() const { return m_NumPrograms; }
  short CurrentProgram() const { return m_CurProgram; }
  // Live MIDI messages this holder lost because it fell behind the input.
  std::uint64_t LostMidiMessages() const { return m_MidiCursor.m_Lost; }

  std::atomic<bool> m_bMidiFilePaused{false};
  std::atomic<bool> m_bInUse{true};
  std::atomic<bool> m_bShowEditorRequest{false};
  std::atomic<bool> m_bEditorShown{false};
  std::atomic<bool> m_bParamStringsStale{false};
  CVstInfoForDisplay m_Info;
  int m_SampleRate;
  char m_pPath[4096] = {};
  // Set through SetMidiFile; read by the processing thread only (the GUI reads the file's time
  // from m_FileTime, never the file).
  std::atomic<CMidiFile*> m_pMidiFile{nullptr};
  vst::AEffect* m_pEffect = nullptr;
  std::atomic<bool> m_bLoaded{false};
  std::atomic<bool> m_bWantsMidi{false};
  std::atomic<bool> m_bNeedsIdle{false};
  std::atomic<int> m_PendingProgram{0};

 private:
  enum : int { kBusyFree = 0, kBusyProcess = 1, kBusyIdle = 2 };

  vst::AEffect* Load(const char* path);
  // The calls that open and set up the effect, and what the holder reads from it.
  void OpenEffect();
  // Takes the plug-in for the engine (a block, or a setting): see ProcessBlock. Every hold of
  // the engine's is stamped (ProcessingSince), so that a call that never returns is found.
  bool AcquireForEngine();
  // One try at the engine's hold; expected gets the holder's flag when taken by another.
  bool TakeForEngine(int& expected);
  void ReleaseFromEngine();
  // Takes the plug-in for the GUI's idle or display work without waiting; false while busy.
  bool HoldForGui();
  void Release() { m_Busy.store(kBusyFree, std::memory_order_release); }
  // Lets go of the plug-in after doing what the engine asked meanwhile; takes it again (as who)
  // for what it asks while letting go, unless another call took it, which then does it.
  void ReleaseApplying(int who);
  // Takes the plug-in within the engine's bound and does what was asked; true when done now,
  // false when left to the call that holds it.
  bool ApplyWhenFree();
  // What the engine asked and the plug-in has not had yet, in order: a switch off, the rate, a
  // switch on, the program, the parameters. Holding the plug-in.
  void ApplyWanted();
  // A new request's stamp, and its publication (after its slots are written).
  std::uint32_t NextStamp() { return m_NextStamp.fetch_add(1, std::memory_order_relaxed) + 1; }
  void Publish() { m_Requests.fetch_add(1, std::memory_order_seq_cst); }
  // SetProgram's work, holding the plug-in.
  bool SelectProgram(short program);
  float* CaptureProgramParams(short program);
  void AllocMidiEvents();
  // Takes the events due in the next frames into the block's records, each at its frame in the
  // block (from m_Fill on). The frame clock stands at the first of them.
  void GatherMidiEvents(int frames, int firstInCall);
  // Runs the whole gathered block through the plug-in, its events first.
  void RunBlock();
  // Empties the block being gathered and silences the outputs waiting to be taken. The thread
  // that processes, or one holding the plug-in while none does.
  void ClearBlocks();
  // ClearBlocks at a switch, now when the plug-in can be taken, else by the next frame.
  void ClearBlocksNowOrOwed();
  // Moves the frame clock to the first of the next frames frames (the clock's time is then that
  // of the first) and past the others, so that the next call starts after them.
  void StartFrames(int frames);
  double FrameTime(std::int64_t frameInBlock) const;
  static void CopyMidiData(vst::VstMidiEvent* record, const CEventInfo& event);
  void OpenEditor();
  // Closes the plug-in's editor and destroys its window, so that no window the editor opened
  // outlives it. GUI thread, holding the plug-in.
  void CloseEditor();
  void SizeEditorForm(CPlugInEditorWindow* window);
  static void EditorFormClose(CPlugInEditorWindow* window);
  // Retire's work, holding the plug-in; only one side (this or a component) takes a free holder.
  void CloseIfKeepsWorking();
  void RefreshParamValues();
  void RefreshParamStrings();
  void ReadParamText(int i);
  // Parameter i := value (NaN: the current program's value), when the plug-in has another.
  void SetParam(int i, float value);
  void UpdateDisplay();

  // TVstHostHandler: the host-callback rows that need a loaded holder.
  bool Ready() const override { return m_bLoaded.load(std::memory_order_acquire); }
  void OnAutomate() override;
  void OnWantMidi() override { m_bWantsMidi.store(true, std::memory_order_release); }
  void OnNeedIdle() override { m_bNeedsIdle.store(true, std::memory_order_release); }
  void OnGetSampleRate() override;
  void OnUpdateDisplay() override { UpdateDisplay(); }
  void OnBeginEdit() override { m_Info.m_OpenEdits.fetch_add(1); }
  void OnEndEdit() override;

  vst::TVstPlugIn m_PlugIn{this};
  vst::TVstLoadResult m_LoadResult = vst::TVstLoadResult::NoLibrary;
  std::string m_OpenError;
  // The tick count at which the GUI's call last took the plug-in.
  std::atomic<std::uint64_t> m_GuiHoldSince{0};
  // One flag for both sides, taken by atomic exchange: processing, or idle and editor work.
  std::atomic<int> m_Busy{kBusyFree};
  std::atomic<bool> m_bMainsOn{false};
  std::atomic<std::uint64_t> m_ProcessSince{0};
  std::atomic<bool> m_bRefreshSkipped{false};
  // The plug-in's own switch state (effMainsChanged last sent with 1).
  bool m_bPlugInOn = false;
  // The library started threads while it was loaded and opened: released, it is closed.
  bool m_bOwnThreads = false;
  std::atomic<bool> m_bUpdateDisplayPending{false};
  // The MIDI file's playing time in seconds as of the last frame, -1 without a file: what the
  // display refresh shows.
  std::atomic<float> m_FileTime{-1.0f};
  bool m_bEditorTried = false;
  std::atomic<bool> m_bHasEditorWindow{false};
  // Set by Suspend while there is an editor window; the GUI's idle call closes the editor.
  std::atomic<bool> m_bCloseEditorRequest{false};
  std::unique_ptr<CPlugInEditorWindow> m_pEditorForm;
  short m_NumParams = 0;
  short m_CurProgram = -1;
  vst::ERect* m_pEditRect = nullptr;
  std::unique_ptr<vst::VstMidiEvent[]> m_pMidiEvents;
  std::unique_ptr<vst::VstEventBlock<kMaxBlockEvents>> m_pEvents;
  short m_NumPrograms = 0;
  std::unique_ptr<std::unique_ptr<float[]>[]> m_ppSnapshots;
  // The snapshots as any thread may look them up: null until the program is first selected.
  std::unique_ptr<std::atomic<const float*>[]> m_pSnapshotOf;
  int m_NumSnapshots = 0;
  float* m_pCurSnapshot = nullptr;
  std::unique_ptr<std::atomic<float>[]> m_pParamValues;
  std::unique_ptr<char[][30]> m_pParamNames;
  std::unique_ptr<char[][20]> m_pParamTexts;
  std::unique_ptr<char[][25]> m_pProgramNames;
  std::uint32_t m_EditorShownTick = 0;
  // The frame clock: block start as last seen, the place in the block of the first and of the
  // last frame of the frames being processed.
  double m_BlockStart = -1.0;
  std::int64_t m_FirstInBlock = 0;
  std::int64_t m_FrameInBlock = 0;
  CMidiIn::TCursor m_MidiCursor;
  // The block being gathered: m_Fill frames of it are in; the plug-in's outputs of the block
  // before, which the same frames of the callers take. One block per channel of m_Channels.
  int m_Fill = 0;
  int m_NumEvents = 0;  // event records taken for the block being gathered
  // Set by a switch off or on that could not take the plug-in: the next frame empties the
  // blocks, so that the plug-in starts again from silence.
  std::atomic<bool> m_bClearOwed{false};
  std::unique_ptr<float[]> m_pBlockIn;
  std::unique_ptr<float[]> m_pBlockOut;
  std::unique_ptr<float*[]> m_pBlockInputs;
  std::unique_ptr<float*[]> m_pBlockOutputs;
  // Channels passed to the plug-in: kCallerChannels, or more for a plug-in that reports more.
  int m_Channels = kCallerChannels;

  // What the engine asked, written by its calls whether or not they got the plug-in: a program
  // and each parameter's value (NaN: the program's) with the stamp of the request, in the high
  // 32 bits above the value's; the rate; a switch (1 on, 0 off) with its stamp. Requests
  // counts the requests published; the taker of the plug-in does those it has not done.
  std::atomic<std::uint32_t> m_NextStamp{0};
  std::atomic<std::uint32_t> m_Requests{0};
  std::atomic<std::uint64_t> m_WantedProgram{0};
  std::unique_ptr<std::atomic<std::uint64_t>[]> m_pWantedParams;
  std::atomic<int> m_WantedRate{0};
  std::atomic<std::uint64_t> m_WantedSwitch{0};
  // What the plug-in has had, kept by the thread that holds it.
  std::uint32_t m_RequestsDone = 0;
  std::uint32_t m_ProgramStampDone = 0;
  std::uint32_t m_SwitchStampDone = 0;
  std::unique_ptr<std::uint32_t[]> m_pParamStampDone;
  int m_PlugInRate = 0;
};

// A plug-in library loaded by the opener, waiting for the engine to take it.
class CPreparedPlugIn final : public CPrepared {
 public:
  std::unique_ptr<CPlugInHolder> m_pHolder;
};

}  // namespace tarvex
