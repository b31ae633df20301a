#include "chart/COpener.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <vector>
#include <thread>

#include "chart/CBaseSettingInfo.h"
#include "chart/EngineState.h"
#include "platform/kernel/CWakeSignal.h"

namespace tarvex {

namespace {

// A slot's states: the engine claims a free slot, fills it and queues it; the worker runs it and
// marks it done; the engine takes the result (or the worker drops one nobody took) and frees it.
enum : int { kFree, kClaimed, kQueued, kRunning, kDone, kTaking };

struct Slot {
  std::atomic<int> state{kFree};
  OpenFn open = nullptr;
  int rate = 0;
  char name[COpener::kNameLength] = {};
  std::unique_ptr<CPrepared> result;
  std::chrono::steady_clock::time_point done;
};

// A result nobody took (the replay went elsewhere) goes after this long.
constexpr auto kUnclaimedLife = std::chrono::seconds(20);
using Clock = std::chrono::steady_clock;

// One worker thread: whether it was left to an open that does not return, whether it has ended,
// and the open it is in (the name under the opener's record lock).
struct WorkerRecord {
  std::atomic<bool> m_bAbandoned{false};
  std::atomic<bool> m_bFinished{false};
  std::atomic<Clock::rep> m_OpenSince{0};  // the open's start (clock ticks + 1), 0 while in none
  OpenFn m_Open = nullptr;
  std::string m_Name;
  // The slot of the open it is in (-1: an open in place, without one), and who has the slot:
  // the worker takes it back to hand its result over, or the chart that asked gives it back
  // (the worker then keeps its result to itself), whichever comes first.
  int m_Slot = -1;
  std::atomic<int> m_SlotHold{0};
};
enum : int { kSlotLent = 0, kSlotTakenBack = 1, kSlotGivenBack = 2 };

// The opener's workers: one per program, since openers are asked for by components made from
// chart files with no owner at hand, and one thread serves every engine. A watcher thread starts
// the worker, replaces one stuck in an open (detached, never joined) and ends it.
struct COpenerWorker {
  Slot m_Slots[COpener::kSlots];
  std::atomic<CPrepared*> m_Disposed{nullptr};
  std::atomic<bool> m_Running{false};
  std::atomic<bool> m_Stop{false};
  // Moved by every request, disposal and stop; the workers sleep on it, without a deadline while
  // no result waits to be dropped.
  CWakeSignal m_Wake;
  // Start and Stop only: the watcher and how many asked for the opener.
  std::mutex m_StartMutex;
  int m_Users = 0;
  std::thread m_Watcher;
  // The watcher sleeps on it; a worker moves it when it begins or ends an open, and Stop.
  std::mutex m_WatchLock;
  std::condition_variable m_WatchWake;
  // Held by a worker while it wakes the engine: a state in use is let go of only after the
  // wakes that may have found it (an abandoned worker's open may return at any time).
  std::mutex m_EngineWakeLock;
  // Every worker still running, the abandoned ones too; their opens' names.
  std::mutex m_RecordsLock;
  std::vector<std::shared_ptr<WorkerRecord>> m_Records;
};
// Never destroyed: a worker left in an open may outlive every other part of the program.
COpenerWorker& g_Opener = *new COpenerWorker;

// COpener::Run's work, as a worker does it.
std::unique_ptr<CPrepared> RunOpen(OpenFn open, const char* name, int rate) noexcept;

void FreeDisposed() {
  CPrepared* p = g_Opener.m_Disposed.exchange(nullptr, std::memory_order_acq_rel);
  while (p != nullptr) {
    CPrepared* next = p->m_pNextDisposed;
    delete p;
    p = next;
  }
}

void DropResult(Slot& slot) {
  slot.result.reset();
  slot.state.store(kFree, std::memory_order_release);
}

void TellWatcher() {
  { std::lock_guard<std::mutex> lock(g_Opener.m_WatchLock); }
  g_Opener.m_WatchWake.notify_all();
}

void BeginOpen(WorkerRecord& self, const Slot& slot) {
  {
    std::lock_guard<std::mutex> lock(g_Opener.m_RecordsLock);
    self.m_Open = slot.open;
    self.m_Name = slot.name;
    self.m_Slot = static_cast<int>(&slot - g_Opener.m_Slots);
    self.m_SlotHold.store(kSlotLent, std::memory_order_release);
  }
  self.m_OpenSince.store(Clock::now().time_since_epoch().count() + 1, std::memory_order_release);
  TellWatcher();
}

void Unrecord(const std::shared_ptr<WorkerRecord>& record) {
  std::lock_guard<std::mutex> lock(g_Opener.m_RecordsLock);
  auto& records = g_Opener.m_Records;
  records.erase(std::remove(records.begin(), records.end(), record), records.end());
}

void EndOpen(WorkerRecord& self) {
  self.m_OpenSince.store(0, std::memory_order_release);
  TellWatcher();
}

void Work(const std::shared_ptr<WorkerRecord>& self) {
  while (!g_Opener.m_Stop.load(std::memory_order_acquire) && !self->m_bAbandoned.load(std::memory_order_acquire)) {
    // Taken before the slots are looked at: what is asked for after this moves the signal, and
    // the sleep below ends at once.
    const std::uint32_t ticket = g_Opener.m_Wake.Ticket();
    FreeDisposed();
    // The end of the life of the oldest result nobody took: the only time the worker has to wake
    // for by itself.
    auto wakeAt = CWakeSignal::Clock::time_point::max();
    bool opened = false;
    for (Slot& slot : g_Opener.m_Slots) {
      if (g_Opener.m_Stop.load(std::memory_order_acquire) || self->m_bAbandoned.load(std::memory_order_acquire)) break;
      int expected = kQueued;
      if (slot.state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
        // A file let go of before this open was asked for is closed before it (sizes written
        // before the same name is looked at again).
        FreeDisposed();
        // The slot may be given back, and asked for anew, once the open is under way (BeginOpen
        // lends it): the open works on copies taken before.
        const std::string name = slot.name;
        const OpenFn open = slot.open;
        const int rate = slot.rate;
        BeginOpen(*self, slot);
        std::unique_ptr<CPrepared> result = RunOpen(open, name.c_str(), rate);
        EndOpen(*self);
        int lent = kSlotLent;
        if (!self->m_SlotHold.compare_exchange_strong(lent, kSlotTakenBack, std::memory_order_acq_rel)) {
          // Its chart has gone: the result goes here, and the slot is another's.
          result.reset();
          continue;
        }
        slot.result = std::move(result);
        slot.done = Clock::now();
        // Left to this open, the worker hands its result over (or drops it when the engine has let
        // go of the opener meanwhile) and ends.
        if (self->m_bAbandoned.load(std::memory_order_acquire) && !COpener::Running()) DropResult(slot);
        else slot.state.store(kDone, std::memory_order_release);
        opened = true;
        continue;
      }
      expected = kDone;
      if (slot.state.load(std::memory_order_acquire) != kDone) continue;
      if (Clock::now() - slot.done > kUnclaimedLife) {
        if (slot.state.compare_exchange_strong(expected, kTaking, std::memory_order_acq_rel)) DropResult(slot);
      } else {
        wakeAt = std::min(wakeAt, slot.done + kUnclaimedLife + std::chrono::milliseconds(1));
      }
    }
    // The engine may be asleep with nothing else due: the change waiting for this applies now.
    if (opened) {
      std::lock_guard<std::mutex> lock(g_Opener.m_EngineWakeLock);
      WakeEngine();
    }
    // An open may have come in while the slots were gone through: the ticket tells.
    if (!opened && !g_Opener.m_Stop.load(std::memory_order_acquire)) g_Opener.m_Wake.WaitUntil(ticket, wakeAt);
  }
  Unrecord(self);
  {
    std::lock_guard<std::mutex> lock(g_Opener.m_WatchLock);
    self->m_bFinished.store(true, std::memory_order_release);
  }
  g_Opener.m_WatchWake.notify_all();
}

std::shared_ptr<WorkerRecord> LaunchWorker(std::thread& thread) {
  auto record = std::make_shared<WorkerRecord>();
  {
    std::lock_guard<std::mutex> lock(g_Opener.m_RecordsLock);
    g_Opener.m_Records.push_back(record);
  }
  thread = std::thread([record] { Work(record); });
  return record;
}

// How long the worker has been in its open; zero while it is in none.
Clock::duration OpenAge(const WorkerRecord& record, Clock::time_point now) {
  const Clock::rep since = record.m_OpenSince.load(std::memory_order_acquire);
  return since == 0 ? Clock::duration::zero() : now - Clock::time_point(Clock::duration(since - 1));
}

void Watch() {
  constexpr auto kStuck = std::chrono::milliseconds(COpener::kStuckMs);
  std::thread thread;
  std::shared_ptr<WorkerRecord> current = LaunchWorker(thread);
  std::unique_lock<std::mutex> lock(g_Opener.m_WatchLock);
  while (!g_Opener.m_Stop.load(std::memory_order_acquire)) {
    const auto now = Clock::now();
    const auto age = OpenAge(*current, now);
    if (age >= kStuck) {
      // Left to the open it is in; it ends once that returns, if ever.
      current->m_bAbandoned.store(true, std::memory_order_release);
      thread.detach();
      lock.unlock();
      current = LaunchWorker(thread);
      g_Opener.m_Wake.Notify();
      lock.lock();
      continue;
    }
    if (age == Clock::duration::zero()) g_Opener.m_WatchWake.wait(lock);
    else g_Opener.m_WatchWake.wait_until(lock, now + (kStuck - age));
  }
  // The worker finishes the open it is in, within the bound an open has.
  g_Opener.m_Wake.Notify();
  while (!current->m_bFinished.load(std::memory_order_acquire)) {
    const auto age = OpenAge(*current, Clock::now());
    if (age >= kStuck) {
      current->m_bAbandoned.store(true, std::memory_order_release);
      break;
    }
    g_Opener.m_WatchWake.wait_for(lock, age == Clock::duration::zero() ? kStuck : kStuck - age);
  }
  lock.unlock();
  // A worker that ended is joined, so that none is left when the opener stops (a process may
  // fork then); one left in its open is not.
  if (current->m_bAbandoned.load(std::memory_order_acquire)) thread.detach();
  else thread.join();
  FreeDisposed();
  for (Slot& slot : g_Opener.m_Slots) {
    // The engine has let go of the opener: every result goes, and queued requests are dropped.
    int expected = kDone;
    if (slot.state.compare_exchange_strong(expected, kTaking, std::memory_order_acq_rel)) DropResult(slot);
    expected = kQueued;
    if (slot.state.compare_exchange_strong(expected, kTaking, std::memory_order_acq_rel)) DropResult(slot);
  }
}

bool SameRequest(const Slot& slot, OpenFn open, const char* name, int rate) {
  return slot.open == open && slot.rate == rate && std::strcmp(slot.name, name) == 0;
}

}  // namespace

void COpener::Start() {
  std::lock_guard<std::mutex> lock(g_Opener.m_StartMutex);
  if (g_Opener.m_Users++ > 0) return;
  g_Opener.m_Stop.store(false, std::memory_order_release);
  g_Opener.m_Watcher = std::thread(Watch);
  g_Opener.m_Running.store(true, std::memory_order_release);
}

void COpener::Stop() {
  std::lock_guard<std::mutex> lock(g_Opener.m_StartMutex);
  if (g_Opener.m_Users == 0 || --g_Opener.m_Users > 0) return;
  g_Opener.m_Running.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> watch(g_Opener.m_WatchLock);
    g_Opener.m_Stop.store(true, std::memory_order_release);
  }
  g_Opener.m_WatchWake.notify_all();
  g_Opener.m_Wake.Notify();
  // The watcher never opens anything: it ends within the bound it gives the worker's open.
  g_Opener.m_Watcher.join();
}

std::unique_ptr<CPrepared> COpener::Run(OpenFn open, const char* name, int rate) noexcept {
  // An open in place is seen as a worker's is (LongestOpen), without a slot.
  std::shared_ptr<WorkerRecord> record;
  try {
    record = std::make_shared<WorkerRecord>();
    record->m_Open = open;
    record->m_Name = name;
    record->m_OpenSince.store(Clock::now().time_since_epoch().count() + 1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(g_Opener.m_RecordsLock);
    g_Opener.m_Records.push_back(record);
  } catch (...) {
    record.reset();
  }
  std::unique_ptr<CPrepared> result = RunOpen(open, name, rate);
  if (record) Unrecord(record);
  return result;
}

namespace {

std::unique_ptr<CPrepared> RunOpen(OpenFn open, const char* name, int rate) noexcept {
  std::unique_ptr<CPrepared> result;
  std::string error;
  try {
    result = open(name, rate);
  } catch (const std::bad_alloc&) {
    error = "Not enough memory.";
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "An unknown error occurred.";
  }
  if (result) return result;
  // Made without the heap the open may have run out of, as far as it goes.
  try {
    result = std::make_unique<CPrepared>();
    result->m_Error = error.empty() ? "The open gave nothing." : error;
  } catch (...) {
  }
  return result;
}

}  // namespace

bool COpener::LongestOpen(std::uint64_t afterMs, COpenInProgress& open) {
  const auto now = Clock::now();
  const auto after = std::chrono::milliseconds(afterMs);
  std::lock_guard<std::mutex> lock(g_Opener.m_RecordsLock);
  Clock::duration longest{};
  for (const auto& record : g_Opener.m_Records) {
    // An open its chart gave up on is nobody's wait.
    if (record->m_SlotHold.load(std::memory_order_acquire) == kSlotGivenBack) continue;
    const auto age = OpenAge(*record, now);
    if (age <= after || age <= longest) continue;
    longest = age;
    open.m_Open = record->m_Open;
    open.m_Name = record->m_Name;
    open.m_ForMs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(age).count());
  }
  return longest != Clock::duration::zero();
}

void COpener::GiveBackAll() {
  {
    std::lock_guard<std::mutex> lock(g_Opener.m_RecordsLock);
    for (const auto& record : g_Opener.m_Records) {
      if (record->m_Slot < 0) continue;
      int lent = kSlotLent;
      if (record->m_SlotHold.compare_exchange_strong(lent, kSlotGivenBack, std::memory_order_acq_rel))
        g_Opener.m_Slots[record->m_Slot].state.store(kFree, std::memory_order_release);
    }
  }
  // What waits to be opened or taken was asked for by the chart that went; a result is freed on
  // the worker, as every result let go of is.
  for (Slot& slot : g_Opener.m_Slots) {
    for (const int waiting : {kQueued, kDone}) {
      int expected = waiting;
      if (!slot.state.compare_exchange_strong(expected, kTaking, std::memory_order_acq_rel)) continue;
      COpener::Dispose(std::move(slot.result));
      slot.state.store(kFree, std::memory_order_release);
    }
  }
}

bool COpener::Running() { return g_Opener.m_Running.load(std::memory_order_acquire); }

void COpener::FenceEngineWakes() { std::lock_guard<std::mutex> lock(g_Opener.m_EngineWakeLock); }

bool COpener::Request(OpenFn open, const char* name, int rate) {
  if (!Running() || name == nullptr || std::strlen(name) >= kNameLength) return true;
  for (const Slot& slot : g_Opener.m_Slots) {
    const int state = slot.state.load(std::memory_order_acquire);
    if ((state == kQueued || state == kRunning || state == kDone) && SameRequest(slot, open, name, rate))
      return state == kDone;
  }
  for (Slot& slot : g_Opener.m_Slots) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) continue;
    slot.open = open;
    slot.rate = rate;
    std::strcpy(slot.name, name);
    slot.state.store(kQueued, std::memory_order_release);
    g_Opener.m_Wake.Notify();
    return false;
  }
  // Every slot is busy: asked again on a later cycle.
  return false;
}

bool COpener::RequestField(OpenFn open, const char* field, std::size_t size, int rate) {
  if (field[0] == '\0' || strnlen(field, size) == size) return true;
  return Request(open, field, rate);
}

std::unique_ptr<CPrepared> COpener::Take(OpenFn open, const char* name, int rate) {
  return TakeOf(open, name, &rate);
}

bool COpener::ReadyAnyRate(OpenFn open, const char* name) {
  if (name == nullptr) return false;
  for (const Slot& slot : g_Opener.m_Slots)
    if (slot.state.load(std::memory_order_acquire) == kDone && SameRequest(slot, open, name, slot.rate)) return true;
  return false;
}

std::unique_ptr<CPrepared> COpener::TakeAnyRate(OpenFn open, const char* name) {
  return TakeOf(open, name, nullptr);
}

std::unique_ptr<CPrepared> COpener::TakeOf(OpenFn open, const char* name, const int* rate) {
  if (name == nullptr) return nullptr;
  for (Slot& slot : g_Opener.m_Slots) {
    int expected = kDone;
    if (slot.state.load(std::memory_order_acquire) != kDone ||
        !SameRequest(slot, open, name, rate != nullptr ? *rate : slot.rate) ||
        !slot.state.compare_exchange_strong(expected, kTaking, std::memory_order_acq_rel))
      continue;
    std::unique_ptr<CPrepared> result = std::move(slot.result);
    slot.state.store(kFree, std::memory_order_release);
    return result;
  }
  return nullptr;
}

void COpener::Dispose(std::unique_ptr<CPrepared> p) {
  if (!p) return;
  if (!Running()) return;  // p goes here
  CPrepared* raw = p.release();
  raw->m_pNextDisposed = g_Opener.m_Disposed.load(std::memory_order_relaxed);
  while (!g_Opener.m_Disposed.compare_exchange_weak(raw->m_pNextDisposed, raw, std::memory_order_acq_rel)) {
  }
  g_Opener.m_Wake.Notify();
}

bool TextAfterChange(const CBaseSettingInfo& change, bool undo, const char* now, char* out,
                     std::size_t size) {
  if (change.Kind() != ElementKind::Char || now == nullptr || size == 0 ||
      !change.RangeFits(change.m_SubIndex, change.m_SubCount))
    return false;
  const std::size_t end = static_cast<std::size_t>(change.m_nElements);
  if (end >= size) return false;
  std::memset(out, 0, size);
  std::strncpy(out, now, end);
  for (int i = 0; i < change.m_SubCount; ++i) {
    const double value = undo ? change.GetPrevValue(i) : change.GetValue(change.m_SubIndex + i);
    out[change.m_SubIndex + i] = static_cast<char>(static_cast<int>(value));
  }
  return true;
}

}  // namespace tarvex
