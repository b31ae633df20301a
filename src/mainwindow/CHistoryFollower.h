#pragma once
// The main timer's follow-up of the engine: each tick times a change recorded in Time mode,
// serves the chosen file's rate check, asks for a loop's cycles, refreshes the displays and,
// with the engine's changes held off, moves the drawn chart after the engine (a budget per tick),
// finishes deletions and chart loads, enables the file commands and serves failed components and
// the editor windows. GUI thread only.

#include <QElapsedTimer>
#include <QPointer>
#include <QtGlobal>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "mainwindow/CTickBudget.h"

namespace tarvex {

class CChangeReflection;
class CImageChart;
class CChange;
class TImage;
class TMainForm;
struct CDrawnChartState;

class CHistoryFollower {
 public:
  // reflection: where the changes the drawn chart passes are shown (the window itself).
  CHistoryFollower(TMainForm& form, CDrawnChartState& state, CChangeReflection& reflection)
      : m_Form(form), m_State(state), m_pReflection(&reflection) {}
  // Shows the changes through reflection from now on (a test's stand-in, or the window again).
  void SetReflection(CChangeReflection& reflection) { m_pReflection = &reflection; }

  // One tick after start-up; returns whether the drawn chart is still behind the engine.
  bool Tick();
  // A tick that came inside a modal dialog of a previous tick.
  void NestedTick();

  void RefreshIfReplayMoved();
  // Each component's periodic service on this thread, with the engine held off its changes.
  void PollComponents();
  void RefreshComponentForms();
  // The engine position the drawn chart follows, or null while the engine is still applying.
  const std::atomic<std::int32_t>* GetEngineIndexToFollow() const;
  // Steps the drawn chart toward the engine, reflecting each change on the way; returns whether
  // the tick's budget ran out before the drawn chart reached the engine.
  bool FollowEngineReplay();
  // Whether the drawn chart shows every change the engine has applied (or, paused, has due).
  bool CaughtUpWithEngine() const;
  // "Do prev timed mods" is offered when the step ending at the drawn position has a delay.
  void UpdateDoPrevious();
  bool CanSetDuration() const;
  // The delay dialog for the change to time; previous: the last change made gradual, or null.
  int AskChangeDuration(CChange* previous = nullptr);
  bool LoopMarkActive() const;
  // Inside the engine hold: whether the engine analyses the component at the analysed connector;
  // the marker turns from grey to aqua once it does.
  void ConfirmAnalysedConnector();

  // Hands an icon's editor window its component's state (installed by the main window; may be
  // empty).
  std::function<void(TImage* icon)> m_RefreshIconForm;
  // Hands the editor windows the settings that running ramps moved, all of them before the icons'
  // own refreshes (installed by the main window; may be empty).
  std::function<void(const CImageChart& chart)> m_ShowRampedSettings;

 private:
  // The delay dialog of a change recorded in Time mode, else the chosen file's rate check.
  void TimeRecordedChange();
  // A loop just marked asks for its cycles.
  void AskLoopCycles();
  // Inside the engine hold: the drawn chart follows the engine; true while it is behind.
  bool FollowHeldEngine();
  // Icons let go of deleted components before they are linked to created ones: a new component
  // may sit at the address just freed, and the deletion notice of its predecessor must not
  // unlink it.
  void TakeComponentNotices();
  // A deletion goes on once its last disconnection is drawn; the icon waiting for it is deleted.
  void ContinueDeletion();
  // Save, Save as and the palette follow where the engine and the drawn chart stand.
  void EnableFileCommands();
  // Failed components, each until it stays off the list (its icon may not be drawn yet).
  void HandleFailedComponents();
  // The editor windows refresh once a navigation's target is drawn, half a follow budget of them
  // per tick; the rest in the next ticks, which come at once.
  void RefreshFormsAfterNavigation();

  TMainForm& m_Form;
  CDrawnChartState& m_State;
  CChangeReflection* m_pReflection;
  // The refresh spread over ticks: the windows it serves, the next one, and the request count and
  // target it started with (another request, or another target, starts it over).
  std::vector<QPointer<QWidget>> m_FormsToRefresh;
  std::size_t m_NextFormToRefresh = 0;
  bool m_bRefreshingForms = false;
  std::uint32_t m_RefreshRequestsSeen = 0;
  std::int32_t m_RefreshTarget = -1;
  // What the follow may spend of a tick, from the costs of the last reflections and layouts; the
  // tick's clock runs from its start (invalid outside a tick).
  CTickBudget m_Budget;
  QElapsedTimer m_TickClock;
};

}  // namespace tarvex
