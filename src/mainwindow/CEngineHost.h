#pragma once
// The engine's side of the main window: the component chart, the processing thread and the
// display thread with its windows. Starts them, holds the engine still for the window's edits and
// saves, and stops them in order within bounded waits that keep the window painting. GUI thread
// only; the threads it owns run the engine.

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "chart/CComponentChart.h"
#include "devices/CEngineOwner.h"
#include "mainwindow/CMainFormServices.h"

namespace tarvex {

class CRampedSettingsCopy;
class TDisplayThread;
class TProcessingThrd;
class TScopeForm;
class TSpecForm;
class TThread;

class CEngineHost {
 public:
  static constexpr std::uint64_t kThreadStopTimeoutMs = 3000;
  // How long the engine waits for a plug-in (in a call, or opening it) before the person is told.
  static constexpr std::uint64_t kPlugInStallMs = 3000;
  // After the wait for rest: how long a thread may take to park at its safe point, then to end.
  static constexpr std::uint64_t kThreadEndTimeoutMs = 1000;

  // idleWork: the window's idle work, run on every pass of a wait (the engine may be waiting for
  // a device it reopens).
  explicit CEngineHost(std::function<void()> idleWork);
  ~CEngineHost();

  // The display thread (suspended) and its two windows in their panels.
  void CreateDisplays(QWidget* scopePanel, QWidget* specPanel);
  // Hands the display windows' graphs to the engine and the display thread.
  void HandOverGraphs();
  // The processing thread, started on the component chart.
  void StartEngine();
  // The display thread runs.
  void ResumeDisplays();
  void RefreshDisplays();

  // Waits until done() holds, at most timeoutMs, pumping events, running the idle work and
  // sleeping 1 ms per pass; false when it gave up. Every wait of the GUI for the engine goes
  // through it.
  bool WaitFor(const std::function<bool()>& done, std::uint64_t timeoutMs);
  // Waits, within the engine wait, for the engine to finish what it was doing.
  void WaitForEngineIdle();
  // Suspends the engine, within the engine wait; false when it did not come to rest.
  bool SuspendEngine();
  void ResumeEngine();
  // Runs work with the engine held still: the processing thread suspended and, unless work only
  // reads (readsOnly) while no ramp runs, the low-latency callback kept off the chart. A reader
  // given ramped reads the ramping components' settings from it, and then leaves the chart to
  // the callback during a ramp too (RunWithEngineHeld). False, nothing run, when the engine did
  // not come to rest.
  bool WithEngineHeld(const std::function<void()>& work, bool readsOnly = false,
                      CRampedSettingsCopy* ramped = nullptr);
  // Runs work, which applies component's settings again, with the engine held still but, while
  // the low-latency host runs the cycles, only the component left out of them (RunWithComponentHeldOut).
  bool WithComponentHeldOut(CComponent& component, const std::function<void()>& work);
  // The position up to which the engine has replayed the modification list (-1 without engine).
  std::int32_t EngineReplayIndex() const;
  // The notice naming a plug-in the engine has waited for kPlugInStallMs (hanging in a call, or
  // in its open), once per hang; empty when there is nothing new to tell.
  std::string TakePlugInStallNotice();
  // Whether the engine has waited kPlugInStallMs for a plug-in that hangs in a call or in its
  // open: the drawn chart then cannot reach the target, and closing must not wait for it.
  bool HeldByHangingPlugIn() const;
  // Whether a sound card's device is running (the main timer then keeps its pace).
  bool CardRunning() const;

  // Bounded waits for the threads; true when a wait gave up. Both suspend and destroy their
  // thread; a thread that does not end within the bounds is left running, never joined, with
  // what it uses (see the LeftBehind calls).
  bool StopDisplayThread();
  bool StopProcessingThread();
  // The shutdown's stop: the display thread at normal priority, then both threads stopped.
  void StopThreads();
  // The display windows go, or are left allocated when a thread that uses them was left running.
  void ReleaseDisplays();
  // The component chart, the low-latency host, the engine's lists and the plug-in libraries go,
  // or stay until the process ends when the engine was left running.
  void ReleaseEngine();
  bool DisplayThreadLeftBehind() const { return m_bDisplayThreadLeftBehind; }
  bool EngineLeftBehind() const { return m_bEngineLeftBehind; }

  CComponentChart* ComponentChart() const { return m_pComponentChart.get(); }
  TProcessingThrd* ProcessingThread() const { return m_pProcessingThrd.get(); }
  CDisplayWindows* Displays() const { return m_pDisplays.get(); }
  // The program's own display windows and thread; null while they do not exist.
  TScopeForm* ScopeForm() const;
  TSpecForm* SpecForm() const;
  TDisplayThread* DisplayThread() const;

  // The clock of the waits and the window's shortcut filter (tests replace it).
  std::uint64_t Now() const;
  void SetTickSource(std::function<std::uint64_t()> tick) { m_TickSource = std::move(tick); }
  void SetThreadTimeouts(std::uint64_t stopMs, std::uint64_t endMs) {
    m_ThreadStopTimeoutMs = stopMs;
    m_ThreadEndTimeoutMs = endMs;
  }
  // Longest wait for the engine to clear its chart or to suspend when a chart is closed or saved.
  std::uint64_t EngineWaitMs() const { return m_EngineWaitMs; }

 private:
  // Waits while the thread is neither idle nor suspended; then suspends and destroys it, or calls
  // leave when it does not end within the bounds.
  bool StopThread(TThread* thread, const std::function<bool()>& idle, const std::function<void()>& destroy,
                  const std::function<void()>& leave);
  // One step of a wait for another thread: events, the idle work, a short sleep.
  void PumpWhileWaiting();

  // The devices' state (made here when the program has none) and the engine's and the history's
  // state, in use while the host exists. First member: it outlives the chart and the threads.
  CEngineOwner m_State;
  std::function<void()> m_IdleWork;
  std::function<std::uint64_t()> m_TickSource;
  std::uint64_t m_ThreadStopTimeoutMs = kThreadStopTimeoutMs;
  std::uint64_t m_ThreadEndTimeoutMs = kThreadEndTimeoutMs;
  std::uint64_t m_EngineWaitMs = kThreadStopTimeoutMs;
  // The hang last told: the start of a call, the name of an open.
  std::uint64_t m_ToldStallSince = 0;
  std::string m_ToldOpen;
  bool m_bDisplayThreadLeftBehind = false;
  bool m_bEngineLeftBehind = false;
  std::unique_ptr<CComponentChart> m_pComponentChart;
  std::unique_ptr<TProcessingThrd> m_pProcessingThrd;
  std::unique_ptr<CDisplayWindows> m_pDisplays;
};

}  // namespace tarvex
