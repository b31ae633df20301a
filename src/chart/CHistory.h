#pragma once
// The GUI side of the history: recording edits into the modification list (with the merge window
// that folds a slider drag into one modification), the hold keys and the Combine and Time modes,
// undo and redo with their captions, Back and Forward, and the two clear commands. The main
// window calls these on its thread; they edit the lists holding m_HistoryMutex, have the callback
// detach the ramps of the changes they free and reset the replay (never taking m_ChartMutex
// themselves while the low-latency host runs the cycles), and wait for the engine by polling its
// positions, calling the pump between polls and giving up after a time-out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "chart/CChange.h"
#include "chart/CLocation.h"
#include "chart/CUserAction.h"

namespace tarvex {

class CChartShape;
class CComponent;
class CModifyComp;
class CRampedSettingsCopy;
class CSettings;

// Virtual key codes of the hold keys.
inline constexpr int kVkF5 = 0x74, kVkF6 = 0x75, kVkF7 = 0x76;

// Called between polls while an operation waits for the engine: the main window pumps its
// messages, a test runs engine cycles. Null (the default) sleeps a millisecond.
void SetHistoryPump(void (*pump)());
void PumpHistory();
// Called after each attempt to record a change, however it came (a control, a controller, code):
// the main window follows it at its timer's ordinary pace. GUI thread; null (the default): none.
void SetRecordNotice(void (*notice)());
// The drawn chart as the history sees it: the index of the last change it has taken in (the main
// window's position), and its shape with the component at followed marked. GUI thread; null (the
// default): the drawn chart is taken as current.
void SetDrawnChart(std::int32_t (*position)(), void (*shape)(CChartShape& shape, const CLocation& followed));
// A location read from the drawn chart names a component as the chart stands at the drawn
// position: insertions, deletions, links and cuts between it and the target may have moved the
// component. Puts into location the place that component has at the target, found at once by
// stepping the drawn chart's shape through them as the drawn chart will. False when the component
// is not in the chart at the target. GUI thread.
bool LocationAtTarget(CLocation& location);

// What a wait for the engine gave up on: an edit the engine did not make room for, Undo or Redo,
// or one of the clear commands.
enum class CHistoryRefusal { kEdit, kUndo, kRedo, kClearPrevious, kClearFollowing };
// Called when a wait for the engine gives up (the time-out, or Pause keeping the engine where it
// is), so that the user learns that nothing was done. GUI thread; null (the default): none.
void SetRefusalNotice(void (*notice)(CHistoryRefusal what));

// Records a change (its ownership passes here): merges it into the merge window's modification,
// or appends it, cutting the redo tail of the list when it starts an edit; behind a running
// history command it waits (CHistoryCommandScope). locate, when given, first puts the change's
// location as it stands when the change is recorded (after the command it waited behind); false
// from it drops the change. False, the change dropped, also when a new edit would cut changes the
// engine has applied and cannot undo (Pause is on after Back) or the engine does not follow within
// the time-out. A change that waited, and was answered true, may be refused that way once the
// command is done: refusedLater is called then, so that its recorder puts back what it showed.
// GUI thread.
bool UpdateChangeList(std::unique_ptr<CChange> change, bool opensMerge, bool loading,
                      std::function<void()> refusedLater = {}, std::function<bool(CChange&)> locate = {});
// While one exists, a history command runs: a change recorded meanwhile (UpdateChangeList, from
// events its waits pump) waits behind it, and is recorded when the outermost scope ends, in the
// order they came; UpdateChangeList then reports it recorded. GUI thread.
class CHistoryCommandScope {
 public:
  CHistoryCommandScope();
  ~CHistoryCommandScope();
  CHistoryCommandScope(const CHistoryCommandScope&) = delete;
  CHistoryCommandScope& operator=(const CHistoryCommandScope&) = delete;
};
// Closes an open merge window whose modification ends the list, making it the change to time.
void EndChangeMerge();
void HoldKeyDown(int key);
void HoldKeyUp(int key);
// Ends the current step: clears the last change's combined byte.
void ClearLastChangeCombine();
// The Combine and Time commands as their check marks set them; switching the last of the
// modes and holds off ends the current step.
void SetCombineMode(bool on);
void SetTimeMode(bool on);

// Whether the engine has reached the target (with every merged value applied), and whether a
// history edit may cut changes after the target now (false while Pause keeps the engine beyond
// it).
bool EngineAtTarget();
bool HistoryEditAllowed();

bool CanUndo();
bool CanRedo();
// Undo and Redo; false, with the history unchanged, when the engine does not reach the position
// the edit needs within the time-out (Pause on).
bool Undo();
bool Redo();
// "Undo", "Undo modification", ..., and "Redo", "Redo modification", ...
const char* UndoCaption();
const char* RedoCaption();
// Deletes the undo history; the target now is the base of the next one.
void ClearUndoRedo();

// Back and Forward: the target moves one step; a navigation action is recorded. False when there
// is no step to move.
bool GoBack();
bool GoForward();
void RecordNavigationAction();
// "Clear previous mods" and "Clear following mods", cutting the list before or after the
// target once the engine has reached it; false (nothing done) when there is nothing to cut, or,
// after the refusal notice, when the engine does not reach the target (Pause on).
bool ClearPreviousMods();
bool ClearFollowingMods();

// Runs work with the engine held still: the processing thread suspended at its safe point (wait
// polls until its argument holds, false when it gave up) and both locks held, taken just after
// a callback, so that the low-latency host's callback, which suspending the thread does not stop,
// stays off the chart meanwhile. With readsOnly (work only reads the chart) and no ramp running,
// only the modification list is held and the callback goes on running the chart. With readsOnly,
// a ramp running and ramped given, while the low-latency host runs the cycles, the callback first
// copies the ramping components' settings into ramped at a cycle's start, and work, which reads
// those copies in place of the live settings, runs holding only the list; otherwise ramped is
// not touched. False, nothing run, when the thread did not come to rest. GUI thread.
bool RunWithEngineHeld(const std::function<bool(const std::function<bool()>&)>& wait,
                       const std::function<void()>& work, bool readsOnly = false,
                       CRampedSettingsCopy* ramped = nullptr);
// Runs work, which applies component's settings again (a failed component's retry), with the
// engine held still as RunWithEngineHeld does, except while the low-latency host runs the cycles:
// then only the modification list is held, and the callback leaves the component out of its
// frames (silence goes on in its place) from a cycle's start until work is done, running the rest
// of the chart throughout; a sound card the host serves too, as its retry only queues requests
// for the host.
// False, nothing run, when the thread did not come to rest. GUI thread.
bool RunWithComponentHeldOut(const std::function<bool(const std::function<bool()>&)>& wait,
                             CComponent& component, const std::function<void()>& work);

// Takes the change at index out of the modification list and frees it, forgetting every pointer
// to it; a ramp it ran was detached first (as DiscardAllChanges and the history commands do).
// GUI thread, holding m_HistoryMutex.
void DiscardChange(int index);
// Discards every change of the list, their ramps first detached by the callback at a cycle's
// start, so that it goes on running the chart. GUI thread, holding m_HistoryMutex.
void DiscardAllChanges();
// Puts the engine at index (only the target with no engine), at a cycle's start, done by the
// callback while the low-latency host runs the cycles. GUI thread, holding m_HistoryMutex.
void ResetEngine(std::int32_t index);
// Empties the modification list and the undo history and puts the engine at -1 (closing a
// chart). GUI thread.
void ClearHistory();

// The notices of the engine's new and deleted components, taken under the lock: deleted ones
// first, so that an icon is unlinked from a deleted component before a new component, which
// may sit at the same address, is linked. takeCreated: the drawn chart has reached the engine.
// GUI thread.
void TakeComponentNotices(TTypedList<CComponent>& deleted, TTypedList<CComponent>& created,
                          bool takeCreated);

// A setting that a running ramp moved, as CopyRampedSettings reports it: the setting's index and
// the page of the control that recorded the ramp.
struct CRampedSetting {
  int m_Index;
  std::uint8_t m_PageIndex;
};

// One icon's part of the main window's view of the ramps (CopyRampedSettings): its live
// component, its location, its settings copy, and what the call copied.
struct CRampedCopy {
  CComponent* m_pComponent;
  CLocation m_At;
  CSettings* m_pCopy;
  std::vector<CRampedSetting> m_Moved;
};

// The longest the main window waits in one refresh for the host's callback to copy the ramped
// settings: a cycle that does not come within it leaves them for the next refresh.
inline constexpr std::chrono::milliseconds kRampCopyWait{5};

// The main window's view of the ramps: for each icon whose live component a gradual controller has
// moved since the last call, copies each running record's range into the icon's settings copy (in
// record order, listed in m_Moved) and clears the component's moved flag. Nothing is read of a
// component that no longer stands at m_At, since the engine may have deleted it. Holds
// m_HistoryMutex, so that no change deletes the records meanwhile, and copies with the chart held,
// so that no frame steps them: while the low-latency host runs the cycles the callback copies all
// of them at the top of its next cycle, the GUI waiting for it at most `wait` in all; otherwise,
// or when no cycle came in time, or with the list or the chart busy, copies nothing and leaves the
// moved flags for the next call. GUI thread.
void CopyRampedSettings(std::vector<CRampedCopy>& copies, std::chrono::milliseconds wait = kRampCopyWait);
// The same for one icon; returns the settings copied. GUI thread.
std::vector<CRampedSetting> CopyRampedSettings(CComponent* component, const CLocation& at,
                                               CSettings& copy);

}  // namespace tarvex
