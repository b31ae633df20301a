#include "mainwindow/CHistoryCommands.h"

#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CUserAction.h"
#include "chart/EngineState.h"
#include "chart/HoldKeys.h"
#include "chart/TProcessingThrd.h"
#include "componentwindows/TComponentForm.h"
#include "devices/CSoundCard.h"
#include "devices/CWriteFileComp.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CChartPainter.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CDrawnChartState.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {

void CHistoryCommands::UpdateHistoryControls() {
  if (HistoryState().m_bChangeRecorded) HistoryState().m_bChangeRecorded = false;
  m_Form.Undo1->setEnabled(CanUndo());
  m_Form.Undo1->setText(UndoCaption());
  m_Form.Redo1->setEnabled(CanRedo());
  m_Form.Redo1->setText(RedoCaption());
  const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  const bool busy = m_State.m_bHistoryCommandRunning || m_Form.LoadPending();
  m_Form.BackMenuItem->setEnabled(!busy && target >= 0);
  m_Form.ForwardMenuItem->setEnabled(!busy && target < HistoryState().m_ChangeList.Count() - 1);
  // The clear commands cut at the drawn position: offered once the drawn chart shows the target.
  const bool drawnAtTarget = m_State.m_WindowPosition == target;
  m_Form.Clearpreviousmods1->setEnabled(m_Form.BackMenuItem->isEnabled() && drawnAtTarget);
  m_Form.Clearfollowingmods1->setEnabled(m_Form.ForwardMenuItem->isEnabled() && drawnAtTarget);
  struct CToggle {
    QAction* item;
    QToolButton* button;
    const std::atomic<bool>& held;
    const std::atomic<bool>& mode;
  };
  const CToggle toggles[] = {
      {m_Form.PauseMenuItem, m_Form.PauseToolButton, HistoryState().m_bPauseHold, HistoryState().m_bPauseMode},
      {m_Form.CombineMenuItem, m_Form.CombineToolButton, HistoryState().m_bCombineHold, HistoryState().m_bCombineMode},
      {m_Form.TimeMenuItem, m_Form.TimeToolButton, HistoryState().m_bTimeHold, HistoryState().m_bTimeMode}};
  for (const CToggle& t : toggles) {
    // A held key shows its mode on, as the check mark and the button, and disables its toggle;
    // releasing it shows the mode again. The check mark is only shown here: its command, which
    // sets the mode, does not run.
    const bool held = t.held.load(std::memory_order_acquire);
    const bool on = held || t.mode.load(std::memory_order_acquire);
    t.item->setEnabled(!held);
    if (t.item->isChecked() != on) {
      const QSignalBlocker shownOnly(t.item);
      t.item->setChecked(on);
    }
    t.button->setDown(on);
  }
}

void CHistoryCommands::CarryOutModeCommands() {
  // Undo and Redo brought the Combine and Time modes back as the step recorded them; their menu
  // commands follow, so that the check marks and the buttons show the modes and the next click
  // toggles from there. A held key's item is left to the controls' update.
  const std::pair<QAction*, bool> modes[] = {
      {m_Form.CombineMenuItem, HistoryState().m_bCombineMode.load(std::memory_order_acquire)},
      {m_Form.TimeMenuItem, HistoryState().m_bTimeMode.load(std::memory_order_acquire)}};
  for (const auto& [item, mode] : modes)
    if (item->isEnabled() && item->isChecked() != mode) item->trigger();
}

void CHistoryCommands::HoldEditorWindows() {
  // The editor windows wait, their controls disabled, until the drawn chart shows the new target;
  // the timer's refresh there enables them again.
  for (QWidget* w : m_Form.EditorForms())
    if (auto* form = qobject_cast<TComponentForm*>(w)) form->EnableControls(false);
  m_State.RequestFormsRefresh();
}

void CHistoryCommands::DrawRecordedSettingChanges() {
  // An editor window writes a setting change into the icon's settings copy as it records it, before
  // the drawn chart reaches the change on a later tick. A command that moves the target back or
  // takes the change out must find it drawn, or the copy would keep a value the chart no longer
  // has. Only plain setting changes are drawn ahead of the engine here; anything else (a
  // structure change, a timed or gradual step of a replay) is left for the engine to reach.
  const std::int32_t target = std::min(HistoryState().m_TargetIndex.load(std::memory_order_acquire), HistoryState().m_ChangeList.Count() - 1);
  for (std::int32_t i = m_State.m_WindowPosition + 1; i <= target; ++i) {
    const CChange* change = HistoryState().m_ChangeList.Get(i);
    if (dynamic_cast<const CModifyComp*>(change) == nullptr || change->m_Duration != 0 || change->IsGradual()) return;
  }
  while (m_State.m_WindowPosition < target) {
    ++m_State.m_WindowPosition;
    m_pReflection->ReflectChange(HistoryState().m_ChangeList.Get(m_State.m_WindowPosition), false);
  }
}

void CHistoryCommands::RunHistoryCommand(const std::function<void()>& command) {
  if (m_State.m_bHistoryCommandRunning || m_Form.LoadPending()) return;
  // What the command's waits let the window record follows it, once the drawn chart has too.
  const CHistoryCommandScope recordingsWait;
  m_State.m_bHistoryCommandRunning = true;
  DrawRecordedSettingChanges();
  command();
  m_State.m_bHistoryCommandRunning = false;
  UpdateHistoryControls();
}

void CHistoryCommands::Undo1Click() {
  RunHistoryCommand([this] {
    const bool clearPrevious = CanUndo() && HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction)->IsClearPrevious();
    m_State.m_bUndoRunning = true;
    m_State.m_bUndoDrawsBack = !clearPrevious;
    CUserAction* action = CanUndo() ? HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction) : nullptr;
    const bool undone = Undo();
    m_State.m_bUndoDrawsBack = false;
    // Undoing "Clear previous mods" puts the cleared changes back in front of an unchanged chart.
    if (undone && clearPrevious) m_State.m_WindowPosition = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
    else if (undone && action != nullptr) ReflectUndoneAction(*action);
    m_State.m_bUndoRunning = false;
    CarryOutModeCommands();
  });
}

void CHistoryCommands::ReflectUndoneAction(const CUserAction& action) {
  // Undo has taken the action's changes out of the list once the engine had undone them; the
  // drawn chart takes back, from the action's own copies, those it had drawn.
  // An undone step back or forward leaves its changes in the list: the drawn chart follows the
  // engine through them as for any step.
  if (action.m_pAdded->Empty()) return;
  const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
  const TTypedList<CChange>& added = *action.m_pAdded;
  while (m_State.m_WindowPosition > target) {
    const int k = m_State.m_WindowPosition - target - 1;
    if (k < 0 || k >= added.Count()) break;
    m_pReflection->ReflectChange(added.Get(k), true);
    --m_State.m_WindowPosition;
  }
  m_State.m_WindowPosition = std::min(m_State.m_WindowPosition, target);
  if (m_Form.Reflector().m_bLayoutDue) m_Form.LayoutChart(false);
}

void CHistoryCommands::Redo1Click() {
  RunHistoryCommand([this] {
    const bool clearPrevious = CanRedo() && HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction + 1)->IsClearPrevious();
    m_State.m_bUndoRunning = true;
    if (Redo() && clearPrevious) m_State.m_WindowPosition = -1;
    m_State.m_bUndoRunning = false;
    CarryOutModeCommands();
  });
}

void CHistoryCommands::BackMenuItemClick() {
  RunHistoryCommand([this] {
    if (GoBack()) HoldEditorWindows();
  });
}

void CHistoryCommands::ForwardMenuItemClick() {
  RunHistoryCommand([this] {
    if (GoForward()) HoldEditorWindows();
  });
}

void CHistoryCommands::ReTimeToolButtonClick() {
  RunHistoryCommand([this] {
    m_Form.Doprev1->setEnabled(false);
    if (!GoBack()) return;
    HoldEditorWindows();
    // The engine undoes the step and the drawn chart follows; then the step plays again with its
    // delays.
    if (!m_Form.WaitFor([this] { return m_State.m_WindowPosition == HistoryState().m_TargetIndex.load(std::memory_order_acquire); },
                 HistoryState().m_HistoryWaitMs.load(std::memory_order_acquire)))
      return;
    if (GoForward()) HoldEditorWindows();
  });
}

void CHistoryCommands::Clearpreviousmods1Click() {
  RunHistoryCommand([this] {
    if (m_State.m_WindowPosition != HistoryState().m_TargetIndex.load(std::memory_order_acquire)) return;
    m_State.m_bUndoRunning = true;
    if (ClearPreviousMods()) m_State.m_WindowPosition = -1;
    m_State.m_bUndoRunning = false;
  });
}

void CHistoryCommands::Clearfollowingmods1Click() {
  RunHistoryCommand([this] {
    if (m_State.m_WindowPosition != HistoryState().m_TargetIndex.load(std::memory_order_acquire)) return;
    ClearFollowingMods();
  });
}

void CHistoryCommands::CombineMenuItemClick(bool on) { SetCombineMode(on); }

void CHistoryCommands::TimeMenuItemClick(bool on) {
  // A new timed run starts: no gradual change to continue.
  m_State.m_pPrevGradualChange = nullptr;
  SetTimeMode(on);
}

void CHistoryCommands::TellRefusal(CHistoryRefusal what) {
  if (m_bRefusalPending) return;
  m_bRefusalPending = true;
  QTimer::singleShot(0, &m_Form, [this, what] {
    const bool paused = HistoryState().m_bPauseMode.load(std::memory_order_acquire) ||
                        HistoryState().m_bPauseHold.load(std::memory_order_acquire);
    std::string text = what == CHistoryRefusal::kEdit            ? "The modification was not made"
                       : what == CHistoryRefusal::kUndo          ? "Undo was not done"
                       : what == CHistoryRefusal::kRedo          ? "Redo was not done"
                       : what == CHistoryRefusal::kClearPrevious ? "Clear previous mods was not done"
                                                                 : "Clear following mods was not done";
    if (paused)
      text += ": Pause keeps the engine where it is.\n\nSwitch Pause off and try again.";
    else if (what == CHistoryRefusal::kEdit)
      text += ": the engine is still replaying modifications.\n\nTry again when the replay has ended, or end it "
              "with Back or Undo.";
    else
      text += ": the engine did not reach the modification in time.\n\nTry again.";
    MessageBox(&m_Form, text, "Not done", MB_OK);
    m_bRefusalPending = false;
  });
}

void CHistoryCommands::Analyse1Click(TBetterBevel* connector) {
  const CLocation* at = ConnectorLocation(connector);
  if (at == nullptr || connector->width() == 5) return;
  CLocation previous;
  if (const CLocation* analysed = ConnectorLocation(m_State.m_pAnalysedConnector)) {
    previous = *analysed;
    previous.m_Connector = 0;
  }
  // On the analysed connector the command ends the analysis.
  CLocation next;
  if (connector != m_State.m_pAnalysedConnector) {
    next = *at;
    next.m_Connector = 0;
  }
  auto change = std::make_unique<CAnalyse>(previous.IsNone() ? nullptr : &previous, next, 0, 0);
  UpdateChangeList(std::move(change), false, false);
}

}  // namespace tarvex
