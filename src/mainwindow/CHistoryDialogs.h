#pragma once
// The history's dialogs as the main timer runs them: the delay of a change recorded in Time mode
// (with the merging of gradual changes), the cycles of a loop, and the failure dialog of a
// component whose settings failed, with its retry. Installed into the main-form services. GUI
// thread.

class QWidget;

namespace tarvex {

class CChange;
class CComponent;
class TMainForm;
struct CMainFormServices;

// Sets the four hooks (AskDuration, MakeGradual, AskLoopCycles, HandleFailedComponent).
void InstallHistoryDialogs(CMainFormServices& services);

// The window a dialog belongs to: editor when it is a shown window, else the active window when
// that is an editor window, else the main window.
QWidget* DialogOwner(QWidget* mainWindow, QWidget* editor = nullptr);
// Whether a setting change continues the previous gradual one: same component and the same
// elements of the same setting.
bool ContinuesGradual(const CChange* change, const CChange* previous);
// The delay dialog for change; previous: the last change made gradual, or null.
int AskDuration(CChange* change, CChange* previous);
// Marks change gradual (and previous as continued by it when the dialog merged them).
void MakeGradual(CChange* change, CChange* previous);
int AskLoopCycles();
// The failure dialog of a component on the failed list. False, the component left on the list
// for a later tick, when its icon does not exist yet (the drawn chart has not followed the engine).
bool HandleFailedComponent(TMainForm& form, CComponent* component);

}  // namespace tarvex
