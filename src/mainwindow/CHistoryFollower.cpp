#include "mainwindow/CHistoryFollower.h"

#include <QElapsedTimer>
#include <QToolButton>
#include <algorithm>
#include <utility>
#include <vector>

#include "chart/CChartStructure.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/EngineState.h"
#include "chart/HoldKeys.h"
#include "chart/TProcessingThrd.h"
#include "devices/CSoundCard.h"
#include "devices/CWriteFileComp.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CChartFileCommands.h"
#include "mainwindow/CChartPainter.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CDrawnChartState.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/TMainForm.h"
#include "widgets/TDrawingPanel.h"

namespace tarvex {

bool CHistoryFollower::Tick() {
  m_TickClock.start();
  TimeRecordedChange();
  // Device objects handed back by deleted sound cards.
  DeleteParkedDevices();
  m_Form.UpdateHistoryControls();
  AskLoopCycles();
  m_Form.Engine().RefreshDisplays();
  // The engine is held off its changes. When it is already applying some, the lists and the
  // chart it edits are left alone until a later tick (the engine never waits for the timer).
  bool catchingUp = false;
  if (HoldEngineChanges()) catchingUp = FollowHeldEngine();
  ReleaseEngineChanges();
  m_TickClock.invalidate();
  return catchingUp;
}

void CHistoryFollower::NestedTick() {
  if (Devices().WriteOptionsOpen.load(std::memory_order_acquire)) RefreshIfReplayMoved();
}

void CHistoryFollower::TimeRecordedChange() {
  CMainFormServices& services = MainFormServices();
  if (CanSetDuration()) {
    CChange* change = HistoryState().m_pChangeToTime;
    const int d = AskChangeDuration(m_State.m_pPrevGradualChange);
    // Read after the dialog: its loop may have let the previous change be deleted (the field
    // is cleared then), or the change to time itself (cut by a new edit).
    CChange* previous = m_State.m_pPrevGradualChange;
    m_State.m_pPrevGradualChange = nullptr;
    if (HistoryState().m_pChangeToTime != change) return;
    std::uint32_t duration = 0;
    if (d == CChange::kNoDelay) {
      duration = 0;
    } else if (d < 0) {
      duration = static_cast<std::uint32_t>(-static_cast<std::int64_t>(d));
      if (services.MakeGradual) services.MakeGradual(change, previous);
      m_State.m_pPrevGradualChange = change;
    } else {
      duration = static_cast<std::uint32_t>(d);
    }
    // The engine reads the delays of the changes in the list. Only a delay that changes is
    // something the file would hold anew (a change timed "no delay" as it was leaves nothing to save).
    bool changed = false;
    {
      const auto lock = LockHistory();
      changed = change->m_Duration != duration;
      change->m_Duration = duration;
    }
    if (changed) ++m_State.m_DetailEdits;
    HistoryState().m_pChangeToTime = nullptr;
  } else {
    m_Form.ChartEditor().ServeRateCheck();
  }
}

void CHistoryFollower::AskLoopCycles() {
  if (!LoopMarkActive() || HistoryState().m_ChangeList.Empty()) return;
  CMainFormServices& services = MainFormServices();
  const auto ask = [&services] { return services.AskLoopCycles ? services.AskLoopCycles() : 1; };
  // Asked only when armed; the dialog may let the change go (SetLoopCycles looks for it after).
  HistoryState().m_ChangeList.Last()->SetLoopCycles(ask);
  ++m_State.m_DetailEdits;
  HistoryState().m_LoopStartIndex = -1;
  m_Form.Doprev1->setEnabled(true);
}

bool CHistoryFollower::FollowHeldEngine() {
  TakeComponentNotices();
  RefreshIfReplayMoved();
  const bool catchingUp = FollowEngineReplay();
  if (!catchingUp && CaughtUpWithEngine() && m_Form.Reflector().ReleaseHeldForms) m_Form.Reflector().ReleaseHeldForms();
  ConfirmAnalysedConnector();
  ContinueDeletion();
  // A chart load whose structure is built and drawn.
  if (m_Form.IsLoadReplayDone()) m_Form.FinishChartLoad();
  EnableFileCommands();
  HandleFailedComponents();
  RefreshFormsAfterNavigation();
  return catchingUp || m_bRefreshingForms;
}

void CHistoryFollower::TakeComponentNotices() {
  TTypedList<CComponent> deleted(false), created(false);
  tarvex::TakeComponentNotices(deleted, created, m_Form.Engine().EngineReplayIndex() == m_State.m_WindowPosition);
  for (CComponent* component : deleted) m_Form.ForgetComponent(component);
  for (CComponent* component : created)
    if (CSettings* settings = m_Form.GetIconSettings(component)) settings->m_pComponent = component;
}

void CHistoryFollower::ContinueDeletion() {
  CChartEditor& editor = m_Form.ChartEditor();
  if (editor.DeletionInProgress() && m_State.m_WindowPosition == HistoryState().m_ChangeList.Count() - 1) editor.ContinueDeletion();
  if (editor.m_pPendingDeletion) m_State.m_pPendingDeletion = std::exchange(editor.m_pPendingDeletion, nullptr);
  if (m_State.m_pPendingDeletion) editor.DeleteComponent(m_State.m_pPendingDeletion);
  m_State.m_pPendingDeletion = nullptr;
}

void CHistoryFollower::EnableFileCommands() {
  const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  // An engine hung in a plug-in call may never reach the target: the chart it holds, which the
  // drawn chart shows, is saved as it stands, at the position it applied.
  const bool saveable = m_Form.Engine().EngineReplayIndex() == target || CChartFileCommands::EngineHangsInPlugIn();
  // Steps that come back to where the chart was saved leave nothing to save; a comment given since
  // does.
  // A chart still loading is saved as it was opened.
  m_Form.Save1->setEnabled((saveable || m_Form.LoadPending()) && !m_Form.NothingToSave());
  m_Form.SaveAs1->setEnabled(saveable || m_Form.LoadPending());
  m_Form.PalettePanel->setEnabled(m_State.m_WindowPosition == target);
}

void CHistoryFollower::HandleFailedComponents() {
  CMainFormServices& services = MainFormServices();
  std::vector<CComponent*> failed(EngineState().m_FailedComponents.begin(), EngineState().m_FailedComponents.end());
  for (CComponent* component : failed) {
    while (EngineState().m_FailedComponents.IndexOf(component) >= 0) {
      if (!services.HandleFailedComponent) EngineState().m_FailedComponents.Remove(component);
      else if (!services.HandleFailedComponent(component)) break;  // its icon is not drawn yet
    }
  }
}

void CHistoryFollower::RefreshFormsAfterNavigation() {
  const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  if (m_State.m_WindowPosition != target) return;
  if (m_State.RefreshFormsRequest) {
    if (!m_bRefreshingForms || m_RefreshRequestsSeen != m_State.m_FormsRefreshRequests ||
        m_RefreshTarget != target) {
      m_FormsToRefresh.clear();
      for (QWidget* form : m_Form.EditorForms()) m_FormsToRefresh.emplace_back(form);
      m_NextFormToRefresh = 0;
      m_bRefreshingForms = true;
      m_RefreshRequestsSeen = m_State.m_FormsRefreshRequests;
      m_RefreshTarget = target;
    }
    CMainFormServices& services = MainFormServices();
    QElapsedTimer spent;
    spent.start();
    while (m_NextFormToRefresh < m_FormsToRefresh.size() &&
           spent.elapsed() < TMainForm::kFollowBudgetMs / 2) {
      QWidget* form = m_FormsToRefresh[m_NextFormToRefresh++];
      if (form != nullptr && services.RefreshForm) services.RefreshForm(form);
    }
    if (m_NextFormToRefresh == m_FormsToRefresh.size()) {
      m_State.RefreshFormsRequest = false;
      m_bRefreshingForms = false;
      m_FormsToRefresh.clear();
    }
  }
  if (HistoryState().m_bNavigating && EngineAtTarget()) HistoryState().m_bNavigating = false;
}

bool CHistoryFollower::CanSetDuration() const {
  return HistoryState().m_pChangeToTime != nullptr && m_State.m_WindowPosition == HistoryState().m_TargetIndex.load(std::memory_order_acquire) &&
         !m_State.m_bDurationDialogOpen;
}

int CHistoryFollower::AskChangeDuration(CChange* previous) {
  const bool timeMode = HistoryState().m_bTimeHold.load(std::memory_order_acquire) || HistoryState().m_bTimeMode.load(std::memory_order_acquire);
  if (!timeMode) return 0;
  m_State.m_bDurationDialogOpen = true;
  const int result =
      MainFormServices().AskDuration ? MainFormServices().AskDuration(HistoryState().m_pChangeToTime, previous) : CChange::kNoDelay;
  m_State.m_bDurationDialogOpen = false;
  CChange::MarkLoopStart(result);
  return result;
}

bool CHistoryFollower::LoopMarkActive() const {
  // Armed or not: a mark the timer does not close would start the next stretch of Time mode's loop.
  return HistoryState().m_LoopStartIndex != -1 && HistoryState().m_LoopStartIndex != -2 && !m_Form.TimeToolButton->isDown() &&
         !m_State.m_bDurationDialogOpen;
}

void CHistoryFollower::RefreshIfReplayMoved() {
  // Inside the timer's hold already, or holding the engine off for this refresh alone; the chart
  // changes while the engine edits.
  const bool held = EngineState().m_bUpdating.load(std::memory_order_acquire);
  if (held || HoldEngineChanges()) {
    PollComponents();
    RefreshComponentForms();
  }
  if (!held) ReleaseEngineChanges();
}

void CHistoryFollower::PollComponents() {
  // Every component, in the chart's walk order: besides the serviced ones (file writers, plug-ins),
  // a file reader keeps its own "Position" setting at its reading position, which a saved chart
  // stores.
  const CComponentChart* chart = m_Form.ComponentChart();
  if (chart == nullptr) return;
  for (CChartIterator<CComponentChart> it(*chart); !it.Done();) it.Next()->Tick(&m_Form);
}

void CHistoryFollower::RefreshComponentForms() {
  // The editor windows show their live components' state (they are built with their own issue):
  // here each component's display record is handed on and cleared.
  if (!m_Form.ImageChart()) return;
  if (m_ShowRampedSettings) m_ShowRampedSettings(*m_Form.ImageChart());
  for (CChartIterator<CImageChart> it(*m_Form.ImageChart()); !it.Done();) {
    TImage* icon = it.Next();
    CImageInfo* info = TMainForm::GetImageInfo(icon);
    if (m_RefreshIconForm) m_RefreshIconForm(icon);
    if (info == nullptr || !info->m_pSettings || info->m_pSettings->m_pComponent == nullptr) continue;
    CComponent* component = info->m_pSettings->m_pComponent;
    if (component->GetInfoForDisplay() != nullptr) component->ClearInfoForDisplay();
  }
}

const std::atomic<std::int32_t>* CHistoryFollower::GetEngineIndexToFollow() const {
  const TProcessingThrd* engine = m_Form.Engine().ProcessingThread();
  if (engine == nullptr) return nullptr;
  // Paused, the drawn chart shows the changes that are due although the engine applies none.
  if (HistoryState().m_bPauseHold.load(std::memory_order_acquire) || HistoryState().m_bPauseMode.load(std::memory_order_acquire))
    return &engine->m_ReplayIndex;
  if (engine->m_ExecutedIndex.load(std::memory_order_acquire) == engine->m_ReplayIndex.load(std::memory_order_acquire))
    return &engine->m_ExecutedIndex;
  return nullptr;  // still applying: nothing to follow yet
}

bool CHistoryFollower::CaughtUpWithEngine() const {
  const std::atomic<std::int32_t>* followed = GetEngineIndexToFollow();
  return followed != nullptr &&
         m_State.m_WindowPosition >= std::min(followed->load(std::memory_order_acquire), HistoryState().m_ChangeList.Count() - 1);
}

bool CHistoryFollower::FollowEngineReplay() {
  if (m_State.m_bUndoRunning && !m_State.m_bUndoDrawsBack) return false;
  const std::atomic<std::int32_t>* followed = GetEngineIndexToFollow();
  if (followed == nullptr) return false;
  TProcessingThrd* engine = m_Form.Engine().ProcessingThread();
  const auto reflect = [this](std::int32_t index, bool back) {
    if (index < 0 || index >= HistoryState().m_ChangeList.Count()) return;
    m_pReflection->ReflectChange(HistoryState().m_ChangeList.Get(index), back);
  };
  // Where the drawn chart goes: the followed position, except that setting changes drawn ahead of
  // the engine (DrawRecordedSettingChanges) stay drawn until the target itself goes below them.
  const auto reach = [this, followed] {
    const std::int32_t to = std::min(followed->load(std::memory_order_acquire), HistoryState().m_ChangeList.Count() - 1);
    return to < m_State.m_WindowPosition
               ? std::max(to, std::min(HistoryState().m_TargetIndex.load(std::memory_order_acquire), m_State.m_WindowPosition))
               : to;
  };
  // A re-marked change and those after it are reflected again: setting changes, which the engine
  // applied again. A mark behind a change of the structure that the drawn chart reached ahead of
  // the engine (drawn while paused) is left alone: reflecting that change again would insert or
  // delete a second time, and the window wrote the re-marked values into the copies already.
  std::int32_t marked = engine->m_MarkedIndex.load(std::memory_order_acquire);
  for (std::int32_t i = std::max(marked, 0); marked != -2 && i <= m_State.m_WindowPosition && i < HistoryState().m_ChangeList.Count(); ++i)
    if (HistoryState().m_ChangeList.Get(i)->ReExecuteMark() == nullptr) marked = -2;
  const std::int32_t start = m_State.m_WindowPosition;
  m_State.m_bReplaying = true;
  if (marked != -2) {
    // The marked changes are drawn again from the mark on. Those the engine has since undone (a
    // command moved the target back after the mark) are drawn back first, so that the settings
    // copies lose their values.
    const std::int32_t to = reach();
    for (; m_State.m_WindowPosition >= 0 && marked <= m_State.m_WindowPosition; --m_State.m_WindowPosition)
      if (m_State.m_WindowPosition > to) reflect(m_State.m_WindowPosition, true);
  }
  // A long run is followed over several ticks, so that no tick keeps the window from painting
  // for long: a step is taken only when it, and the layout it makes due, are expected to end
  // within the tick's budget (the tick's first step always, so that the drawn chart moves on).
  const qint64 before = m_TickClock.isValid() ? m_TickClock.nsecsElapsed() : 0;
  QElapsedTimer spent;
  spent.start();
  const auto used = [&spent, before] { return before + spent.nsecsElapsed(); };
  bool outOfTime = false;
  // The editor windows the tick's insertions show: made after the layout, within the budget too.
  int formsDue = 0;
  for (;;) {
    const std::int32_t to = reach();
    if (to == m_State.m_WindowPosition) break;
    const bool back = to < m_State.m_WindowPosition;
    // While Undo waits for the engine to take its changes back, the drawn chart follows it back
    // too: Undo then takes those changes out of the list, and they could no longer be drawn
    // undone. Forward steps wait for the command's end.
    if (m_State.m_bUndoRunning && !back) break;
    // The step onto the target brings the refresh of every editor window: after half a budget
    // of a long run it is left to the next tick, which then has the time for it.
    if (m_State.m_WindowPosition != start &&
        (back ? m_State.m_WindowPosition - 1 : m_State.m_WindowPosition + 1) == HistoryState().m_TargetIndex.load() &&
        m_State.RefreshFormsRequest && used() >= TMainForm::kFollowBudgetMs / 2 * CTickBudget::kNsPerMs) {
      outOfTime = true;
      break;
    }
    const std::int32_t index = back ? m_State.m_WindowPosition : m_State.m_WindowPosition + 1;
    const CChange* change = index >= 0 && index < HistoryState().m_ChangeList.Count() ? HistoryState().m_ChangeList.Get(index) : nullptr;
    const auto* insertion = dynamic_cast<const CInsOrDel*>(change);
    const int showsForm =
        insertion != nullptr && insertion->m_bDelete == back && CChartStructure::TypeHasEditor(insertion->m_Type) ? 1 : 0;
    if (m_State.m_WindowPosition != start &&
        !m_Budget.Fits(used(), change, m_Form.Reflector().m_bLayoutDue, formsDue + showsForm)) {
      outOfTime = true;
      break;
    }
    formsDue += showsForm;
    QElapsedTimer step;
    step.start();
    if (!back) ++m_State.m_WindowPosition;
    reflect(m_State.m_WindowPosition, back);
    if (back) --m_State.m_WindowPosition;
    m_Budget.ReflectionTook(change, step.nsecsElapsed());
    if (marked != -2) break;  // one change per tick while a re-execute mark is followed
  }
  m_State.m_bReplaying = false;
  // Whether the step ending here was timed: once, for where the drawn chart now stands.
  if (m_State.m_WindowPosition != start) {
    m_Form.DrawingPanel1->update();  // connector lines left out while the chart was stepped
    UpdateDoPrevious();
    m_Form.ShowModCommentAtPosition();  // the comment of the modification reached
  }
  engine->m_MarkedIndex.store(-2, std::memory_order_release);
  // One layout for all of this tick's reflections.
  if (m_Form.Reflector().m_bLayoutDue) {
    CChartReflector& reflector = m_Form.Reflector();
    reflector.m_FormsMade = 0;
    reflector.m_FormsMadeNs = 0;
    QElapsedTimer layout;
    layout.start();
    m_Form.LayoutChart(false);
    // The windows the layout's placing made are counted apart: their number follows the tick's
    // insertions, the layout's cost the chart's size.
    m_Budget.LayoutTook(std::max<qint64>(layout.nsecsElapsed() - reflector.m_FormsMadeNs, 0));
    if (reflector.m_FormsMade > 0) m_Budget.FormTook(reflector.m_FormsMadeNs / reflector.m_FormsMade);
  }
  return outOfTime;
}

void CHistoryFollower::UpdateDoPrevious() {
  bool timed = false;
  for (std::int32_t i = std::min(m_State.m_WindowPosition, HistoryState().m_ChangeList.Count() - 1); i >= 0; --i) {
    const CChange* change = HistoryState().m_ChangeList.Get(i);
    if (change->m_Duration != 0) {
      timed = true;
      break;
    }
    if (i == 0 || !HistoryState().m_ChangeList.Get(i - 1)->m_bCombined) break;
  }
  m_Form.Doprev1->setEnabled(timed);
}

void CHistoryFollower::ConfirmAnalysedConnector() {
  bool confirmed = false;
  if (const CLocation* at = ConnectorLocation(m_State.m_pAnalysedConnector)) {
    const CComponent* analysed = EngineState().m_pAnalysed.load(std::memory_order_acquire);
    if (analysed != nullptr) {
      CLocation before = *at, after = *at;
      before.m_Connector = after.m_Connector = 0;
      const bool output = analysed->m_bAnalyseOutput.load(std::memory_order_acquire);
      if (output && before.m_Index > 0) {
        --before.m_Index;
        confirmed = m_Form.Engine().ComponentChart()->GetComponent(&before) == analysed;
      } else if (!output) {
        confirmed = m_Form.Engine().ComponentChart()->GetComponent(&after) == analysed;
      }
    }
  }
  if (confirmed != m_Form.Painter().m_bAnalysedConfirmed && m_State.m_pAnalysedConnector) m_State.m_pAnalysedConnector->update();
  m_Form.Painter().m_bAnalysedConfirmed = confirmed;
  m_State.m_bConnectorRepaintPending = m_State.m_pAnalysedConnector && !confirmed;
}

}  // namespace tarvex
