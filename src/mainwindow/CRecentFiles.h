#pragma once
// The main window's folders and recent chart files: made and read from the registry at start-up,
// shown in File > Reopen, written back when the window closes. GUI thread only.

#include <string>
#include <vector>

#include "widgets/CEditorHost.h"

namespace tarvex {

class TMainForm;

class CRecentFiles {
 public:
  static constexpr int kMaxRecentFiles = 10;

  explicit CRecentFiles(TMainForm& form) : m_Form(form) {}

  // The program's folders made, the tutorial chart's copy, the plug-in trust list, the VST and
  // MIDI folders and the recent files from the registry.
  void InitFolders();
  void SaveRegistrySettings();
  // The open chart goes first in the list.
  void AddToRecentList();
  void RebuildReopenMenu();
  void RecentFileItemClick(int index);
  void ClearRecentMenu();
  const std::vector<std::string>& RecentFiles() const { return m_RecentFiles; }

  CUserFolders& Folders() { return m_Folders; }

 private:
  CUserFolders m_Folders;
  TMainForm& m_Form;
  std::vector<std::string> m_RecentFiles;
  // The stored list held a damaged value (a control character): the entries before it are kept
  // and written back, but the submenu stays disabled until a chart joins the list.
  bool m_bReadFailed = false;
};

}  // namespace tarvex
