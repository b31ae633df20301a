#include "chart/COpener.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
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

// The opener's worker: one per program, since openers are asked for by components made from
// chart files with no owner at hand, and one thread serves every engine.
struct COpenerWorker {
  Slot m_Slots[COpener::kSlots];
  std::atomic<CPrepared*> m_Disposed{nullptr};
  std::atomic<bool> m_Running{false};
  std::atomic<bool> m_Stop{false};
  // Moved by every request, disposal and stop; the worker sleeps on it, without a deadline while
  // no result waits to be dropped.
  CWakeSignal m_Wake;
  // Start and Stop only: the worker and how many asked for it.
  std::mutex m_StartMutex;
  int m_Users = 0;
  // Never destroyed: a process that ends with an engine still alive must not end in a joinable
  // thread's destructor.
  std::thread* m_pThread = nullptr;
};
COpenerWorker g_Opener;

std::thread& Worker() {
  if (g_Opener.m_pThread == nullptr) g_Opener.m_pThread = new std::thread;
  return *g_Opener.m_pThread;
}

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

void Work() {
  while (!g_Opener.m_Stop.load(std::memory_order_acquire)) {
    // Taken before the slots are looked at: what is asked for after this moves the signal, and
    // the sleep below ends at once.
    const std::uint32_t ticket = g_Opener.m_Wake.Ticket();
    FreeDisposed();
    // The end of the life of the oldest result nobody took: the only time the worker has to wake
    // for by itself.
    auto wakeAt = CWakeSignal::Clock::time_point::max();
    bool opened = false;
    for (Slot& slot : g_Opener.m_Slots) {
      if (g_Opener.m_Stop.load(std::memory_order_acquire)) break;
      int expected = kQueued;
      if (slot.state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
        // A file let go of before this open was asked for is closed before it (sizes written
        // before the same name is looked at again).
        FreeDisposed();
        try {
          slot.result = slot.open(slot.name, slot.rate);
        } catch (const std::exception& e) {
          slot.result = std::make_unique<CPrepared>();
          slot.result->m_Error = e.what();
        }
        if (!slot.result) slot.result = std::make_unique<CPrepared>();
        slot.done = std::chrono::steady_clock::now();
        slot.state.store(kDone, std::memory_order_release);
        opened = true;
        continue;
      }
      expected = kDone;
      if (slot.state.load(std::memory_order_acquire) != kDone) continue;
      if (std::chrono::steady_clock::now() - slot.done > kUnclaimedLife) {
        if (slot.state.compare_exchange_strong(expected, kTaking, std::memory_order_acq_rel)) DropResult(slot);
      } else {
        wakeAt = std::min(wakeAt, slot.done + kUnclaimedLife + std::chrono::milliseconds(1));
      }
    }
    // The engine may be asleep with nothing else due: the change waiting for this applies now.
    if (opened) WakeEngine();
    // An open may have come in while the slots were gone through: the ticket tells.
    if (!opened && !g_Opener.m_Stop.load(std::memory_order_acquire)) g_Opener.m_Wake.WaitUntil(ticket, wakeAt);
  }
  FreeDisposed();
  for (Slot& slot : g_Opener.m_Slots) {
    // The engine has let go of the opener: every result goes, and queued requests are dropped.
    const int state = slot.state.load(std::memory_order_acquire);
    if (state == kDone || state == kQueued) DropResult(slot);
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
  Worker() = std::thread(Work);
  g_Opener.m_Running.store(true, std::memory_order_release);
}

void COpener::Stop() {
  std::lock_guard<std::mutex> lock(g_Opener.m_StartMutex);
  if (g_Opener.m_Users == 0 || --g_Opener.m_Users > 0) return;
  g_Opener.m_Running.store(false, std::memory_order_release);
  g_Opener.m_Stop.store(true, std::memory_order_release);
  g_Opener.m_Wake.Notify();
  Worker().join();
}

bool COpener::Running() { return g_Opener.m_Running.load(std::memory_order_acquire); }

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
