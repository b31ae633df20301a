#pragma once
// The thread that runs the chart: each cycle collects the devices' finished buffers, takes
// re-execute marks, processes every due block of every group, advances the replay and applies
// the due changes, and re-picks the clocking cards when the devices changed. With the low-latency
// host the cycles run in its buffer switch, and this thread does the host's housekeeping and
// applies the changes the callback may not (those that allocate, open files or load plug-ins): it
// makes what they need outside the lock, and lends an insertion, deletion, connection, ramp start or end,
// a sub-group's rate change, a setting change that opens or loads (also one a drag marks to apply
// again), or the clearing of the chart so made
// ready to the callback, which applies it at the top of its next cycle (any other
// step it applies itself in a short locked step just after a callback); then it builds the new
// processing orders off the lock and publishes them for the callback to take up.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "chart/CComponentChart.h"
#include "chart/CHistoryState.h"
#include "chart/EngineState.h"
#include "platform/kernel/CWakeSignal.h"
#include "platform/kernel/TThread.h"

namespace tarvex {

class CChange;
class CDeferredFrees;
class CModifyComp;

class TProcessingThrd : public TThread {
 public:
  static constexpr std::uint32_t kSleepMs = 20;
  // The longest a cycle works through one group's backlog on the system's clock (ProcessGroups).
  static constexpr int kCatchUpMs = 50;
  // Who applies changes: this thread alone, the host's callback, this thread for the callback,
  // or the callback for this thread (a structural step lent to it, see LendStructuralStep).
  enum class ChangeStep { kAll, kCallback, kHandOver, kLent };

  // Highest normal priority; the engine positions at -1. Runs on the states given (those in use
  // by default) and sets their m_pProcessingThrd. The states outlive the thread.
  explicit TProcessingThrd(bool createSuspended, CEngineState& engine = EngineState(),
                           CHistoryState& history = HistoryState());
  ~TProcessingThrd() override;

  // One engine cycle. Engine thread (this thread, or the host's buffer switch with inCallback):
  // false when another thread held the chart and the cycle did nothing.
  bool ProcessCycle(bool inCallback = false);
  // Processes the due blocks of every group; a block of the timed group in which the delay runs
  // out is cut there, and the pass over that group ends.
  void ProcessGroups();
  // Where a part of the timed group's block that starts at frame from ends: at the frame where
  // the delay being waited for runs out (floor(delay x rate / 1000) frames of the group's stream
  // after the wait began), which then cuts the block, or at the block's end. Counts the part into
  // m_StepElapsed. Engine thread.
  int TimedPartEnd(CComponentGroup* g, int from);
  // Puts the engine at a position without applying anything; restamps every group's clock.
  // GUI thread, holding m_HistoryMutex and m_ChartMutex (no cycle runs meanwhile), or before the
  // thread runs.
  void Reset(int index);
  // Takes the re-execute marks of the changes and applies the marked ones that are applied already
  // again, in place, with every change after them up to the applied position (the run of setting
  // modifications that ends the applied part of the list), so that their merged values reach the
  // components; the positions do not move. Marks of changes not applied yet are dropped: those
  // apply with their merged values anyway. In the callback, a run with a change that does not
  // apply there is left to this thread. True when it applied any. Called by ExecuteChanges,
  // which Pause and the GUI's updating hold back.
  bool TakeMarkedChanges(ChangeStep step);
  // Restarts the replay at the target.
  void ResyncReplay();
  // Moves the replay position toward the target: waits each change's delay, plays loops and
  // starts gradual changes. In the callback it stops before starting or dropping a ramp (its
  // record is made or freed) and hands the replay to this thread, unless it runs a step lent with
  // the ramp prepared (CModifyComp::RampReady, EndsRampInCallback).
  void PlayModifications(bool inCallback = false);
  // Applies (or undoes) the changes between the applied and the replay position; true when it
  // applied or undid any. In the callback it stops before a change that does not apply there (a
  // lent step also applies gradual changes, ending their ramps) and hands the rest to this thread; on this thread in the host's mode it stops before a second
  // change that needs preparing, so that each is prepared outside the lock.
  bool ExecuteChanges(ChangeStep step = ChangeStep::kAll);
  // In the host's mode: makes what the next handed-over change needs, then lends the step to
  // the callback (LendStructuralStep) or, when it cannot, just after a callback applies the
  // handed-over changes holding m_HistoryMutex and m_ChartMutex, at least one change and no
  // further one that does not apply in the callback once the hold has lasted an eighth of a
  // period; builds and publishes the new processing orders off the chart's lock; what the changes
  // take out is freed once the callback runs the new orders. While the main window reads the
  // engine's lists (m_bUpdating) no change may apply: the step is left, the hand-over armed again,
  // and lent once the window lets go, never taken holding the chart for that; meanwhile this
  // thread holds nothing and returns to its loop, whose safe point a suspension the window asks
  // for reaches. This thread.
  void ApplyHandedOverChanges();
  // In the host's mode: when the next handed-over step is the clearing of the chart, one
  // insertion or deletion, or one connect or disconnect, that can be made allocation-free
  // (CInsOrDel::PrepareAllocationFree, CModifyConnection::PrepareAllocationFree),
  // the start of a ramp (CModifyComp::PrepareRamp), ending or dropping one, or a sub-group's rate
  // change or a setting change the callback may not apply (their heavy part done here, on what
  // they change held out of the frames: HoldOutForChange), prepares it and lends it to the callback, which applies it at the top of its next cycle
  // while this thread keeps m_HistoryMutex for it and waits (the callback never waits for the
  // chart). Settings marked to apply again go with the step, those the callback may not apply done
  // here first (HoldOutMarkedRun). kLent when the callback took it; with nothing applied (a marked
  // setting may have reached its component, the run still marked) and the step then this thread's,
  // kUnclaimed when no callback cycle began within 50 ms, lent again for half a second (none was
  // due, so a step taken holding the chart next costs none), kNotLent when the step is not of that
  // kind. When the main
  // window held the engine's lists (m_bUpdating), at the check or when the callback came to the
  // step, it is kWithheld and applied no change: it is to be lent again once the window lets go.
  // The engine stays marked as editing (m_EngineEdits) from the check through the end of a slow
  // part, which may append to its lists. This thread, holding m_HistoryMutex and not m_ChartMutex;
  // what the step retires goes to frees.
  // carried: whether the step lent held anything to do (a change, the chart's clearing, settings to
  // apply again, a ramp to start); a step lent for a hand-over already taken holds none.
  enum class LendOutcome { kLent, kWithheld, kUnclaimed, kNotLent };
  LendOutcome LendStructuralStep(CDeferredFrees& frees, bool* carried = nullptr);
  // Prepares the ramps a lent step may start (CModifyComp::PrepareRamp) into m_PreparedRamps and
  // reserves room in frees for the records starting, ending or dropping ramps retires; the
  // prepared ramps are dropped once the step ran (DropPreparedRamps). This thread, holding
  // m_HistoryMutex and not m_ChartMutex.
  void PrepareRamps(CDeferredFrees& frees);
  void DropPreparedRamps();
  // Runs step(context) with the chart held, for a thread holding m_HistoryMutex (so that no cycle
  // applies changes meanwhile) that must not hold the chart itself: while the low-latency host runs
  // the cycles, lends it to the callback, which runs it at the top of its next cycle, and waits at
  // most a second for it (only a host that stalls takes longer); otherwise, or when no callback
  // came, runs it here holding m_ChartMutex taken between two callbacks (LockChart). The step waits for nothing, does not throw and allocates
  // nothing but within frees' reserved room, where what it retires goes. GUI thread, holding
  // m_HistoryMutex and not m_ChartMutex.
  void RunOnChart(void (*step)(void* context) noexcept, void* context, CDeferredFrees& frees);
  // Lends step(context) to the low-latency host's callback as RunOnChart does, but waits at most
  // `wait` for it and never takes the chart: false, with the step withdrawn and nothing run, when
  // no cycle came meanwhile (a host that stalls). For a reader that can try again later. GUI
  // thread, holding m_HistoryMutex and not m_ChartMutex, while the host runs the cycles.
  bool TryRunOnChart(void (*step)(void* context) noexcept, void* context, CDeferredFrees& frees,
                     std::chrono::milliseconds wait);
  // Holds the component out of the frames (CEngineState::m_pHeldOut): the walk plays silence in
  // its place and touches nothing of it, so that the caller may change it off the chart's lock
  // while the rest of the chart plays; PutBack puts back what is held out. Each takes effect at a
  // cycle's start (RunOnChart; what it retires goes to frees). A thread holding m_HistoryMutex
  // and not m_ChartMutex (the GUI's retry of a failed component, with this thread suspended, or
  // this thread for a change), holding out one part at a time and putting it back before it lets
  // go of the list.
  void HoldOut(CComponent& component, CDeferredFrees& frees);
  void PutBack(CDeferredFrees& frees);
  // When a wait for the callback may sleep until, sparing the callback the system call that wakes
  // a sleeper: the next cycle's expected end (the last one's end, a period and an eighth on), or
  // an eighth of a period from now while that cycle is late; none (the callback is to wake the
  // waiter) outside the host's mode or once three periods passed with no cycle (a host that
  // stalls or stopped). Any thread but the driver's.
  std::optional<std::chrono::steady_clock::time_point> NextCycleEnd(std::chrono::steady_clock::time_point now) const;
  // Sleeps until a callback cycle ends after ticket (m_CallbackSignal) or until `until`: till the
  // next cycle's expected end without a wake where NextCycleEnd gives one, else woken by the
  // callback. Any thread but the driver's.
  void SleepForCycleEnd(std::uint32_t ticket, std::chrono::steady_clock::time_point until) const;
  // Whether the structural step has held the chart an eighth of the host's period since it took
  // it (m_StepLockedNs). This thread.
  bool StepHeldLong() const;
  // While the low-latency host runs the cycles: waits (at most 50 ms) until a callback cycle has
  // just ended, so that a short locked step taken next falls between two callbacks. Returns at
  // once in the other modes. Any thread but the driver's.
  void WaitForCallbackEnd() const;
  // Whether a hold of a few microseconds taken now ends before the next callback: always outside
  // the low-latency host's mode; in it, while no buffer switch runs and less than three quarters
  // of a period have passed since the last one ended. Never waits. Any thread but the driver's.
  bool BetweenCallbacks() const;
  // Text of the last exception a cycle ended with (empty when none). Engine thread writes; for
  // diagnostics only.
  const std::string& LastCycleError() const { return m_LastCycleError; }
  // Modifications refused because the chart held no place for them (a component or link that
  // did not fit). The thread that applies changes counts; any thread reads.
  std::atomic<std::uint32_t> m_RefusedChanges{0};

  std::uint32_t m_SleepMs = kSleepMs;
  // Set by an offline renderer before it runs cycles: every change applies at its frame, opening
  // what it names in place, since no audio waits and the output must not depend on timing.
  bool m_bOpenInPlace = false;
  std::int32_t m_Direction = 0;
  // The replay's state below: the audio thread reads and writes it holding m_HistoryMutex (the
  // delay's timing, which the frames count, holding m_ChartMutex as well); the GUI thread
  // publishes a new position through Reset, holding both.
  // The chart it runs; set before the thread is first resumed.
  CComponentChart* m_pChart = nullptr;
  std::uint64_t m_StepStartTick = 0;
  CChange* m_pCurrentChange = nullptr;
  std::uint32_t m_StepDuration = 0;
  std::int32_t m_LoopCount = -1;
  // The group whose stream time measures the current delay.
  CComponentGroup* m_pTimedGroup = nullptr;
  std::int32_t m_CutSample = 0;
  // Milliseconds of the delay elapsed: of the timed group's stream, or of the wall clock.
  double m_StepElapsed = 0.0;
  CChange* m_pPendingGradual = nullptr;
  // The change just reached sends the replay back to its loop start. Engine thread only.
  bool m_bLoopBack = false;
  // Set by the GUI to have every group deleted at the end of the next cycle; cleared when done.
  std::atomic<bool> m_bClearChart{false};
  // True while the thread sleeps between cycles or waits for a device callback.
  std::atomic<bool> m_bIdle{false};
  // Positions of the modification list (-1 before the first change); the GUI reads them.
  std::atomic<std::int32_t> m_ReplayIndex{-1};
  std::atomic<std::int32_t> m_NextIndex{-1};
  std::atomic<std::int32_t> m_ExecutedIndex{-1};
  std::atomic<std::int32_t> m_AppliedIndex{-1};
  // Lowest re-execute mark taken, -2 none; the GUI resets it.
  std::atomic<std::int32_t> m_MarkedIndex{-2};
  std::uint64_t m_PassEndTick = 0;
  std::uint64_t m_PrevPassEndTick = 0;
  // Callback cycles run without the chart because another thread held it (silence was played),
  // and callback cycles that ran it. Written by the host's callback; read by tests and the bench.
  std::atomic<std::uint64_t> m_CallbackMisses{0};
  std::atomic<std::uint64_t> m_CallbackCycles{0};
  // Callback cycles that took more than half the host's period (twice m_CallbackBudgetNs) from
  // the engine's entry to its end: a dropout the chart's own time caused or came near to. Written
  // by the host's callback; read by tests and the bench.
  std::atomic<std::uint64_t> m_CallbackOverruns{0};
  // Moved by the host's callback at the end of every cycle (a lent step's end included); the
  // waits for the callback (LendStep, TakeUpPublishedOrders, WaitForCallbackEnd) sleep on it.
  // The callback notifies; any other thread waits.
  CWakeSignal m_CallbackSignal;
  // Steady-clock time (ns) at which the last callback cycle ended.
  std::atomic<std::int64_t> m_CallbackEndNs{0};
  // How soon after a callback's end a step between callbacks must start: a quarter of the host's
  // period. Written by this thread in the host's mode; the callback reads it for how long it may
  // wait for the chart (a quarter of it).
  std::atomic<std::int64_t> m_CallbackBudgetNs{250000};
  // The callback left changes (or the clearing of the chart) to this thread.
  std::atomic<bool> m_bHandOver{false};
  // Structural steps the callback applied for this thread, and those this thread applied itself
  // holding the chart; of the latter, those it could not lend (not of a kind the callback applies,
  // a slow part that failed, a lent step before it that moved nothing, a lend a callback passed
  // by): the others were lent and no callback cycle began within the lend's wait, none being due.
  // The callback counts the lent steps as it ends each, this thread the others; tests and the
  // soak's report read.
  std::atomic<std::uint64_t> m_LentSteps{0};
  std::atomic<std::uint64_t> m_LockedSteps{0};
  std::atomic<std::uint64_t> m_UnlendableSteps{0};

 protected:
  void Execute() override;

 private:
  // Whether a group is clocked by a callback device that will wake the thread.
  bool IsClockedByCallbackDevice() const;
  // Whether no cycle would do anything until something wakes the thread: no group runs on the
  // tick clock or asks a device, and the replay stands at the target with nothing pending.
  // Processing thread, in its loop.
  bool NothingDue() const;
  // The changes TakeMarkedChanges applies again: from the lowest re-execute mark (at floor or
  // above) of the run of setting changes that ends the applied part, up to the applied position.
  struct MarkedRange {
    std::int32_t first;
    std::int32_t last;
  };
  // That run, or none when no change of it is marked. Holding m_HistoryMutex.
  std::optional<MarkedRange> MarkedRun(std::int32_t floor, std::int32_t applied) const;
  // Whether every change of the run applies in the callback (in a lent step, also those whose
  // heavy part HoldOutMarkedRun did). Holding m_HistoryMutex.
  bool RunAppliesInCallback(const MarkedRange& run, bool lent) const;
  // Whether the changes marked to apply again (TakeMarkedChanges) all apply in the callback, so
  // that a lent step may apply them again; true when none is marked. Holding m_HistoryMutex.
  bool MarkedRunAppliesInCallback() const;
  // Claims a change and applies or undoes it (again: applies an applied change once more; a
  // refused change is otherwise not reversed); false, with nothing done, when the GUI is merging
  // into it.
  bool ApplyOne(CChange* change, bool undo, bool again);
  // Applies or undoes one change; a change that throws is passed over, its reason kept in the
  // error text of the component it names.
  void RunChange(CChange* change, bool undo);
  // Whether what the changes due now (from the applied position to replay) open is ready, asking
  // the opener for it: they then apply in one cycle, so that no frame runs with a part of them (a
  // chart being opened plays whole from its first frame). A run naming more files than the
  // opener holds at once counts as ready: its changes then apply one by one as their files come.
  bool DueRunReady(std::int32_t applied, std::int32_t replay) const;
  // Deletes every group (the clear-chart request).
  void ClearChart();
  // When the next change to apply is an insertion: copies what it is made of, lets go of the
  // list to make the component and apply its settings at the rate its sub-group has (the engine
  // marked as editing: a failure goes on its lists), and hands it to the change. False, with
  // nothing made, while the main window reads the engine's lists (m_bUpdating): the step is then
  // to be taken once it lets go. This thread, holding m_HistoryMutex and not m_ChartMutex.
  bool PrepareNextChange(std::unique_lock<std::mutex>& history);
  // Waits (at most a second) until the callback has taken up the orders published for the chart,
  // else takes them up holding m_ChartMutex between two callbacks; frees the orders they
  // replaced. This thread, holding m_HistoryMutex and not m_ChartMutex.
  void TakeUpPublishedOrders();

  // The engine's and the history's state this thread runs on; fixed at construction.
  CEngineState& m_Engine;
  CHistoryState& m_History;
  std::string m_LastCycleError;
  // Steady-clock time (ns) at which the structural step last took the chart. This thread.
  std::int64_t m_StepLockedNs = 0;
  // Until when (steady clock, ns) this thread follows the callback's cycles between hand-overs
  // rather than sleep until the callback wakes it: a while after the last one, since edits come in
  // runs. This thread.
  std::int64_t m_FollowUntilNs = 0;
  // Applies a step lent by LendStructuralStep or RunOnChart, when one is posted. The host's
  // callback, holding m_ChartMutex, at the top of its cycle.
  void RunLentStep();
  // Posts the step the members below describe to the callback and waits (at most wait) until it
  // ran, else withdraws it: kUnclaimed when no callback cycle began meanwhile, kNotLent when one
  // did and left it (it found the chart held); kWithheld when the main window's reading held its
  // changes back. Unclaimed, it is posted again until unclaimedWait has passed. The poster, holding
  // m_HistoryMutex.
  LendOutcome LendStep(CDeferredFrees& frees, std::chrono::milliseconds wait,
                       std::chrono::milliseconds unclaimedWait = std::chrono::milliseconds(0));
  LendOutcome LendStepOnce(CDeferredFrees& frees, std::chrono::milliseconds wait);
  // The lent step's hand-over: the thread holding m_HistoryMutex (this thread, or the GUI's in
  // RunOnChart) posts it (kPosted, release) and may withdraw it while still posted; the callback
  // claims it by exchange and marks it done (release), kWithheld when it applied no change for the
  // window. The members after it are the poster's while no step is posted, the callback's while it
  // holds the claim.
  enum LentState : int { kNoStep, kPosted, kClaimed, kDone, kWithheld };
  std::atomic<int> m_LentStep{kNoStep};
  // A step of the GUI's (RunOnChart) and its context; null for a structural step.
  void (*m_pLentWork)(void* context) noexcept = nullptr;
  void* m_pLentContext = nullptr;
  // What the step retires (the poster's scope, room reserved), the change prepared for it, its
  // direction, and whether it clears the chart first.
  CDeferredFrees* m_pLentFrees = nullptr;
  const CChange* m_pLentChange = nullptr;
  bool m_bLentUndo = false;
  bool m_bLentClear = false;
  // The ramps prepared for the step being lent. This thread.
  CModifyComp* m_PreparedRamps[3] = {};
  // When the step lent next is a sub-group's rate change or a setting change its component does
  // not apply in the callback (a file opened, a plug-in re-set): holds the sub-group's components
  // or the component out of the frames (a step lent to the callback; their ramps step on) and
  // does the change's heavy part here, giving the components the rate or applying the setting,
  // so that the lent step only stores the sub-group's rate, or does the replay's bookkeeping, and
  // puts them back. False, with nothing changed, when what it changes may not be held out
  // (SettingChangeMayBeHeldOut), is refused, or the heavy part failed (the locked step then
  // applies the change, keeping the failure). The heavy part must bear being done, undone and done
  // again: a step no callback takes is undone here and applied by the locked step. This thread,
  // holding m_HistoryMutex and not m_ChartMutex.
  bool HoldOutForChange(CChange& change, bool undo, CDeferredFrees& frees);
  // After the lent step: when it did not apply the change, undoes the heavy part (the sub-group's
  // rate given back, the setting applied the other way), and puts the held-out part back into the
  // frames. This thread, as above.
  void EndHoldOut(CDeferredFrees& frees);
  // Holds the sub-group's components out of the frames as HoldOut does a component, pointing
  // them at m_StagedRate. This thread, as HoldOut.
  void HoldOut(CComponentSubGroup& sg, CDeferredFrees& frees);
  // Gives every component of the held-out sub-group the rate, staged first. With keepFailures a
  // component that fails keeps the reason in its text and the others go on (the rate given back);
  // else the first failure is thrown. This thread, holding m_HistoryMutex.
  void GiveStagedRate(std::int32_t rate, bool keepFailures);
  // When the changes marked to apply again (TakeMarkedChanges) hold some the callback may not
  // apply: applies every change of the run to each component those change, in the run's order,
  // with that component held out of the frames (one at a time: each but the last goes back at
  // once), and marks them prepared, so that the lent step applies the rest of the run and puts
  // the last back. True with nothing done when the target moved before the run (the step drops
  // its marks). False, with every component back and nothing left prepared, while paused, or when
  // a change of the run is gradual, names no component, or changes a component that may not be
  // held out for it (SettingChangeMayBeHeldOut), or the GUI merges into it, or it fails (the
  // locked step then applies the run).
  // This thread, holding m_HistoryMutex and not m_ChartMutex.
  bool HoldOutMarkedRun(CDeferredFrees& frees);
  // After the lent step: puts the held-out component back when the step did not, and clears
  // what it left prepared. This thread, as above.
  void EndMarkedRunHoldOut(CDeferredFrees& frees);
  // The steps that take the held-out part out of the frames and put it back (a sub-group's
  // components pointed at m_StagedRate, then at their sub-group's rate again). The callback at a
  // cycle's start, or a holder of the chart.
  static void HoldOutStep(void* self) noexcept;
  static void PutBackStep(void* self) noexcept;
  // Applies what the held-out part's ramps moved while held out (CComponent::StepHeldOutGradMods),
  // before anything else applies to it. The callback at a cycle's start, or a holder of the chart.
  void TakeHeldOutRamps() noexcept;
  // The rate a held-out sub-group's components see while they take a new one, the sub-group or
  // the component held out, and the change prepared for the step being lent. Written by the
  // holder of m_HistoryMutex (HoldOut's caller) while no step is posted.
  std::atomic<std::int32_t> m_StagedRate{0};
  CComponentSubGroup* m_pHeldOutSubGroup = nullptr;
  CComponent* m_pHeldOutComponent = nullptr;
  CChange* m_pLentPrepared = nullptr;
  // The marked run HoldOutMarkedRun prepared, and whether the lent step puts its component back.
  std::optional<MarkedRange> m_HeldOutRun;
  bool m_bLentPutsBack = false;
  // The callback is running a structural step lent to it, and that step applies no change because
  // the main window reads the engine's lists (the step then ends kWithheld). The callback's only.
  bool m_bInLentStep = false;
  bool m_bLentStepHeldBack = false;
  // Ramps started or dropped so far: a lent step that started or dropped one made progress.
  // Written by whichever runs the changes (the callback in a lent step); read by this thread.
  std::uint64_t m_RampSteps = 0;
};

// Runs one cycle of the processing thread; the low-latency host calls it from its buffer switch.
void ProcessCycleCallback();

}  // namespace tarvex
