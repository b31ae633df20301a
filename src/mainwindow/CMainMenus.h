#pragma once
// The main window's menus, popup menus and tool buttons, declared as one table of actions
// (caption, keys, checkable, enabled at start, slot) and built into the window's designed
// controls. GUI thread only.

namespace tarvex {

class TMainForm;

class CMainMenus {
 public:
  // Builds the menu buttons, their items and the tool buttons of the window, in the table's order.
  static void Build(TMainForm& form);
};

}  // namespace tarvex
