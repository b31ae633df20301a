#pragma once
// The editor window of each component type: a table of type codes with the window class each
// gets (and the window's Tag), from which the main window creates an icon's window. A window
// class joins by adding its row to the table in ComponentFormFactory.cpp. Also the rest of what
// the main window asks of the editor windows. GUI thread.

#include <QRect>
#include <cstdint>
#include <span>
#include <vector>

class QWidget;

namespace tarvex {

class TComponentForm;

struct CComponentFormEntry {
  std::uint8_t m_Type;
  TComponentForm* (*m_Create)(QWidget* owner);
  int m_Tag;  // the window's Tag (sound-card direction, compressor or expander)
};

// Makes a window class for the table.
template <typename TForm>
TComponentForm* MakeComponentForm(QWidget* owner) {
  return new TForm(owner);
}

// The table's rows.
std::span<const CComponentFormEntry> ComponentFormTable();
// A new window of the type's class, owned by owner; null for a type without an editor window.
TComponentForm* CreateComponentForm(QWidget* owner, std::uint8_t type);

// What the windows provide for the main window that hosts them: the plug-ins' own editor windows
// (owned by mainWindow) and the write-file component's questions.
void InstallEditorWindowServices(QWidget* mainWindow);
// The plug-in window last activated: whether there is one; the application's left-button press
// starts counting its plug-in editor's changes, the release records them.
bool VstFormOpen();
void VstEditorMouseDown();
void CommitVstEditorChanges();
// The frames of the plug-in windows on screen, the one last activated first.
std::vector<QRect> VstFormFrames();
// The plug-ins' own editor windows on screen, each with its plug-in window when that is shown.
struct CPlugInEditorOnScreen {
  QWidget* m_pEditor = nullptr;
  QWidget* m_pPlugInWindow = nullptr;
};
std::vector<CPlugInEditorOnScreen> ShownPlugInEditors();
// The place a plug-in editor was last put at by the placing (a QPoint property of the window): one
// found elsewhere was moved by a person.
inline constexpr const char* kPlugInEditorPlacedAt = "tarvexPlacedAt";

}  // namespace tarvex
