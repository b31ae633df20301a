#pragma once
// One recorded modification of a chart. The modification list holds them in order; the engine
// applies each after its delay (or undoes it), and the chart file stores them. Every modification
// is its own inverse: DoChange(false) applies it, DoChange(true) restores the state before it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "chart/CHistoryState.h"
#include "chart/CLocation.h"
#include "chart/EngineState.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CChartFileStream;
class CChartFileWriter;
class CComponent;
class CComponentChart;

// A modification that does not fit the chart it is applied to (a damaged or hand-made chart file):
// it is refused with this error before anything of the chart is touched.
class EChangeError : public std::runtime_error {
 public:
  // Counted for the thread that makes it (CChange::RefusalsOnThisThread).
  explicit EChangeError(const std::string& what);
};

// The comment shown on the drawn chart when a change is reached.
struct CMemoTextInfo {
  static constexpr int kTextSize = 256;
  std::int16_t m_Top = 0;
  std::int16_t m_Left = 0;
  std::int16_t m_Width = 0;
  char m_Text[kTextSize] = {};

  // The text, cut to its 255 characters.
  void SetText(std::string_view text) {
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(kTextSize - 1));
    std::memset(m_Text, 0, sizeof m_Text);
    std::memcpy(m_Text, text.data(), length);
  }
};

class CChange {
 public:
  // The delay dialog's answer for "no delay", and the cycles dialog's answer for "endless".
  static constexpr std::int32_t kNoDelay = 2000000000;
  static constexpr std::int32_t kEndless = 2000000000;

  CChange(const CChange&) = delete;
  CChange& operator=(const CChange&) = delete;
  // Tells the observer of deleted changes (the main window keeps pointers into the list).
  virtual ~CChange();

  // The class's record body in the chart file.
  virtual void WriteData(CChartFileWriter& file) const = 0;
  // The boolean the chart file carries in a record's first flag byte.
  virtual bool GetRecordBit() const = 0;
  // The class's flag bits of the record's second flag byte, against the file's delta state.
  virtual std::uint8_t GetRecordFlags(const CChartFileStream& file) const {
    (void)file;
    return 0;
  }
  // Applies the change to the engine's chart, or undoes it. Engine thread only.
  virtual void DoChange(bool undo) = 0;
  // A change of the same class with the same location, kind, delay and own fields; its combined
  // byte comes from the modes at the time of cloning, with no loop and no comment.
  virtual std::unique_ptr<CChange> Clone() const = 0;
  // The change ramps a setting over its delay.
  virtual bool IsGradual() const { return false; }
  // The re-execute mark of a setting modification (a slider merge copied a new value into it and
  // the engine is to apply it again), or null for the other classes.
  virtual std::atomic<bool>* ReExecuteMark() { return nullptr; }
  // The engine claims a change before it applies it and releases it afterwards; a claim fails
  // while the GUI is copying a merged value into it, and the engine then retries next cycle.
  // Engine thread.
  virtual bool TryClaim() { return true; }
  virtual void Release() {}
  // Whether applying (or undoing) the change is a short step that allocates, opens, loads and
  // waits for nothing, so that the low-latency host's callback may apply it. The others are
  // handed to the processing thread, which applies them between callbacks. Engine thread.
  virtual bool AppliesInCallback(bool undo) const {
    (void)undo;
    return false;
  }
  // Whether the change makes something (a component) that the processing thread should make
  // outside the lock before it applies the change. Engine thread.
  virtual bool NeedsPreparing(bool undo) const {
    (void)undo;
    return false;
  }
  // Whether the files and libraries the change opens are ready (the opener is asked for them
  // when not), so that applying it waits for nothing: the engine holds the change until then
  // and the chart goes on playing. Engine thread, never waits.
  virtual bool ReadyToApply(bool undo) const {
    (void)undo;
    return true;
  }
  // Called with the chart held (by the callback at a cycle's start, or by the GUI thread holding
  // m_ChartMutex) while the GUI thread holds m_HistoryMutex, before the change is freed: a change
  // whose ramp still runs takes its controllers out of the component that steps them. Allocates
  // nothing; what it takes out it retires (RetirePart).
  virtual void Detach(CComponentChart& chart) { (void)chart; }
  // Whether the change owns controllers that a component's ramp may step, so that it is detached
  // before it is freed. GUI thread, holding m_HistoryMutex.
  virtual bool HasRampControllers() const { return false; }

  // How many refusals (EChangeError) the calling thread has made so far: the engine compares the
  // count around a change to learn whether it was refused.
  static std::uint32_t RefusalsOnThisThread();

  // Marks the loop start at the first change of the last edit when none is marked; otherwise arms
  // the loop once a delay other than 0 was entered. Called after each delay dialog. GUI thread.
  static void MarkLoopStart(std::int32_t delayResult);
  // On the last change of the list, when the loop is armed: askCycles shows the cycles dialog and
  // returns its result (kEndless for endless); the change then ends a loop back to the loop start.
  // Does nothing, and asks nothing, while the loop is not armed. GUI thread.
  void SetLoopCycles(const std::function<std::int32_t()>& askCycles);

  // Fields of a change in the modification list are written on the GUI thread holding
  // m_HistoryMutex (the delay dialog, loops, comments), since the engine reads them.
  // 1 when the next recorded change belongs to the same edit.
  std::uint8_t m_Kind;
  CLocation m_Location;
  // Passes of the loop ending here: 1 none, 0 endless, n > 1 n passes.
  std::int32_t m_RepeatCount = 1;
  // Index of the change the replay returns to after this one; -2 none.
  std::int32_t m_LoopBackIndex = -2;
  // This change and the next one are one step for Back and Forward.
  bool m_bCombined;
  // Milliseconds the engine waits before applying the change (the ramp time of a gradual one).
  std::uint32_t m_Duration;
  CMemoTextInfo m_Memo;
  // The change's last run was refused and left the chart as it was: the next run, which goes the
  // other way, has nothing to reverse and is passed over. Engine thread only.
  bool m_bRefused = false;
  // Which way the change's heavy part already ran, off the lock on a part of the chart held out of
  // the frames: running it that way then does only what the host's callback may. The thread
  // holding m_HistoryMutex sets it; TakePrepared, as the run begins, clears it.
  enum class Prepared : std::uint8_t { kNone, kApply, kUndo };
  Prepared m_Prepared = Prepared::kNone;
  bool TakePrepared(bool undo) {
    const bool prepared = m_Prepared == (undo ? Prepared::kUndo : Prepared::kApply);
    m_Prepared = Prepared::kNone;
    return prepared;
  }
  // A number no other change of the history state has: a change found at the address of one freed
  // meanwhile is told apart from it. Set at construction; any thread reads it.
  const std::uint64_t m_Serial = NextSerial();

 protected:
  // location null: the change affects no component (group 127).
  CChange(const CLocation* location, std::uint8_t kind, std::uint32_t duration);
  // The chart the engine runs; refused (EChangeError) when there is none.
  static CComponentChart& Chart();
  // The component at a location of that chart; refused (EChangeError) when there is none.
  static CComponent& ComponentAt(const CLocation& location);
  // "Modification refused: <what> <location words>".
  [[noreturn]] static void Refuse(const char* what, const CLocation& location);

 private:
  static std::uint64_t NextSerial();
};

// Called with every change being deleted, so that a holder of a pointer to it can let go.
// GUI thread (the modification list and the undo history are edited there only).
inline void (*m_pChangeDeletedHook)(CChange* change) = nullptr;

// Takes m_HistoryMutex for a short edit or read on a thread other than the engine's. Not on the
// driver's thread.
std::unique_lock<std::mutex> LockHistory();
// Takes m_ChartMutex: while the low-latency host runs the cycles in its callback, first waits
// (boundedly) for the end of a callback, so that the hold falls between two callbacks. Take
// m_HistoryMutex first when both are needed. Not on the driver's thread.
std::unique_lock<std::mutex> LockChart();

// The first change of the last edit (changes joined by their kind byte); count - 1 with fewer
// than two changes.
std::int32_t FirstIndexOfLastEdit();

}  // namespace tarvex
