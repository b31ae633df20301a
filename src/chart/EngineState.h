#pragma once
// The engine's state that the devices, files, plug-ins, displays and the main window read or
// write (stream timing, the pending low-latency block size, the analysis point, the component
// lists the GUI drains, its clock and block walk), held in one object per engine; the one record of
// the states in use that the program's engines share; and the engine's tick clock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "chart/TTypedList.h"

namespace tarvex {

class CComponent;
class CComponentGroup;
class CComponentSubGroup;
class CGraphFeed;
class CHistoryState;
class TProcessingThrd;

// Wakes the processing thread when it sleeps because nothing is due, so that it runs a cycle now.
// Any thread: takes no lock and never allocates.
void WakeEngine();
// Waits until no engine cycle that began before the call is still running (a host callback, or a
// cycle of the processing thread on another thread than the caller's), so that what such a cycle
// may have read before the caller took it away (a card's device, read through a group's clock
// card) may be freed. Cycles wait for nothing (a held chart is spun for within a bounded budget),
// so this ends within one of them. Any thread but one running a cycle (there it returns at once).
void WaitForCyclesBegun();

// A position of the modification list that the GUI moves and the engine follows. Audio thread
// reads; GUI thread publishes by store, which wakes the processing thread.
class CEnginePosition {
 public:
  constexpr explicit CEnginePosition(std::int32_t value) : m_Value(value) {}
  CEnginePosition(const CEnginePosition&) = delete;
  CEnginePosition& operator=(const CEnginePosition&) = delete;
  std::int32_t load(std::memory_order order = std::memory_order_seq_cst) const {
    return m_Value.load(order);
  }
  void store(std::int32_t value, std::memory_order order = std::memory_order_seq_cst) {
    m_Value.store(value, order);
    WakeEngine();
  }
  CEnginePosition& operator=(std::int32_t value) {
    store(value);
    return *this;
  }
  operator std::int32_t() const { return load(); }

 private:
  std::atomic<std::int32_t> m_Value;
};

// The longest block the walk runs a series over.
inline constexpr int kMaxBlockFrames = 256;

// The engine's millisecond clock when not the system's tick count.
using TickSource = std::uint64_t (*)();

// The state of one engine. Made by its owner (CStateScope) before any thread of the engine
// runs and destroyed after the last has ended; each member states who reads and writes it.
class CEngineState {
 public:
  CEngineState();
  ~CEngineState();
  CEngineState(const CEngineState&) = delete;
  CEngineState& operator=(const CEngineState&) = delete;

  // The one processing thread; set by its constructor, cleared by its destructor.
  std::atomic<TProcessingThrd*> m_pProcessingThrd{nullptr};
  // How many driver threads are using the processing thread they found through m_pProcessingThrd.
  std::atomic<int> m_EngineUsers{0};

  // The group whose block was cut where a delay ran out and whose rest waits to be processed.
  // Engine thread (deleting that group clears it).
  std::atomic<CComponentGroup*> m_pCutGroup{nullptr};
  // A new low-latency block size in samples, or -1 when none: the next re-timing of a group uses
  // it. Written by the sound card and the engine, read by the engine.
  std::atomic<std::int32_t> m_PendingAsioBufferSize{-1};

  // Stream timing in milliseconds of the tick clock. Written by the engine (or by the low-latency
  // host when it runs the engine); m_FrameTimeMs holds the time of a block's first frame, from
  // which each plug-in holder counts its own frames to time the MIDI input's messages.
  std::atomic<double> m_StreamClockMs{0.0};
  std::atomic<double> m_FrameTimeMs{0.0};
  std::atomic<double> m_MsPerSample{0.0};
  std::atomic<double> m_StreamBlockMs{0.0};

  // The analysis point of the displays and its sub-group; only the group that holds that
  // sub-group feeds the graphs. Written on the engine thread by the changes that move it.
  std::atomic<CComponent*> m_pAnalysed{nullptr};
  std::atomic<CComponentSubGroup*> m_pAnalysedSubGroup{nullptr};
  // The component the frames leave out while the GUI applies its settings again (a failed
  // component's retry): the walk runs silence in its place and touches nothing of it, so the rest
  // of the chart plays on. Set and cleared with the chart held (a step lent to the callback).
  std::atomic<const CComponent*> m_pHeldOut{nullptr};
  // The rate of the sub-group whose components the frames leave out the same way while the
  // processing thread gives them a new rate (a component belongs to it when its m_pRate points
  // here); null when none. Set and cleared with the chart held (steps lent to the callback).
  std::atomic<const std::atomic<std::int32_t>*> m_pHeldOutRate{nullptr};

  // Set when a device was reopened or a sound card destroyed; the engine clears it and picks
  // every group's clocking card again. Any thread sets it (the devices reach it through
  // EngineState()); the engine's thread clears it.
  std::atomic<bool> DeviceChanged{false};

  // Set by the main window while it follows the engine; the engine applies no change and takes
  // no re-execute mark meanwhile.
  std::atomic<bool> m_bUpdating{false};
  // Non-zero while the engine advances the replay, applies changes or clears the chart, or does a
  // change's slow part off the chart's lock (a component made, a file opened, a rate given), all of
  // which append to the created, deleted and failed lists or write a component's error text. A
  // count of the marks held: the callback's lent step marks itself inside the processing thread's
  // slow part. With m_bUpdating it forms a store-load pair on each side, both sequentially
  // consistent: the GUI sets m_bUpdating and touches those lists only when this is 0; the engine
  // raises this and starts nothing of that when m_bUpdating is set.
  std::atomic<int> m_EngineEdits{0};

  // Lists that never own their components. m_JustCreated and m_JustDeleted are filled by the
  // engine while it applies changes and drained by the main window's timer while the engine
  // applies none (an entry of m_JustDeleted is an identity only, never dereferenced);
  // m_ServicedComponents is served by the GUI thread; m_FailedComponents holds components whose
  // settings failed to apply.
  TTypedList<CComponent> m_JustCreated{false};
  TTypedList<CComponent> m_JustDeleted{false};
  TTypedList<CComponent> m_ServicedComponents{false};
  TTypedList<CComponent> m_FailedComponents{false};
  // Components made for insertions whose changes went before placing them, kept until the window
  // may take them off the failed list (FreeUnplacedComponent). GUI thread only; after the lists,
  // so that they go first.
  std::vector<std::unique_ptr<CComponent>> m_Unplaced;

  // The oscilloscope's and the spectrum display's feeds; null while a display does not exist.
  // Set by the displays on the GUI thread before the engine runs a chart; read by every group
  // that feeds the analysis point.
  std::atomic<CGraphFeed*> m_pScopeFeed{nullptr};
  std::atomic<CGraphFeed*> m_pSpecFeed{nullptr};

  // Whether the engine runs in real time (the workbench's engine, whose output is heard): then a
  // write-file hands its full buffers to the disk writer and drops frames rather than wait for
  // the disk. False for the offline renderer, which never drops a frame. Set by the engine's owner
  // before its thread runs; read by the write-files on any thread.
  std::atomic<bool> m_bRealTime{false};
  // The offline renderer's clock in milliseconds, which its tick source reads: set by its thread
  // to the next due block's time before each cycle.
  std::atomic<std::uint64_t> m_RenderClock{0};
  // The type of the component whose settings are being made (SetCurrentCompType). The thread
  // that makes components.
  std::atomic<std::uint8_t> m_CurrentCompType{0};

  // The signal generators' noise: one pseudo-random sequence that every generator of the chart
  // draws from in turn, so that two noise generators play different samples. Engine thread only:
  // the frames of a cycle, which run under the chart's lock and never overlap.
  std::uint32_t m_NoiseRandom = 1;

  // The engine's clock when not the system's tick count (null); tests and the offline renderer
  // drive block timing with it. Any thread.
  std::atomic<TickSource> m_TickSource{nullptr};
  // The walk's block length (0: the frame walk). Any thread; the engine reads it at every buffer.
  std::atomic<int> m_BlockWalkFrames{kMaxBlockFrames};
  // Takes the clock and the walk's block length of the state in use before this one: they are
  // the program's choices, often made before the owner of a new state exists. Its owner's thread.
  void TakeChoicesOf(const CEngineState& before);
};

// The states the engines of a program share: the states in use, the process's own (in use while
// no owner has made any), the owners' states alive, oldest first, whose newest is in use, and
// the chart's structure generation. Process-wide because the components made by the factory from
// a chart file, the devices' driver threads and the history's free functions have no engine at
// hand; classes made with a state (the processing thread, the chart editor) keep their own
// reference. The pointers in use are moved only by CStateScope, on its owner's thread, while no
// engine thread runs; any thread reads them.
class CProcessStates {
 public:
  CProcessStates();
  ~CProcessStates();
  CProcessStates(const CProcessStates&) = delete;
  CProcessStates& operator=(const CProcessStates&) = delete;

  CEngineState m_Engine;
  std::atomic<CEngineState*> m_pEngine{&m_Engine};
  std::atomic<CHistoryState*> m_pHistory{nullptr};
  // Bumped at every change of a chart's structure; a group rebuilds its order when it differs
  // from the order's. Starts at 1 so that a group whose order was never built (generation 0)
  // builds it; one count for the program, so that a generation never repeats across its engines.
  std::atomic<std::uint64_t> m_StructureGeneration{1};
  // The owners' states alive (and those left behind). CStateScope only, one owner at a time.
  std::vector<std::pair<CEngineState*, CHistoryState*>> m_Live;
  // Last, so that it goes first at the program's end: its changes reach the engine's state as
  // they go.
  std::unique_ptr<CHistoryState> m_pOwnHistory;
};
extern CProcessStates g_States;

// The engine state in use (see CProcessStates). Any thread.
inline CEngineState& EngineState() { return *g_States.m_pEngine.load(std::memory_order_acquire); }
// The state in use while no owner has made one (a program or test that runs one engine).
CEngineState& ProcessEngineState();

// A driver thread's use of the processing thread (a callback cycle, a wake): the destructor takes
// the pointer away, then waits until every use that found it has ended, so that a sound server's
// thread never runs a cycle on a destroyed engine. Driver threads only; the use must be short.
class CEngineUse {
 public:
  CEngineUse() : m_State(EngineState()) {
    m_State.m_EngineUsers.fetch_add(1, std::memory_order_seq_cst);
    m_pEngine = m_State.m_pProcessingThrd.load(std::memory_order_seq_cst);
  }
  ~CEngineUse() { m_State.m_EngineUsers.fetch_sub(1, std::memory_order_release); }
  CEngineUse(const CEngineUse&) = delete;
  CEngineUse& operator=(const CEngineUse&) = delete;
  TProcessingThrd* Engine() const { return m_pEngine; }

 private:
  CEngineState& m_State;
  TProcessingThrd* m_pEngine;
};

// GUI side of the m_bUpdating and m_EngineEdits pair: sets m_bUpdating and answers whether the engine is out of its edit, so
// that the lists it appends to and the chart it edits may be touched until ReleaseEngineChanges.
// When false the engine is mid-edit: leave them for a later try (the engine never waits for the
// GUI). Call ReleaseEngineChanges either way. GUI thread.
bool HoldEngineChanges();
void ReleaseEngineChanges();

// Frees a component an insertion's change made but never placed (the change freed first): its
// settings may have failed as it was made, putting it on the failed list, where a stale entry
// would keep the window busy and could be taken for a later component at its address. It leaves
// the list as it is freed: at once when the engine is out of its edit, else kept until the
// window's next hold (HoldEngineChanges), so that the window never waits for the engine. GUI
// thread, outside its hold (changes are freed there).
void FreeUnplacedComponent(std::unique_ptr<CComponent> component);

// True on a thread while it runs an engine cycle (TProcessingThrd::ProcessCycle: the processing
// thread's, a driver's callback, the offline renderer's), lent steps included: code there is on the
// audio path and takes no lock another thread may hold. Thread-local: it tells which thread runs.
inline thread_local bool t_bInEngineCycle = false;
inline bool InEngineCycle() { return t_bInEngineCycle; }

// The engine's millisecond tick clock: 64-bit and monotonic. Any thread.
std::uint64_t EngineTickCount();
// Replaces the clock of the engine state in use (tests and the offline renderer drive block
// timing with it); null restores the system's tick count.
void SetEngineTickSource(TickSource source);

}  // namespace tarvex
