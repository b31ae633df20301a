#pragma once
// The history commands of the Edit and Mods menus (undo, redo, back, forward, re-time, clear
// previous and following, combine, time) and the connector popup's Analyse, each run once at a
// time, with the controls that offer them. GUI thread only.

#include <functional>

namespace tarvex {

class CChangeReflection;
enum class CHistoryRefusal;
class CUserAction;
class TBetterBevel;
class TMainForm;
struct CDrawnChartState;

class CHistoryCommands {
 public:
  // reflection: where the changes the drawn chart passes are shown (the window itself).
  CHistoryCommands(TMainForm& form, CDrawnChartState& state, CChangeReflection& reflection)
      : m_Form(form), m_State(state), m_pReflection(&reflection) {}
  // Shows the changes through reflection from now on (a test's stand-in, or the window again).
  void SetReflection(CChangeReflection& reflection) { m_pReflection = &reflection; }

  void Undo1Click();
  void Redo1Click();
  // Draws undone the changes of an action Undo has just taken out of the list.
  void ReflectUndoneAction(const CUserAction& action);
  void BackMenuItemClick();
  void ForwardMenuItemClick();
  void ReTimeToolButtonClick();
  void Clearpreviousmods1Click();
  void Clearfollowingmods1Click();
  void CombineMenuItemClick(bool on);
  void TimeMenuItemClick(bool on);
  // The connector popup's Analyse: records the analysis of the connector (or its end when it is
  // the analysed one already).
  void Analyse1Click(TBetterBevel* connector);
  // Undo, Redo, the navigation and clear commands and the hold-key buttons follow the history.
  void UpdateHistoryControls();
  // Tells the user that an edit, Undo or Redo was not done because the engine did not get where
  // it had to: once the event that asked for it is over (an editor window has put its control
  // back by then), and once for a run of refusals (a slider drag).
  void TellRefusal(CHistoryRefusal what);

 private:
  // Runs a history command unless one is running (a command's wait pumps events, in which a
  // second command must not start).
  void RunHistoryCommand(const std::function<void()>& command);
  // The Combine and Time commands, where their check marks differ from the modes Undo or Redo
  // brought back.
  void CarryOutModeCommands();
  // Back and Forward: every editor window disabled until the drawn chart reaches the target.
  void HoldEditorWindows();
  // Draws the setting changes editor windows recorded that the drawn chart has not reached yet.
  void DrawRecordedSettingChanges();

  TMainForm& m_Form;
  CDrawnChartState& m_State;
  CChangeReflection* m_pReflection;
  bool m_bRefusalPending = false;
};

}  // namespace tarvex
