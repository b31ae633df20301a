#include "platform/kernel/TThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace tarvex {

TThread::TThread() : m_ExternalSuspends(1) {
  // Suspended from the start: it parks before Execute, and reports so before it gets there.
  m_bParked.store(true, std::memory_order_release);
  m_Thread = std::thread([this] { Run(); });
}

TThread::~TThread() { Destroy(); }

void TThread::Destroy() {
  Terminate();
  {
    std::lock_guard lock(m_Mutex);
    m_ExternalSuspends = 0;
  }
  m_WorkerCv.notify_all();
  if (m_Thread.joinable()) {
    if (m_Thread.get_id() == std::this_thread::get_id())
      m_Thread.detach();  // a thread that destroys itself cannot join itself
    else
      m_Thread.join();
  }
}

void TThread::Run() {
  {
    std::unique_lock lock(m_Mutex);
    m_WorkerId = std::this_thread::get_id();
    m_Tid.store(static_cast<int>(::syscall(SYS_gettid)), std::memory_order_release);
    ParkLocked(lock);  // created suspended: wait for the first Resume
  }
  ApplyPriority();
  if (!Terminated()) Execute();
  {
    std::lock_guard lock(m_Mutex);
    m_bFinished.store(true, std::memory_order_release);
  }
  m_CallerCv.notify_all();
}

void TThread::Terminate() {
  m_bTerminated.store(true, std::memory_order_release);
  // A parked worker must see the request; parking ends on termination.
  { std::lock_guard lock(m_Mutex); }
  m_WorkerCv.notify_all();
  Wake();
}

void TThread::ParkLocked(std::unique_lock<std::mutex>& lock) {
  m_bParked.store(true, std::memory_order_release);
  m_CallerCv.notify_all();
  m_WorkerCv.wait(lock, [this] { return Terminated() || m_ExternalSuspends == 0; });
  m_bParked.store(false, std::memory_order_release);
}

void TThread::CheckSuspend() {
  std::unique_lock lock(m_Mutex);
  if (m_ExternalSuspends > 0 && !Terminated()) ParkLocked(lock);
}

void TThread::SuspendSelf() {
  // The wake came first: do not sleep through it.
  if (m_WakeToken.exchange(0, std::memory_order_acq_rel) != 0 || Terminated()) return;
  {
    std::lock_guard lock(m_Mutex);
    m_bParked.store(true, std::memory_order_release);
  }
  m_CallerCv.notify_all();
  // The ticket is taken before the token is looked at: a wake between the look and the sleep
  // moves the signal, and the sleep ends at once. A blocking wait, without spinning first.
  for (;;) {
    const std::uint32_t ticket = m_WakeSignal.Ticket();
    if (m_WakeToken.exchange(0, std::memory_order_acq_rel) != 0 || Terminated()) break;
    m_WakeSignal.WaitUntil(ticket, CWakeSignal::Clock::time_point::max());
  }
  // Woken while another thread holds a suspension: stay parked until it is released.
  std::unique_lock lock(m_Mutex);
  if (m_ExternalSuspends > 0 && !Terminated()) ParkLocked(lock);
  m_bParked.store(false, std::memory_order_release);
}

void TThread::Suspend() {
  std::unique_lock lock(m_Mutex);
  if (std::this_thread::get_id() == m_WorkerId) {
    lock.unlock();
    SuspendSelf();
    return;
  }
  if (m_bFinished.load(std::memory_order_acquire)) return;
  ++m_ExternalSuspends;
  m_CallerCv.wait(lock, [this] {
    return m_bParked.load(std::memory_order_acquire) ||
           m_bFinished.load(std::memory_order_acquire);
  });
}

void TThread::RequestSuspend() {
  std::lock_guard lock(m_Mutex);
  if (!m_bFinished.load(std::memory_order_acquire)) ++m_ExternalSuspends;
}

void TThread::Resume() {
  {
    std::lock_guard lock(m_Mutex);
    if (m_ExternalSuspends > 0) {
      if (--m_ExternalSuspends == 0) m_WorkerCv.notify_all();
      return;
    }
  }
  Wake();
}

void TThread::Wake() {
  m_WakeToken.store(1, std::memory_order_seq_cst);
  m_WakeSignal.Notify();
}

void TThread::DozeUntilWake(CWakeSignal::Clock::time_point deadline) {
  for (;;) {
    const std::uint32_t ticket = m_WakeSignal.Ticket();
    if (m_WakeToken.exchange(0, std::memory_order_acq_rel) != 0 || Terminated()) return;
    if (!m_WakeSignal.DozeUntil(ticket, deadline)) break;
  }
  m_WakeToken.store(0, std::memory_order_release);
}

void TThread::WaitFor() {
  std::unique_lock lock(m_Mutex);
  m_CallerCv.wait(lock, [this] { return m_bFinished.load(std::memory_order_acquire); });
}

void TThread::SetPriority(TThreadPriority priority) {
  m_Priority.store(priority, std::memory_order_relaxed);
  if (m_Tid.load(std::memory_order_acquire) != 0) ApplyPriority();
}

void TThread::ApplyPriority() {
  const TThreadPriority priority = m_Priority.load(std::memory_order_relaxed);
  const int tid = m_Tid.load(std::memory_order_acquire);
  bool realTime = false;
  if (priority >= TThreadPriority::tpHigher) {
    const int lo = sched_get_priority_min(SCHED_FIFO);
    const int hi = sched_get_priority_max(SCHED_FIFO);
    const int wanted = priority == TThreadPriority::tpTimeCritical ? 80
                       : priority == TThreadPriority::tpHighest    ? 60
                                                                   : 40;
    sched_param param{};
    param.sched_priority = std::clamp(wanted, lo, hi);
    realTime = sched_setscheduler(tid, SCHED_FIFO, &param) == 0;
  }
  if (!realTime) {
    // Not allowed real-time scheduling (or not asked for it): an ordinary thread whose niceness
    // follows the priority where the process may lower or raise it.
    sched_param param{};
    sched_setscheduler(tid, SCHED_OTHER, &param);
    const int nice = priority <= TThreadPriority::tpLowest ? 10
                     : priority == TThreadPriority::tpLower ? 5
                                                            : 0;
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
  }
  m_bRealTime.store(realTime, std::memory_order_relaxed);
}

}  // namespace tarvex
