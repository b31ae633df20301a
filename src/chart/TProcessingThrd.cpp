#include "chart/TProcessingThrd.h"

#include <algorithm>
#include <iterator>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "chart/CChange.h"
#include "chart/CClockDevice.h"
#include "chart/CDeferredFrees.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/COpener.h"
#include "chart/CreateComponent.h"
#include "chart/EngineState.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

TProcessingThrd::TProcessingThrd(bool createSuspended, CEngineState& engine, CHistoryState& history)
    : m_Engine(engine), m_History(history) {
  SetPriority(TThreadPriority::tpHighest);
  // Files and libraries the changes name are opened there, never on this thread.
  COpener::Start();
  Reset(-1);
  m_Engine.m_pProcessingThrd.store(this, std::memory_order_release);
  if (!createSuspended) Resume();
}

TProcessingThrd::~TProcessingThrd() {
  Destroy();
  TProcessingThrd* self = this;
  m_Engine.m_pProcessingThrd.compare_exchange_strong(self, nullptr, std::memory_order_seq_cst);
  // A sound server's thread may still be inside a cycle it began before the pointer went: the
  // members live until it is out. A cycle is short and never waits for this thread: the wait
  // sleeps on the cycles' ends, looking again every millisecond for a user that is not a cycle.
  for (std::uint32_t ticket = m_CallbackSignal.Ticket(); m_Engine.m_EngineUsers.load(std::memory_order_acquire) != 0;
       ticket = m_CallbackSignal.Ticket())
    m_CallbackSignal.WaitUntil(ticket, std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
  COpener::Stop();
}

void WakeEngine() {
  const CEngineUse use;
  if (TProcessingThrd* thread = use.Engine()) thread->Wake();
}

void WaitForCyclesBegun() {
  if (InEngineCycle()) return;
  // A callback counts its cycle only after it ended: two more, and the one running now is over.
  // Without callbacks (the host stopped, or stalls between cycles) the engine's users run out.
  // The engine's thread is the caller, or parked for it: it outlives the wait.
  const TProcessingThrd* thread = EngineState().m_pProcessingThrd.load(std::memory_order_seq_cst);
  const std::uint64_t seen = thread != nullptr ? thread->m_CallbackCycles.load(std::memory_order_seq_cst) : 0;
  // Asleep between the cycles' ends (each moves the signal); a user that is no callback cycle is
  // looked at again every millisecond.
  for (;;) {
    const std::uint32_t ticket = thread != nullptr ? thread->m_CallbackSignal.Ticket() : 0;
    if (EngineState().m_EngineUsers.load(std::memory_order_seq_cst) == 0 ||
        (thread != nullptr && thread->m_CallbackCycles.load(std::memory_order_seq_cst) >= seen + 2))
      return;
    const auto recheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    if (thread != nullptr)
      thread->m_CallbackSignal.WaitUntil(ticket, recheck);
    else
      std::this_thread::sleep_until(recheck);
  }
}

void ProcessCycleCallback() {
  const CEngineUse use;
  TProcessingThrd* thread = use.Engine();
  if (thread == nullptr) return;
  // The steady clock is read in user space (vDSO): timing the cycle costs no system call.
  const std::int64_t startNs = std::chrono::steady_clock::now().time_since_epoch().count();
  try {
    // A cycle that finds the chart held plays the silence the host put in its output buffers.
    if (!thread->ProcessCycle(true)) thread->m_CallbackMisses.fetch_add(1, std::memory_order_relaxed);
  } catch (...) {
    // The host's thread must go on switching buffers; the failure is in the component's text.
  }
  const std::int64_t endNs = std::chrono::steady_clock::now().time_since_epoch().count();
  thread->m_CallbackEndNs.store(endNs, std::memory_order_relaxed);
  // The budget is a quarter of the period: an overrun took more than half of it.
  if (endNs - startNs > 2 * thread->m_CallbackBudgetNs.load(std::memory_order_relaxed))
    thread->m_CallbackOverruns.fetch_add(1, std::memory_order_relaxed);
  thread->m_CallbackCycles.fetch_add(1, std::memory_order_release);
  // One wake at most per cycle, and a system call only for a thread asleep on it: the processing
  // thread sleeps either on the cycles' ends (a lent step, orders taken up) or suspended (the
  // hand-over), never on both, and each signal enters the kernel only for a sleeper.
  thread->m_CallbackSignal.Notify();
  if (thread->m_bHandOver.load(std::memory_order_acquire)) thread->Wake();
}

namespace {

// Marks the engine as editing the chart (or doing a change's slow part), ended on every way out, a
// throwing change included. Marks nest: the callback's lent step marks itself inside this thread's.
// A scope made inactive marks nothing; End lets go of the mark before the scope's end.
struct EditingScope {
  // Sequentially consistent, paired with HoldEngineChanges and the loads of m_bUpdating made
  // after it.
  explicit EditingScope(CEngineState& engine, bool active = true) : m_Engine(engine), m_bActive(active) {
    if (m_bActive) m_Engine.m_EngineEdits.fetch_add(1, std::memory_order_seq_cst);
  }
  ~EditingScope() { End(); }
  void End() {
    if (std::exchange(m_bActive, false)) m_Engine.m_EngineEdits.fetch_sub(1, std::memory_order_release);
  }
  EditingScope(const EditingScope&) = delete;
  EditingScope& operator=(const EditingScope&) = delete;
  CEngineState& m_Engine;
  bool m_bActive;
};

// How often a wait for the callback looks again at what no callback announces: the host no longer
// running the cycles, or the thread told to end.
constexpr auto kRecheckWait = std::chrono::milliseconds(5);

// How long a structural step waits for a callback to take it, and how long it is lent again
// while no callback cycle even began (the window may wait for the list meanwhile).
constexpr auto kLendWait = std::chrono::milliseconds(50);
constexpr auto kUnclaimedLendWait = std::chrono::milliseconds(500);

// Sleeps on the callback's wakes until done() holds (true), or until the deadline passes, the host
// no longer runs the cycles or the thread is to end (false).
template <class Done>
bool WaitOnCallbacks(const TProcessingThrd& thread, std::chrono::steady_clock::time_point deadline, Done done) {
  for (;;) {
    // Taken before the check: a wake between the check and the sleep ends the sleep at once.
    const std::uint32_t ticket = thread.m_CallbackSignal.Ticket();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (!HostRunsCycles() || thread.Terminated() || now >= deadline) return false;
    thread.SleepForCycleEnd(ticket, std::min(deadline, now + kRecheckWait));
  }
}

// How long after a hand-over the processing thread goes on following the callback's cycles.
constexpr std::int64_t kFollowNs = 250'000'000;

}  // namespace

bool TProcessingThrd::IsClockedByCallbackDevice() const {
  if (m_pChart == nullptr) return false;
  for (const CComponentGroup* g : *m_pChart->m_pGroups) {
    if (g->m_pClockCard == nullptr) continue;
    const CClockDevice* device = g->m_pClockCard->ClockDevice();
    if (device == nullptr || device->IsPolled()) continue;
    if (!device->IsRunning() || device->DriverFailed()) continue;
    if (device->IsClaimed()) continue;
    if (device->InCallback()) return true;
  }
  return false;
}

// Walks the groups without the chart's lock, which is safe: the groups and their clock cards change
// only on this thread (its cycles and locked steps), on the callback inside a step this thread lent
// and waits for until it is done or withdrawn (LendStep), or on the GUI thread while this thread is
// parked at a safe point. This runs on this thread between those, in the loop's branch taken while
// no host runs the cycles.
bool TProcessingThrd::NothingDue() const {
  // A group runs on the tick clock unless a card clocks it, and a running device (polled, or not
  // yet delivering) is asked every cycle. A card without a running device waits for its reopening,
  // which wakes the thread.
  auto running = [](const CClockDevice* device) {
    return device != nullptr && device->IsRunning() && !device->DriverFailed();
  };
  {
    const CCurrentClockDevices current;
    for (int direction = 0; direction < 2; ++direction)
      if (running(current[direction])) return false;
  }
  if (m_pChart != nullptr)
    for (const CComponentGroup* g : *m_pChart->m_pGroups)
      if (g->m_pClockCard == nullptr || running(g->m_pClockCard->ClockDevice())) return false;
  // Every change reached and applied, no delay, loop, ramp or cut block waiting, no request. The
  // replay's state is the GUI's to reset while it holds the list: when it does, poll once more.
  const std::unique_lock<std::mutex> history(m_History.m_HistoryMutex, std::try_to_lock);
  if (!history.owns_lock()) return false;
  const std::int32_t target = m_History.m_TargetIndex.load(std::memory_order_seq_cst);
  return m_ReplayIndex.load(std::memory_order_acquire) == target &&
         m_NextIndex.load(std::memory_order_acquire) == target &&
         m_AppliedIndex.load(std::memory_order_acquire) == target &&
         m_pPendingGradual == nullptr && !m_bLoopBack &&
         m_Engine.m_pCutGroup.load(std::memory_order_acquire) == nullptr &&
         !m_History.m_bReExecutePending.load(std::memory_order_acquire) &&
         !m_bClearChart.load(std::memory_order_acquire) &&
         !m_Engine.DeviceChanged.load(std::memory_order_acquire) &&
         !m_bHandOver.load(std::memory_order_acquire);
}

void TProcessingThrd::Execute() {
  m_StepElapsed = 0.0;
  while (!Terminated()) {
    CheckSuspend();
    if (Terminated()) break;
    // A failing cycle must not end the thread: every wait for the engine would then hang.
    try {
      CClockHost* host = ClockHost();
      if (host != nullptr && host->Poll()) {
        m_Engine.m_PendingAsioBufferSize.store(static_cast<std::int32_t>(host->BlockSize()),
                                      std::memory_order_release);
        // The restarted driver may already run cycles: every group is re-timed under the lock,
        // taken just after one of them so that the next does not find the chart held.
        WaitForCallbackEnd();
        std::lock_guard<std::mutex> lock(m_History.m_ChartMutex);
        if (m_pChart != nullptr) m_pChart->ComputeBufferTimings();
      }
      if (HostRunsCycles()) {
        host = ClockHost();
        if (host != nullptr) {
          // A quarter of the host's period, for the waits of the steps taken between callbacks
          // (the host is this thread's to delete: other threads never read it).
          const double rate = host->SampleRate();
          const std::uint32_t size = host->BlockSize();
          if (rate > 0.0 && size != 0 && size != 0xFFFFFFFFu)
            m_CallbackBudgetNs.store(static_cast<std::int64_t>(0.25e9 * size / rate), std::memory_order_release);
        }
        if (host != nullptr && host->InstalledCallback() != &ProcessCycleCallback) {
          // The orders are built here, so that the first callbacks build none.
          {
            std::lock_guard<std::mutex> lock(m_History.m_ChartMutex);
            if (m_pChart != nullptr) m_pChart->RebuildOrders();
          }
          host->InstallCallback(&ProcessCycleCallback);
        }
        ApplyHandedOverChanges();
        // The cycles run in the driver's buffer switch; this thread only does the housekeeping
        // and the changes the host wakes it for, and counts as idle meanwhile. While a switch
        // runs it waits for the switch's cycle to end (a millisecond at most) instead of spinning
        // at its real-time priority against the driver's own thread.
        m_bIdle.store(true, std::memory_order_release);
        // While edits come in a run, the next hand-over is looked for at each cycle's end: the
        // callback then wakes nobody (a sleeper's wake is a system call in the callback).
        const auto now = std::chrono::steady_clock::now();
        const auto cycleEnd = now.time_since_epoch().count() < m_FollowUntilNs ? NextCycleEnd(now) : std::nullopt;
        const std::uint32_t ticket = m_CallbackSignal.Ticket();
        if (cycleEnd)
          DozeUntilWake(*cycleEnd);
        else if (HostInBufferSwitch())
          m_CallbackSignal.WaitUntil(ticket, std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
        else
          Suspend();
        m_bIdle.store(false, std::memory_order_release);
        continue;
      }
      bool clocked = IsClockedByCallbackDevice();
      m_bIdle.store(true, std::memory_order_release);
      // With nothing due the thread sleeps until a wake (a moved target, a merge, a request, a
      // device change, a callback) instead of polling; a wake that came before this is kept.
      if (!clocked && NothingDue())
        Suspend();
      else if (!clocked)
        Sleep(m_SleepMs);
      m_bIdle.store(false, std::memory_order_release);
      ProcessCycle();
      clocked = IsClockedByCallbackDevice();
      if (clocked && !Terminated()) {
        m_bIdle.store(true, std::memory_order_release);
        Suspend();
        m_bIdle.store(false, std::memory_order_release);
      }
    } catch (const std::exception& e) {
      m_bIdle.store(false, std::memory_order_release);
      m_LastCycleError = e.what();
    } catch (...) {
      m_bIdle.store(false, std::memory_order_release);
      m_LastCycleError = "unknown failure";
    }
  }
}

bool TProcessingThrd::ProcessCycle(bool inCallback) {
  struct CycleMark {
    CycleMark() : outer(std::exchange(t_bInEngineCycle, true)) {}
    ~CycleMark() { t_bInEngineCycle = outer; }
    bool outer;
  } const mark;
  {
    const CCurrentClockDevices current;
    for (int direction = 0; direction < 2; ++direction)
      if (CClockDevice* device = current[direction]) device->CollectBuffers();
  }
  // The chart is another thread's only for a step of a few microseconds (a step the processing
  // thread could not lend, orders taken up with no callback coming): the callback spins for it
  // within a sixteenth of its period rather than skip the cycle; only a holder stalled past that
  // leaves the cycle silent. The
  // modification list is the GUI's while it records or moves through the history: the cycle then
  // processes the chart and leaves the changes to a later one, without waiting.
  std::unique_lock<std::mutex> chart(m_History.m_ChartMutex, std::try_to_lock);
  if (!chart.owns_lock() && inCallback) {
    const std::int64_t budgetNs = m_CallbackBudgetNs.load(std::memory_order_relaxed) / 4;
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(budgetNs);
    while (!chart.try_lock() && std::chrono::steady_clock::now() < until) {
    }
  }
  if (!chart.owns_lock()) return false;
  // The orders built for a changed structure start with this cycle.
  if (m_pChart != nullptr) m_pChart->TakePublishedOrders();
  // A structural step lent by this thread applies at the cycle's start, before any frame of it.
  if (inCallback && m_LentStep.load(std::memory_order_acquire) == kPosted) RunLentStep();
  // The frames need the chart only; the list is taken after them: frames may run long (a chart
  // heavier than real time catching up), and the window's reads of the list must not wait for them.
  if (m_Engine.m_pCutGroup.load(std::memory_order_acquire) == nullptr) ProcessGroups();
  std::unique_lock<std::mutex> history(m_History.m_HistoryMutex, std::try_to_lock);
  const bool changes = history.owns_lock();
  // Only a cycle that may apply changes counts as editing: one without the list leaves the GUI's
  // hold of the engine's lists free.
  EditingScope editing(m_Engine, changes);
  if (changes) {
    PlayModifications(inCallback);
    ExecuteChanges(inCallback ? ChangeStep::kCallback : ChangeStep::kAll);
  }
  // The rest of a cut block follows in the same cycle whether or not its change could be applied
  // (Pause, or the GUI updating): holding a change must never hold the audio. The wait for the
  // next change began at the cut, so the rest counts toward its delay, which may run out inside
  // it and cut it again.
  while (CComponentGroup* cut = m_Engine.m_pCutGroup.exchange(nullptr, std::memory_order_acq_rel)) {
    const std::int32_t from = m_CutSample;
    m_CutSample = 0;
    const int to =
        cut == m_pTimedGroup ? TimedPartEnd(cut, from) : static_cast<int>(cut->m_BlockSamples);
    cut->ProcessBuffer(from, to);
    if (m_Engine.m_pCutGroup.load(std::memory_order_acquire) == nullptr || !changes) break;
    PlayModifications(inCallback);
    ExecuteChanges(inCallback ? ChangeStep::kCallback : ChangeStep::kAll);
  }
  if (m_Engine.DeviceChanged.exchange(false, std::memory_order_acq_rel) && m_pChart != nullptr)
    m_pChart->SelectTimingMasters();
  // Not while the main window holds the engine's changes: it may be serving the components.
  if (changes && m_bClearChart.load(std::memory_order_acquire) &&
      !m_Engine.m_bUpdating.load(std::memory_order_acquire)) {
    // Deleting components frees memory and may unload plug-ins: not in the callback.
    if (inCallback)
      m_bHandOver.store(true, std::memory_order_release);
    else
      ClearChart();
  }
  return true;
}

void TProcessingThrd::ClearChart() {
  if (m_pChart != nullptr) {
    // Last to first, as clearing the list frees them; a structural step frees them once it lets go.
    TTypedList<CComponentGroup>& groups = *m_pChart->m_pGroups;
    // Off the window's lists within the step, as a deletion takes its component (CInsOrDel).
    for (const CComponentGroup* g : groups)
      for (const CComponentSubGroup* sg : *g->m_pSubGroups)
        for (const CComponentSeries* s : *sg->m_pSeries)
          for (CComponent* c : *s->m_pItems) {
            m_Engine.m_FailedComponents.RemoveAll(c);
            m_Engine.m_ServicedComponents.Remove(c);
          }
    while (!groups.Empty()) RetirePart(groups.Extract(groups.Count() - 1));
    m_pTimedGroup = nullptr;
    StructureChanged();
  }
  m_bClearChart.store(false, std::memory_order_release);
}

void TProcessingThrd::ApplyHandedOverChanges() {
  // A lent step that had something to do and moved nothing (the callback handed it back) leaves
  // the same step to the lock: where the engine stood after it. A step lent for a hand-over the
  // last one already took holds nothing and moves nothing: the next target's step, handed over
  // meanwhile, is lent, not taken from the callback under the lock.
  auto progress = [this] {
    return std::make_tuple(m_AppliedIndex.load(std::memory_order_acquire), m_NextIndex.load(std::memory_order_acquire),
                           m_bClearChart.load(std::memory_order_acquire), m_RampSteps,
                           m_History.m_bReExecutePending.load(std::memory_order_acquire));
  };
  bool stalled = false;
  decltype(progress()) stalledAt{};
  while (m_bHandOver.exchange(false, std::memory_order_acq_rel) && !Terminated()) {
    m_FollowUntilNs = std::chrono::steady_clock::now().time_since_epoch().count() + kFollowNs;
    // The window reading the engine's lists holds every change back: the step waits for a later
    // wake (the callback wakes this thread while the hand-over is armed), holding no lock the
    // window may wait for, and this thread goes back to its loop's safe point.
    if (m_Engine.m_bUpdating.load(std::memory_order_seq_cst)) {
      m_bHandOver.store(true, std::memory_order_release);
      return;
    }
    // The list first (the GUI may hold it a while), then the chart just after a callback.
    std::unique_lock<std::mutex> history(m_History.m_HistoryMutex);
    // Declared before the chart's lock, so that what the step takes out is freed after it lets
    // go of the chart, still holding the list (components leave the process-wide lists).
    CDeferredFrees frees;
    // Held back like the step, before anything of it is made.
    if (!PrepareNextChange(history)) {
      m_bHandOver.store(true, std::memory_order_release);
      return;
    }
    const auto before = progress();
    const bool lend = !stalled || stalledAt != before;
    bool carried = false;
    const LendOutcome outcome = lend ? LendStructuralStep(frees, &carried) : LendOutcome::kNotLent;
    const bool withheld = outcome == LendOutcome::kWithheld;
    stalled = outcome == LendOutcome::kLent && carried && progress() == before;
    stalledAt = before;
    if (outcome != LendOutcome::kLent && !withheld) {
      WaitForCallbackEnd();
      std::unique_lock<std::mutex> chart(m_History.m_ChartMutex);
      m_StepLockedNs = std::chrono::steady_clock::now().time_since_epoch().count();
      {
        EditingScope editing(m_Engine);
        if (m_bClearChart.load(std::memory_order_acquire) &&
            !m_Engine.m_bUpdating.load(std::memory_order_acquire))
          ClearChart();
        // A ramp the callback left to start (or to drop) starts here.
        PlayModifications();
        ExecuteChanges(ChangeStep::kHandOver);
      }
      chart.unlock();
      m_LockedSteps.fetch_add(1, std::memory_order_relaxed);
      if (outcome != LendOutcome::kUnclaimed) m_UnlendableSteps.fetch_add(1, std::memory_order_relaxed);
    }
    // The orders for the new structure are built off the lock (the structure changes only on
    // this thread, holding the list) and the callback takes them up at the top of its next cycle;
    // until then it runs the old ones, whose parts are freed only after that.
    if (m_pChart != nullptr) {
      m_pChart->PublishOrders();
      TakeUpPublishedOrders();
    }
    // Held back by the window: tried again once it lets go (the loop's first check).
    if (withheld) m_bHandOver.store(true, std::memory_order_release);
  }
}

TProcessingThrd::LendOutcome TProcessingThrd::LendStructuralStep(CDeferredFrees& frees, bool* carried) {
  if (m_pChart == nullptr || !HostRunsCycles()) return LendOutcome::kNotLent;
  const CChange* change = nullptr;
  CChange* heavy = nullptr;
  bool heldRun = false;
  bool undo = false;
  bool clear = false;
  // Room is reserved in the engine's lists only while the GUI holds none of them; the slow part
  // done off the lock below may fail, appending to them, and so keeps the mark until it is undone
  // or put back.
  EditingScope editing(m_Engine);
  {
    if (m_Engine.m_bUpdating.load(std::memory_order_seq_cst)) return LendOutcome::kWithheld;
    // Settings to apply again go with the step (the replay's state is the callback's only while
    // this thread holds the list, as now); when the callback may not apply some, their heavy part
    // is done first, off the lock (HoldOutMarkedRun), and the step prepares no further change.
    heldRun = !MarkedRunAppliesInCallback();
    clear = m_bClearChart.load(std::memory_order_acquire);
    if (heldRun && clear) return LendOutcome::kNotLent;
    const std::int32_t applied = m_AppliedIndex.load(std::memory_order_acquire);
    const std::int32_t replay = m_ReplayIndex.load(std::memory_order_acquire);
    if (clear) {
      frees.Reserve(static_cast<std::size_t>(m_pChart->m_pGroups->Count()));
    } else {
      PrepareRamps(frees);
      if (replay != applied && !heldRun) {
        // The change the replay goes to next, as PrepareNextChange finds it. With none due (the
        // target moved back onto the applied position, or a ramp waits to start) the callback
        // moves the replay and applies what it may; what it hands back is this thread's.
        undo = replay < applied;
        const std::int32_t at = undo ? applied : applied + 1;
        CChange* next = at >= 0 && at < m_History.m_ChangeList.Count() ? m_History.m_ChangeList.Get(at) : nullptr;
        auto* structural = dynamic_cast<CInsOrDel*>(next);
        auto* link = dynamic_cast<CModifyConnection*>(next);
        // A rate change, and a setting change the callback may not apply, have their heavy part
        // done below, off the lock, on what they change held out of the frames.
        if (dynamic_cast<CModifySRate*>(next) != nullptr ||
            (dynamic_cast<CModifyComp*>(next) != nullptr && !next->IsGradual() && !next->AppliesInCallback(undo)))
          heavy = next;
        // A gradual change ends its ramp in the step (the step's frees have room for its record).
        const bool prepared = structural != nullptr ? structural->PrepareAllocationFree(undo, frees)
                              : link != nullptr     ? link->PrepareAllocationFree(undo, frees)
                                                    : next != nullptr && (next->IsGradual() || heavy != nullptr);
        if (!prepared) {
          DropPreparedRamps();
          return LendOutcome::kNotLent;
        }
        if (structural != nullptr || link != nullptr || heavy != nullptr) change = next;
      }
    }
  }
  // Without a slow part this thread touches no list until the step ends: the window may read them
  // while the callback is awaited (the callback's step marks itself).
  if (heavy == nullptr && !heldRun) editing.End();
  if ((heavy != nullptr && !HoldOutForChange(*heavy, undo, frees)) || (heldRun && !HoldOutMarkedRun(frees))) {
    DropPreparedRamps();
    return LendOutcome::kNotLent;
  }
  m_pLentChange = change;
  m_bLentUndo = undo;
  m_bLentClear = clear;
  if (carried != nullptr)
    *carried = change != nullptr || clear || heldRun ||
               std::any_of(std::begin(m_PreparedRamps), std::end(m_PreparedRamps), [](const CModifyComp* r) { return r != nullptr; });
  // A driver's thread kept off the processor (a loaded machine) may come back just as this thread
  // takes the chart for a step no callback claimed, and find it held, the slow part being done
  // again there: the step is lent again for a while first, its slow part kept.
  const LendOutcome outcome = LendStep(frees, kLendWait, kUnclaimedLendWait);
  m_pLentChange = nullptr;
  if (heavy != nullptr) EndHoldOut(frees);
  if (heldRun) EndMarkedRunHoldOut(frees);
  DropPreparedRamps();
  return outcome;
}

void TProcessingThrd::PrepareRamps(CDeferredFrees& frees) {
  // The ramps the step may start: one whose start was left pending, the gradual change the replay
  // goes to next, and a loop end's; and room for the records starting, ending or dropping ramps
  // retires.
  auto prepare = [this](CChange* c, bool reached) {
    if (c == nullptr || !c->IsGradual() || c->m_Duration == 0) return;
    auto* gradual = static_cast<CModifyComp*>(c);
    if (reached && !gradual->m_bStartPending) return;
    for (CModifyComp*& slot : m_PreparedRamps) {
      if (slot == gradual) return;
      if (slot == nullptr) {
        gradual->PrepareRamp();
        slot = gradual;
        return;
      }
    }
  };
  const std::int32_t next = m_NextIndex.load(std::memory_order_acquire);
  const std::int32_t count = m_History.m_ChangeList.Count();
  if (next >= 0 && next < count) prepare(m_History.m_ChangeList.Get(next), true);
  if (next + 1 >= 0 && next + 1 < count) prepare(m_History.m_ChangeList.Get(next + 1), false);
  prepare(m_pPendingGradual, true);
  frees.Reserve(std::size(m_PreparedRamps) + 2);
}

void TProcessingThrd::DropPreparedRamps() {
  for (CModifyComp*& slot : m_PreparedRamps) {
    if (slot != nullptr) slot->DropPreparedRamp();
    slot = nullptr;
  }
}

void TProcessingThrd::RunOnChart(void (*step)(void* context) noexcept, void* context, CDeferredFrees& frees) {
  if (HostRunsCycles() && TryRunOnChart(step, context, frees, std::chrono::seconds(1))) return;
  const auto chart = LockChart();
  step(context);
}

bool TProcessingThrd::TryRunOnChart(void (*step)(void* context) noexcept, void* context, CDeferredFrees& frees,
                                    std::chrono::milliseconds wait) {
  m_pLentWork = step;
  m_pLentContext = context;
  const LendOutcome outcome = LendStep(frees, wait);
  m_pLentWork = nullptr;
  m_pLentContext = nullptr;
  return outcome == LendOutcome::kLent || outcome == LendOutcome::kWithheld;
}

TProcessingThrd::LendOutcome TProcessingThrd::LendStep(CDeferredFrees& frees, std::chrono::milliseconds wait,
                                                       std::chrono::milliseconds unclaimedWait) {
  const auto until = std::chrono::steady_clock::now() + unclaimedWait;
  LendOutcome outcome = LendStepOnce(frees, wait);
  while (outcome == LendOutcome::kUnclaimed && HostRunsCycles() && !Terminated() &&
         std::chrono::steady_clock::now() < until)
    outcome = LendStepOnce(frees, wait);
  return outcome;
}

TProcessingThrd::LendOutcome TProcessingThrd::LendStepOnce(CDeferredFrees& frees, std::chrono::milliseconds wait) {
  m_pLentFrees = &frees;
  // Cycles end after they began: two more ends mean a cycle began after the post.
  const std::uint64_t cyclesBefore = m_CallbackCycles.load(std::memory_order_acquire);
  m_LentStep.store(kPosted, std::memory_order_release);
  const auto done = [this] {
    const int state = m_LentStep.load(std::memory_order_acquire);
    return state == kDone || state == kWithheld;
  };
  WaitOnCallbacks(*this, std::chrono::steady_clock::now() + wait, done);
  const bool cycleBegan = m_CallbackCycles.load(std::memory_order_acquire) - cyclesBefore >= 2;
  int posted = kPosted;
  const bool withdrawn = m_LentStep.compare_exchange_strong(posted, kNoStep, std::memory_order_acq_rel);
  // Claimed: the callback is inside the step, which waits for nothing, and wakes this wait after it.
  if (!withdrawn)
    for (std::uint32_t ticket = m_CallbackSignal.Ticket(); !done(); ticket = m_CallbackSignal.Ticket())
      SleepForCycleEnd(ticket, std::chrono::steady_clock::now() + kRecheckWait);
  const bool withheld = !withdrawn && m_LentStep.load(std::memory_order_relaxed) == kWithheld;
  m_LentStep.store(kNoStep, std::memory_order_relaxed);
  m_pLentFrees = nullptr;
  if (withdrawn) return cycleBegan ? LendOutcome::kNotLent : LendOutcome::kUnclaimed;
  return withheld ? LendOutcome::kWithheld : LendOutcome::kLent;
}

void TProcessingThrd::RunLentStep() {
  int posted = kPosted;
  if (!m_LentStep.compare_exchange_strong(posted, kClaimed, std::memory_order_acq_rel)) return;
  m_bLentStepHeldBack = false;
  if (m_pLentWork != nullptr) {
    const CDeferredFrees::Borrowed frees(*m_pLentFrees);
    m_pLentWork(m_pLentContext);
  } else {
    const CDeferredFrees::Borrowed frees(*m_pLentFrees);
    const EditingScope editing(m_Engine);
    m_bInLentStep = true;
    try {
      // Not while the window reads the engine's lists: the step is lent again once it lets go.
      if (m_bLentClear) {
        if (m_Engine.m_bUpdating.load(std::memory_order_seq_cst))
          m_bLentStepHeldBack = true;
        else
          ClearChart();
      }
      // The frames stepped the held-out part's ramps before the change came.
      if (m_pLentPrepared != nullptr || m_bLentPutsBack) TakeHeldOutRamps();
      PlayModifications(true);
      ExecuteChanges(ChangeStep::kLent);
      // The change prepared off the lock applied: what it changed plays again from here.
      if (m_bLentPutsBack || (m_pLentPrepared != nullptr && m_pLentPrepared->m_Prepared == CChange::Prepared::kNone))
        PutBackStep(this);
    } catch (...) {
      // The step's failure is in the component's text; the callback goes on.
    }
    m_bInLentStep = false;
  }
  // The wait for the step wakes at the cycle's end (ProcessCycleCallback), once, and only if it
  // sleeps: a step handed back while this thread still looks makes no system call.
  // Counted as the step ends, so that whoever sees the engine at the step's target sees it counted.
  if (m_pLentWork == nullptr && !m_bLentStepHeldBack) m_LentSteps.fetch_add(1, std::memory_order_relaxed);
  m_LentStep.store(m_bLentStepHeldBack ? kWithheld : kDone, std::memory_order_release);
}

void TProcessingThrd::TakeUpPublishedOrders() {
  // A second, so that only a host that stopped or stalls has them taken up under the lock.
  // The callback stores the order it replaced just after it took the new one, so that one may come
  // after the last free: it is freed here, else that group would take up no further order.
  WaitOnCallbacks(*this, std::chrono::steady_clock::now() + std::chrono::seconds(1), [this] {
    m_pChart->FreeRetiredOrders();
    return m_pChart->OrdersTaken();
  });
  // What the callback replaced it never touches again.
  m_pChart->FreeRetiredOrders();
  if (!m_pChart->OrdersTaken()) {
    // No callback came (the host stopped, or stalls): taken up here, between two callbacks.
    WaitForCallbackEnd();
    const std::lock_guard<std::mutex> chart(m_History.m_ChartMutex);
    m_pChart->TakePublishedOrders();
  }
  m_pChart->FreeRetiredOrders();
}

bool TProcessingThrd::PrepareNextChange(std::unique_lock<std::mutex>& history) {
  const std::int32_t replay = m_ReplayIndex.load(std::memory_order_acquire);
  const std::int32_t applied = m_AppliedIndex.load(std::memory_order_acquire);
  if (replay == applied) return true;
  const bool forward = replay > applied;
  const std::int32_t at = forward ? applied + 1 : applied;
  if (at < 0 || at >= m_History.m_ChangeList.Count()) return true;
  auto* insertion = dynamic_cast<CInsOrDel*>(m_History.m_ChangeList.Get(at));
  if (insertion == nullptr || !insertion->NeedsPreparing(!forward)) return true;
  // Its settings may fail while it is made, putting it on the engine's failed list.
  const EditingScope editing(m_Engine);
  if (m_Engine.m_bUpdating.load(std::memory_order_seq_cst)) return false;
  // Copies: the GUI may discard the change while the component is being made.
  std::unique_ptr<CSettings> settings;
  if (insertion->m_pSettings) {
    SetCurrentCompType(insertion->m_Type);
    settings = insertion->m_pSettings->Clone();
  }
  const CompType type = insertion->m_Type;
  const std::int32_t channels = insertion->m_Channels;
  // The GUI may free it meanwhile and a new change take its address: the serial tells them apart.
  const std::uint64_t serial = insertion->m_Serial;
  // The rate of the sub-group it goes into as the chart stands (a new one starts at 0); the
  // structure changes only with the list held.
  const CComponentSubGroup* sg = m_pChart != nullptr && !insertion->m_bNewSeries
                                     ? m_pChart->GetSubGroup(&insertion->m_Location)
                                     : nullptr;
  std::atomic<std::int32_t> rate{sg != nullptr ? sg->m_Rate.load(std::memory_order_acquire) : 0};
  history.unlock();
  std::unique_ptr<CComponent> made = CreateComponent(type, settings.get(), channels);
  // Its settings are applied here too (buffers sized for the rate, files opened), unless it is a
  // sound card, which takes its device and the host's channels only once it stands in the chart.
  const bool settingsApplied = made && made->CardDirection() < 0;
  if (settingsApplied) {
    made->m_pRate = &rate;
    made->ApplyAllSettings();
    made->m_pRate = nullptr;
  }
  history.lock();
  // Null: the insertion refuses the type when it is applied.
  if (made && at < m_History.m_ChangeList.Count() && m_History.m_ChangeList.Get(at) == insertion &&
      insertion->m_Serial == serial && insertion->m_Type == type && insertion->m_Channels == channels)
    insertion->SetPrepared(std::move(made), settingsApplied ? std::optional<std::int32_t>(rate.load()) : std::nullopt);
  // Its change went meanwhile: it is freed here, still marked as editing, and its failure with it.
  else if (made)
    m_Engine.m_FailedComponents.RemoveAll(made.get());
  return true;
}

void TProcessingThrd::WaitForCallbackEnd() const {
  // The step must end well before the next callback: it starts within a quarter period of a
  // callback's end (a late wake-up waits for the next end).
  const auto budgetNs = static_cast<double>(m_CallbackBudgetNs.load(std::memory_order_acquire));
  std::uint64_t seen = m_CallbackCycles.load(std::memory_order_acquire);
  WaitOnCallbacks(*this, std::chrono::steady_clock::now() + std::chrono::milliseconds(50), [&] {
    const std::uint64_t cycles = m_CallbackCycles.load(std::memory_order_acquire);
    if (cycles == seen) return false;
    const auto sinceEnd = std::chrono::steady_clock::now().time_since_epoch().count() -
                          m_CallbackEndNs.load(std::memory_order_acquire);
    if (static_cast<double>(sinceEnd) < budgetNs) return true;
    seen = cycles;
    return false;
  });
}

std::optional<std::chrono::steady_clock::time_point> TProcessingThrd::NextCycleEnd(
    std::chrono::steady_clock::time_point now) const {
  if (!HostRunsCycles()) return std::nullopt;
  const std::int64_t lastEnd = m_CallbackEndNs.load(std::memory_order_acquire);
  const std::int64_t period = 4 * m_CallbackBudgetNs.load(std::memory_order_acquire);
  if (lastEnd == 0 || period <= 0) return std::nullopt;
  const std::int64_t nowNs = now.time_since_epoch().count();
  const std::int64_t expected = lastEnd + period + period / 8;
  if (expected > nowNs) return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(expected));
  if (nowNs - lastEnd < 3 * period) return now + std::chrono::nanoseconds(period / 8);
  return std::nullopt;
}

void TProcessingThrd::SleepForCycleEnd(std::uint32_t ticket, std::chrono::steady_clock::time_point until) const {
  if (const auto cycleEnd = NextCycleEnd(std::chrono::steady_clock::now()))
    m_CallbackSignal.DozeUntil(ticket, std::min(until, *cycleEnd));
  else
    m_CallbackSignal.WaitUntil(ticket, until);
}

bool TProcessingThrd::StepHeldLong() const {
  const std::int64_t held = std::chrono::steady_clock::now().time_since_epoch().count() - m_StepLockedNs;
  return held >= m_CallbackBudgetNs.load(std::memory_order_acquire) / 2;
}

bool TProcessingThrd::BetweenCallbacks() const {
  if (!HostRunsCycles()) return true;
  if (HostInBufferSwitch()) return false;
  const auto sinceEnd = std::chrono::steady_clock::now().time_since_epoch().count() -
                        m_CallbackEndNs.load(std::memory_order_acquire);
  return sinceEnd < 3 * m_CallbackBudgetNs.load(std::memory_order_acquire);
}

void TProcessingThrd::ProcessGroups() {
  if (m_pChart == nullptr) return;
  bool timedGroupFound = false;
  // On the system's clock a group the machine cannot run in real time would stay due for ever
  // (on the tick clock, or a card's device that drains its buffers faster than the frames fill
  // them; so would a group this thread still runs when the host starts reporting its buffers),
  // and this pass would hold the chart from the window: a group's pass ends after kCatchUpMs of
  // work, the rest of its backlog following in the next cycle.
  const bool systemClock = m_Engine.m_TickSource.load(std::memory_order_acquire) == nullptr;
  // On the low-latency host each buffer switch is taken once for all groups: every group of the
  // host's cards runs one block, every other group the frames of its own rate.
  CClockHost* host = HostRunsCycles() ? ClockHost() : nullptr;
  const bool switched = host != nullptr && host->TakeBufferReady();
  for (CComponentGroup* g : *m_pChart->m_pGroups) {
    const bool timed = g == m_pTimedGroup;
    timedGroupFound = timedGroupFound || timed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCatchUpMs);
    try {
      if (host != nullptr) g->TakeHostBuffer(switched, host->BlockSize(), host->SampleRate());
      while (g->IsDue()) {
        // The delay runs out inside a block of the timed group: the block is processed up to
        // that frame, the change applies, then the rest of the block follows (ProcessCycle).
        const int from = g->BlockStart();
        const int to = timed ? TimedPartEnd(g, from) : static_cast<int>(g->m_BlockSamples);
        const bool cut = m_Engine.m_pCutGroup.load(std::memory_order_acquire) == g;
        const std::int32_t readyBefore = g->ClockReadyCount();
        g->ProcessBuffer(from, to);
        if (cut) break;
        // A card whose block consumed no ready buffer would keep the group due for ever.
        if (readyBefore > 0 && g->ClockReadyCount() >= readyBefore) break;
        if (systemClock && std::chrono::steady_clock::now() >= until) break;
      }
    } catch (const std::exception& e) {
      // The failing component keeps the reason; the other groups go on.
      m_LastCycleError = e.what();
    }
  }
  m_PassEndTick = EngineTickCount();
  m_PrevPassEndTick = m_PassEndTick;
  if (!timedGroupFound && m_StepDuration != 0)
    m_StepElapsed = static_cast<double>(m_PassEndTick - m_StepStartTick);
}

int TProcessingThrd::TimedPartEnd(CComponentGroup* g, int from) {
  const int end = static_cast<int>(g->m_BlockSamples);
  const std::int32_t rate = g->Rate();
  if (end == 0 || rate <= 0) {
    // A group without a rate moves in empty blocks: the delay counts whole blocks.
    m_StepElapsed += g->m_BlockMs;
    return end;
  }
  const double delay = static_cast<double>(m_StepDuration);
  const int frames = end - from;
  if (m_StepDuration != 0 && m_StepElapsed < delay) {
    // Counted in frames, so that rounding never moves the landing frame: the elapsed time is
    // always a whole number of the group's frames. A wait lasts at least one frame, so that every
    // cut moves the stream on.
    const std::int64_t due =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(m_StepDuration) * rate / 1000);
    const std::int64_t done = std::llround(m_StepElapsed * rate / 1000.0);
    const std::int64_t left = due > done ? due - done : 0;
    if (left <= frames) {
      // Run out exactly here, at the block's end too: the pass over the group stops so that the
      // change applies before any further block is due.
      m_StepElapsed = delay;
      const int at = from + static_cast<int>(left);
      m_CutSample = at;
      m_Engine.m_pCutGroup.store(g, std::memory_order_release);
      return at;
    }
  }
  m_StepElapsed += g->m_BlockMs * frames / end;
  return end;
}

void TProcessingThrd::Reset(int index) {
  const std::uint64_t now = EngineTickCount();
  if (m_pChart != nullptr)
    for (CComponentGroup* g : *m_pChart->m_pGroups) g->m_ClockMs = static_cast<double>(now);
  m_StepStartTick = now;
  m_pCurrentChange = nullptr;
  m_pPendingGradual = nullptr;
  // The group may be gone with the chart it belonged to; the next delay picks its own.
  m_pTimedGroup = nullptr;
  m_bLoopBack = false;
  m_StepElapsed = 0.0;
  m_StepDuration = 0;
  m_MarkedIndex.store(-2, std::memory_order_release);
  m_LoopCount = -1;
  m_AppliedIndex.store(index, std::memory_order_release);
  m_ExecutedIndex.store(index, std::memory_order_release);
  m_History.m_TargetIndex.store(index, std::memory_order_release);
  m_ReplayIndex.store(index, std::memory_order_release);
  m_NextIndex.store(index, std::memory_order_release);
}

void TProcessingThrd::RunChange(CChange* change, bool undo) {
  try {
    change->DoChange(undo);
  } catch (const std::exception& e) {
    if (dynamic_cast<const EChangeError*>(&e) != nullptr) m_RefusedChanges.fetch_add(1, std::memory_order_release);
    if (m_pChart != nullptr)
      if (CComponent* c = m_pChart->GetComponent(&change->m_Location)) c->SetErrorText(e.what());
    m_LastCycleError = e.what();
    // A change that failed part way may have left links changed.
    StructureChanged();
  }
  // The changes that insert, delete or link mark the structure themselves; a setting change
  // leaves the processing order as it is.
  // A change that set a new low-latency block size re-times the group it lies in.
  if (m_Engine.m_PendingAsioBufferSize.load(std::memory_order_acquire) != -1) {
    if (m_pChart != nullptr)
      if (CComponentGroup* g = m_pChart->GetGroup(&change->m_Location)) g->ComputeBufferTiming();
    m_Engine.m_PendingAsioBufferSize.store(-1, std::memory_order_release);
  }
}

}  // namespace tarvex
