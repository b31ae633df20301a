#include "mainwindow/CEngineHost.h"

#include <QCoreApplication>

#include "chart/CChange.h"
#include "chart/CClockDevice.h"
#include "chart/CHistory.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CPlugInHolder.h"
#include "devices/CSoundCard.h"
#include "devices/CVst.h"
#include "devices/TAudioDeviceA_CPP.h"
#include "dsp/TDisplayThread.h"
#include "mainwindow/CMainDisplays.h"
#include "mainwindow/TScopeForm.h"
#include "mainwindow/TSpecForm.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

CEngineHost::CEngineHost(std::function<void()> idleWork)
    : m_IdleWork(std::move(idleWork)), m_pComponentChart(std::make_unique<CComponentChart>()) {}

CEngineHost::~CEngineHost() = default;

void CEngineHost::CreateDisplays(QWidget* scopePanel, QWidget* specPanel) {
  CMainFormServices& services = MainFormServices();
  m_pDisplays = services.CreateDisplays ? services.CreateDisplays() : std::make_unique<CMainDisplays>();
  if (!m_pDisplays) return;
  m_pDisplays->CreateThread();
  m_pDisplays->CreateWindows(scopePanel, specPanel);
}

void CEngineHost::HandOverGraphs() {
  if (m_pDisplays) m_pDisplays->HandOverGraphs();
}

void CEngineHost::StartEngine() {
  m_State.Engine().m_bRealTime.store(true, std::memory_order_release);
  m_pProcessingThrd = std::make_unique<TProcessingThrd>(true, m_State.Engine(), m_State.History());
  m_pProcessingThrd->m_pChart = m_pComponentChart.get();
  m_pProcessingThrd->Resume();
}

void CEngineHost::ResumeDisplays() {
  if (m_pDisplays && m_pDisplays->Thread() != nullptr) m_pDisplays->Thread()->Resume();
}

void CEngineHost::RefreshDisplays() {
  if (m_pDisplays) m_pDisplays->RefreshWindows();
}

std::uint64_t CEngineHost::Now() const { return m_TickSource ? m_TickSource() : GetTickCount64(); }

void CEngineHost::WaitForEngineIdle() {
  if (!m_pProcessingThrd) return;
  TProcessingThrd* engine = m_pProcessingThrd.get();
  WaitFor([engine] { return engine->m_bIdle.load(std::memory_order_acquire) || engine->Suspended(); }, m_EngineWaitMs);
}

void CEngineHost::StopThreads() {
  if (m_pDisplays) m_pDisplays->PrepareStop();
  StopDisplayThread();
  StopProcessingThread();
}

void CEngineHost::ReleaseDisplays() {
  if (m_pDisplays) {
    if (m_bDisplayThreadLeftBehind || m_bEngineLeftBehind) {
      m_pDisplays->LeaveBehind();
      m_State.LeaveStatesBehind();
    }
    else m_pDisplays->DeleteWindows();
  }
  m_pDisplays.reset();
}

void CEngineHost::ReleaseEngine() {
  if (m_bEngineLeftBehind) {
    // The engine may still be in a component, the host or a plug-in's code: its chart, host,
    // devices' state, lists and plug-in libraries stay until the process ends.
    (void)m_pComponentChart.release();
    m_State.LeaveBehind();
    return;
  }
  m_pComponentChart.reset();
  // The cards just deleted handed their devices back: closed now, or the program would end with
  // its sound devices open (through JACK's ALSA plug-in, a client the server waits for in vain).
  DeleteParkedDevices();
  delete Devices().m_pAsioThing.load(std::memory_order_acquire);
  // Components are gone, so the engine's lists hold stale identities only.
  m_State.Engine().m_JustCreated.Clear();
  m_State.Engine().m_JustDeleted.Clear();
  m_State.Engine().m_FailedComponents.Clear();
  m_State.History().m_ChangeList.Clear();
  m_State.History().m_UserActions.Clear();
  m_State.History().m_CurrentAction = -1;
  m_State.History().m_TargetIndex.store(-1, std::memory_order_release);
  // The holders close their editors and effects and free their libraries.
  delete Devices().PlugInHolderList;
  Devices().PlugInHolderList = nullptr;
}

TScopeForm* CEngineHost::ScopeForm() const {
  const auto* displays = dynamic_cast<const CMainDisplays*>(m_pDisplays.get());
  return displays != nullptr ? displays->m_pScopeForm : nullptr;
}

TSpecForm* CEngineHost::SpecForm() const {
  const auto* displays = dynamic_cast<const CMainDisplays*>(m_pDisplays.get());
  return displays != nullptr ? displays->m_pSpecForm : nullptr;
}

TDisplayThread* CEngineHost::DisplayThread() const {
  const auto* displays = dynamic_cast<const CMainDisplays*>(m_pDisplays.get());
  return displays != nullptr ? displays->DisplayThread() : nullptr;
}

void CEngineHost::PumpWhileWaiting() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The engine may be waiting for a device the idle work reopens.
  if (m_IdleWork) m_IdleWork();
  Sleep(1);
}

bool CEngineHost::WaitFor(const std::function<bool()>& done, std::uint64_t timeoutMs) {
  const std::uint64_t start = Now();
  while (!done()) {
    if (Now() - start > timeoutMs) return false;
    PumpWhileWaiting();
  }
  return true;
}

bool CEngineHost::StopThread(TThread* thread, const std::function<bool()>& idle, const std::function<void()>& destroy,
                           const std::function<void()>& leave) {
  if (thread == nullptr) return false;
  const auto atRest = [thread] { return thread->Suspended() || thread->Finished(); };
  bool timedOut = !WaitFor([&] { return idle() || atRest(); }, m_ThreadStopTimeoutMs);
  // A thread that did not come to rest is told to end first, so that a call it waits for on
  // the GUI thread gives up and the thread reaches its safe point.
  if (timedOut) thread->Terminate();
  // The suspension is asked for and awaited within a bound: a thread stuck in a call (a driver,
  // a plug-in) never reaches its safe point, and an unbounded wait would hang the shutdown.
  if (!atRest()) {
    thread->RequestSuspend();
    if (!WaitFor(atRest, m_ThreadEndTimeoutMs)) timedOut = true;
  }
  // Destroying joins: the thread must have ended first. One that does not is left running.
  thread->Terminate();
  if (!WaitFor([thread] { return thread->Finished(); }, m_ThreadEndTimeoutMs)) {
    leave();
    return true;
  }
  destroy();
  return timedOut;
}

bool CEngineHost::StopDisplayThread() {
  if (!m_pDisplays) return false;
  if (m_bDisplayThreadLeftBehind) return true;
  CDisplayWindows* displays = m_pDisplays.get();
  return StopThread(displays->Thread(), [displays] { return displays->ThreadIdle(); },
                    [displays] { displays->DestroyThread(); }, [this] { m_bDisplayThreadLeftBehind = true; });
}

bool CEngineHost::StopProcessingThread() {
  TProcessingThrd* thread = m_pProcessingThrd.get();
  const auto leave = [this] {
    (void)m_pProcessingThrd.release();  // still running: never destroyed, never joined
    m_bEngineLeftBehind = true;
  };
  // A sound server's thread stuck inside a cycle (a plug-in that hangs) keeps the engine in use:
  // the engine is then left behind rather than destroyed under it.
  const auto destroy = [this, leave] {
    if (WaitFor([this] { return m_State.Engine().m_EngineUsers.load(std::memory_order_acquire) == 0; }, m_ThreadEndTimeoutMs))
      m_pProcessingThrd.reset();
    else
      leave();
  };
  return StopThread(thread, [thread] { return thread->m_bIdle.load(std::memory_order_acquire); }, destroy, leave);
}

bool CEngineHost::SuspendEngine() {
  TProcessingThrd* engine = m_pProcessingThrd.get();
  if (engine == nullptr || engine->Finished()) return true;
  engine->RequestSuspend();
  if (WaitFor([engine] { return engine->Suspended() || engine->Finished(); }, m_EngineWaitMs)) return true;
  engine->Resume();  // withdraws the request
  return false;
}

bool CEngineHost::WithEngineHeld(const std::function<void()>& work, bool readsOnly, CRampedSettingsCopy* ramped) {
  return RunWithEngineHeld([this](const std::function<bool()>& done) { return WaitFor(done, m_EngineWaitMs); },
                           work, readsOnly, ramped);
}

bool CEngineHost::WithComponentHeldOut(CComponent& component, const std::function<void()>& work) {
  return RunWithComponentHeldOut([this](const std::function<bool()>& done) { return WaitFor(done, m_EngineWaitMs); },
                                 component, work);
}

void CEngineHost::ResumeEngine() {
  if (m_pProcessingThrd && m_pProcessingThrd->Suspended()) m_pProcessingThrd->Resume();
}

bool CEngineHost::CardRunning() const {
  const CCurrentClockDevices current;
  return (current[0] != nullptr && current[0]->IsRunning()) || (current[1] != nullptr && current[1]->IsRunning());
}

std::int32_t CEngineHost::EngineReplayIndex() const {
  return m_pProcessingThrd ? m_pProcessingThrd->m_ReplayIndex.load(std::memory_order_acquire) : -1;
}

}  // namespace tarvex

namespace tarvex {

std::string CEngineHost::TakePlugInStallNotice() {
  const std::uint64_t now = GetTickCount64();
  CStalledPlugIn stalled;
  if (FindStalledPlugIn(now, kPlugInStallMs, stalled)) {
    if (stalled.m_Since == m_ToldStallSince) return {};
    m_ToldStallSince = stalled.m_Since;
    return "The plug-in \"" + stalled.m_Name + "\" stopped answering: the engine has waited " +
           std::to_string((now - stalled.m_Since) / 1000) +
           " seconds for a call into it to return.\nThe chart is not processed while it hangs; it can still be "
           "saved, and the program closed.";
  }
  // An open is told while the engine waits for it on its way to the target, once per wait.
  const bool waiting = m_pProcessingThrd &&
                       m_pProcessingThrd->m_AppliedIndex.load(std::memory_order_acquire) !=
                           HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  std::string name;
  std::uint64_t forMs = 0;
  if (!waiting || !FindStuckPlugInOpen(kPlugInStallMs, name, forMs)) {
    m_ToldOpen.clear();
    return {};
  }
  if (name == m_ToldOpen) return {};
  m_ToldOpen = name;
  return "The plug-in \"" + name + "\" does not answer: it has not finished opening after " +
         std::to_string(forMs / 1000) +
         " seconds.\nThe chart goes on once it has opened; meanwhile the chart can be saved or closed, and the "
         "program closed.";
}

bool CEngineHost::HeldByHangingPlugIn() const {
  CStalledPlugIn stalled;
  std::string name;
  std::uint64_t forMs = 0;
  return FindStalledPlugIn(GetTickCount64(), kPlugInStallMs, stalled) || FindStuckPlugInOpen(kPlugInStallMs, name, forMs);
}

}  // namespace tarvex
