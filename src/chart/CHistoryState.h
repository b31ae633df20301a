#pragma once
// The history's state held in one object per engine: the modification list with its locks and the
// engine's target, the recording modes and hold keys, the merge window and the undo history.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "chart/EngineState.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CChartShape;
struct CLocation;
class CChange;
class CModifyComp;
class CUserAction;
enum class CHistoryRefusal;

// The state of one history. Made by its owner (CStateScope) with the engine's state; each member
// states who reads and writes it.
class CHistoryState {
 public:
  CHistoryState();
  ~CHistoryState();
  CHistoryState(const CHistoryState&) = delete;
  CHistoryState& operator=(const CHistoryState&) = delete;

  // The modes and hold keys of recording (GUI thread; the engine reads the pause mode).
  std::atomic<bool> m_bCombineHold{false};
  std::atomic<bool> m_bCombineMode{false};
  std::atomic<bool> m_bTimeHold{false};
  std::atomic<bool> m_bTimeMode{false};
  std::atomic<bool> m_bPauseMode{false};
  // F5 held: the engine holds the modifications as in pause mode.
  std::atomic<bool> m_bPauseHold{false};

  // Guards the modification list and its changes' fields, the engine's positions and replay state
  // and the engine state's component lists. Audio thread reads them holding it, taken with a
  // try-lock once per cycle: when the GUI holds it the cycle still processes the chart and leaves
  // the changes to a later cycle. GUI thread publishes by editing them holding it, briefly, never
  // while it waits for the engine; taken before m_ChartMutex by any thread that holds both.
  std::mutex m_HistoryMutex;
  // Guards the component chart: its groups and components, the ramps their frames step, the
  // controllers of those ramps (owned by changes in the list) and the timing of the replay's
  // delay. Audio thread reads and steps them holding it, taken with a try-lock that the callback
  // repeats for at most a sixteenth of its period; a cycle that still finds it held runs nothing
  // and counts as a miss. Other threads publish a structural change (its component made and its
  // settings applied beforehand, what it takes out freed afterwards), a discarded change with a
  // running ramp or a reset of the replay by holding it for a short step that starts just after a
  // callback.
  std::mutex m_ChartMutex;

  // The modification list (owns its changes). Audio thread reads it holding m_HistoryMutex and
  // never adds or removes; GUI thread publishes by appending and cutting holding m_HistoryMutex
  // (and m_ChartMutex too when a change it frees may still run a ramp).
  TTypedList<CChange> m_ChangeList{true};
  // Set after a slider merge marked a modification for re-execution; the engine clears it when it
  // has re-applied every marked change it may (Pause and the GUI's updating hold the marks back).
  std::atomic<bool> m_bReExecutePending{false};
  // Lowest list index at which a re-execute mark may have been set since the engine last looked
  // (INT32_MAX: none), so that the engine's look at the marks costs the changes from the list's end
  // down to it, not the whole list. A thread that sets a mark (or cuts the list below one) lowers it
  // after the mark and before m_bReExecutePending; the engine takes it by exchange.
  std::atomic<std::int32_t> m_ReExecuteFloor{0};
  // The target position: the last change the chart is to reach; -1 before the first. Moved on the
  // GUI thread only.
  CEnginePosition m_TargetIndex{-1};
  // First change of the loop being recorded, -1 none; whether a timed edit followed it. GUI
  // thread.
  std::int32_t m_LoopStartIndex = -1;
  bool m_bLoopArmed = false;
  // The change whose delay the next delay dialog asks for, null when none; deleting that change
  // clears it. GUI thread.
  CChange* m_pChangeToTime = nullptr;

  // Recording state; GUI thread only.
  bool m_bEditOpen = false;        // the last change recorded has kind 1
  bool m_bMergeWindow = false;     // set by the editor window after a slider change
  bool m_bChangeRecorded = false;
  bool m_bNavigating = false;      // a Back or Forward move is being followed
  bool m_bSliderChange = false;
  // The change that opened the merge window; only it takes merged values.
  CModifyComp* m_pMergeChange = nullptr;
  // The target before the first action of the undo history (the load position after a load, the
  // target at the moment the history was last cleared).
  std::int32_t m_HistoryBase = -1;
  // Longest wait for the engine, in milliseconds of the steady clock. Any thread.
  std::atomic<std::uint32_t> m_HistoryWaitMs{5000};
  // The serial number of the change made last (CChange::m_Serial). Any thread.
  std::atomic<std::uint64_t> m_NextChangeSerial{0};

  // History commands running (CHistoryCommandScope), and the changes recorded meanwhile: their
  // waits for the engine pump the window's events, which may record (a timer tick, a controller
  // moving a slider). Those are kept in order and recorded once the last command is done. GUI
  // thread.
  struct CQueuedChange {
    std::unique_ptr<CChange> m_pChange;
    bool m_bOpensMerge;
    bool m_bLoading;
    // Called when the change is refused once recorded (see UpdateChangeList); may be empty.
    std::function<void()> m_RefusedLater;
    // Puts the change's location at the target when it is recorded (see UpdateChangeList); may be
    // empty.
    std::function<bool(CChange&)> m_Locate;
  };
  int m_CommandDepth = 0;
  std::vector<CQueuedChange> m_QueuedChanges;

  // The undo history (owns its actions) and the index of the action Undo undoes (-1 none). GUI
  // thread.
  TTypedList<CUserAction> m_UserActions{true};
  std::int32_t m_CurrentAction = -1;

  // The GUI's hooks (SetHistoryPump, SetRecordNotice): what the history's waits for the engine
  // run, and what a recorded change calls. Set by the GUI thread; read on the GUI thread.
  std::atomic<void (*)()> m_pPump{nullptr};
  std::atomic<void (*)()> m_pRecordNotice{nullptr};
  // The GUI's hooks of SetDrawnChart. Set by the GUI thread; read on the GUI thread.
  std::atomic<std::int32_t (*)()> m_pDrawnPosition{nullptr};
  std::atomic<void (*)(CChartShape&, const CLocation&)> m_pDrawnShape{nullptr};
  // The GUI's hook of SetRefusalNotice. Set by the GUI thread; read on the GUI thread.
  std::atomic<void (*)(CHistoryRefusal)> m_pRefusalNotice{nullptr};
};

// The history state in use (see CProcessStates). Any thread.
inline CHistoryState& HistoryState() { return *g_States.m_pHistory.load(std::memory_order_acquire); }
// Lowers the history's re-execute floor to index (never raises it). Any thread.
inline void LowerReExecuteFloor(std::int32_t index) {
  std::atomic<std::int32_t>& floor = HistoryState().m_ReExecuteFloor;
  std::int32_t seen = floor.load(std::memory_order_acquire);
  while (index < seen && !floor.compare_exchange_weak(seen, index, std::memory_order_acq_rel)) {
  }
}
// The state in use while no owner has made one (a program or test that runs one engine).
CHistoryState& ProcessHistoryState();

}  // namespace tarvex
