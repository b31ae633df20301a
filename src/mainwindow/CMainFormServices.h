#pragma once
// What the main window drives but other parts of the program provide: the display thread and
// windows, the plug-in editor window, and the dialogs and chart operations of the chart editor.
// Each part installs its functions here; the main window calls them in the order its start-up,
// timer and shutdown require, and passes over a part that is not installed. GUI thread.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace tarvex {

class CChange;
class CComponent;
class TThread;

// The display thread with the oscilloscope and spectrum windows.
class CDisplayWindows {
 public:
  virtual ~CDisplayWindows() = default;
  // The display thread, suspended, below normal priority.
  virtual void CreateThread() = 0;
  // The two windows, owned by and shown in their panels.
  virtual void CreateWindows(QWidget* scopePanel, QWidget* specPanel) = 0;
  // Hands both windows' graphs to the engine and the display thread.
  virtual void HandOverGraphs() = 0;
  virtual TThread* Thread() = 0;
  // True while the thread waits for its next update.
  virtual bool ThreadIdle() const = 0;
  // Sets the thread's priority to normal before it is stopped.
  virtual void PrepareStop() = 0;
  // Destroys the thread (terminate, resume, wait for its end).
  virtual void DestroyThread() = 0;
  // A thread that draws into the windows or feeds their graphs did not end within the shutdown's
  // bounds: lets go of the display thread (if still held) without destroying or joining it, and
  // of the windows, taken out of their panels, so that both stay allocated until the process
  // ends. Destroying this object afterwards frees neither.
  virtual void LeaveBehind() = 0;
  // The timer's periodic refresh of the visible windows.
  virtual void RefreshWindows() = 0;
  virtual void DeleteWindows() = 0;
};

struct CMainFormServices {
  std::function<std::unique_ptr<CDisplayWindows>()> CreateDisplays;
  // The plug-in editor window: whether one is current; a left-button press anywhere in the
  // application starts counting its editor's changes, a release records them.
  std::function<bool()> VstFormOpen;
  std::function<void()> VstEditorMouseDown;
  std::function<void()> CommitVstEditorChanges;

  // The chart editor's dialogs and operations. AskDuration returns the delay dialog's result
  // (2000000000 no delay, negative gradual) for the change to time, previous being the last
  // change made gradual; MakeGradual marks a setting change gradual after its previous one;
  // AskLoopCycles returns the loop's cycles; HandleFailedComponent runs the failure dialog of a
  // component on the failed list (taking it off), false when it left the component on the list
  // for a later tick; RefreshForm re-enables and refreshes an editor window after a navigation.
  std::function<int(CChange* change, CChange* previous)> AskDuration;
  std::function<void(CChange* change, CChange* previous)> MakeGradual;
  std::function<int()> AskLoopCycles;
  std::function<bool(CComponent* component)> HandleFailedComponent;
  std::function<void(QWidget* form)> RefreshForm;
  // The chart editor's commands on the drawn chart: the icon popup's Delete and Show/hide dialog,
  // a double click on the icon (shows its window and brings it to the front), the connector
  // popup's Disconnect.
  std::function<void(QWidget* icon)> DeleteIcon;
  std::function<void(QWidget* icon)> ShowHideForm;
  std::function<void(QWidget* icon)> ShowForm;
  std::function<void(QWidget* connector)> DisconnectConnector;
  // Mods > Add comment (the comment dialog).
  std::function<void()> AddComment;
};

// The one set of services. GUI thread.
CMainFormServices& MainFormServices();

}  // namespace tarvex
