#pragma once
// The engine's opener: a worker thread that opens the files and loads the libraries the chart's
// changes name, so that the thread running the audio never waits for a disk, a FIFO or a
// library's constructor. Results wait in a fixed pool of slots until the engine takes them, and
// what the engine lets go of is closed and freed on the worker. A worker stuck in one open (a
// plug-in whose open never returns) is left to it and a new one serves the other opens.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvex {

class CBaseSettingInfo;

// What an open made (an opened file, a read event list, a loaded library) and why it failed.
class CPrepared {
 public:
  CPrepared() = default;
  CPrepared(const CPrepared&) = delete;
  CPrepared& operator=(const CPrepared&) = delete;
  virtual ~CPrepared() = default;

  std::string m_Error;
  // The opener's link of results waiting to be freed.
  CPrepared* m_pNextDisposed = nullptr;
};

// Opens name on the worker (rate: the sample rate it is opened for, where that matters); never
// null (a failure is in m_Error). The kind of result is the function's: the engine asks for and
// takes results by function, name and rate. An open that throws gives a bare CPrepared with the
// reason, so a taker checks the kind of what it takes before using it as its own.
using OpenFn = std::unique_ptr<CPrepared> (*)(const char* name, int rate);

// An open a worker has been in for a while: its function, its name and how long it has run.
struct COpenInProgress {
  OpenFn m_Open = nullptr;
  std::string m_Name;
  std::uint64_t m_ForMs = 0;
};

class COpener {
 public:
  static constexpr int kSlots = 32;
  static constexpr std::size_t kNameLength = 1024;
  // An open that runs longer is left to its worker, and a new worker serves the other opens.
  static constexpr std::uint64_t kStuckMs = 2000;

  // The first Start starts the worker, the matching last Stop ends it (finishing the open it is
  // in, within kStuckMs, freeing what waits; a worker stuck longer is left running, never
  // joined). Any thread but the engine's.
  static void Start();
  static void Stop();
  // Runs open for name as the worker does: whatever it throws becomes a bare CPrepared with the
  // reason in m_Error; null only when not even that could be made. For a caller that opens in
  // place; LongestOpen counts it while it runs.
  static std::unique_ptr<CPrepared> Run(OpenFn open, const char* name, int rate) noexcept;
  // The longest open a worker has been in for more than afterMs (a stuck worker's too); false
  // when none. Any thread but the engine's.
  static bool LongestOpen(std::uint64_t afterMs, COpenInProgress& open);
  // The chart that asked for every open so far has gone: the opens under way give their slots
  // back (their workers keep what they make to themselves and no longer count as a wait), and
  // what waits to be opened or taken is dropped. The GUI thread, while the engine asks nothing.
  static void GiveBackAll();
  // Whether a worker runs.
  static bool Running();
  // Returns once no worker is inside a wake of the engine that began before the call: a state
  // no longer in use may then go. Any thread but a worker.
  static void FenceEngineWakes();

  // Engine thread: true when what open makes of name at rate is ready to be taken, or when no worker runs
  // (the caller then opens in place); otherwise asks the worker for it once and returns false.
  // Never waits, never allocates.
  static bool Request(OpenFn open, const char* name, int rate = 0);
  // Request for a settings' name field of size bytes: ready at once for an empty field, or for one
  // without its terminator (refused when applied, without a file).
  static bool RequestField(OpenFn open, const char* field, std::size_t size, int rate = 0);
  // Engine thread: the ready result of open for name and rate, or null (none: the caller opens in place).
  static std::unique_ptr<CPrepared> Take(OpenFn open, const char* name, int rate = 0);
  // Whether a result of open for name is ready at whatever rate it was asked for. Engine thread;
  // never waits, never allocates.
  static bool ReadyAnyRate(OpenFn open, const char* name);
  // Take of a result of open for name at whatever rate it was asked for. Engine thread.
  static std::unique_ptr<CPrepared> TakeAnyRate(OpenFn open, const char* name);
  // Any thread: frees p on the worker (closing a file may write and block), or in place when no
  // worker runs. Never waits, never allocates.
  static void Dispose(std::unique_ptr<CPrepared> p);

 private:
  // Take by rate, or of any rate when rate is null.
  static std::unique_ptr<CPrepared> TakeOf(OpenFn open, const char* name, const int* rate);
};

// The text a string setting holds once change is applied (undo: once it is undone), from the
// text it holds now; false when the change is not one of that setting's text or the result does
// not fit out. Never allocates.
bool TextAfterChange(const CBaseSettingInfo& change, bool undo, const char* now, char* out,
                     std::size_t size);

}  // namespace tarvex
