#pragma once
// The user's answers about plug-in libraries outside the plug-in folders: asked once per library
// path in a message box, remembered in the settings, and handed to the loader's allowed list.

#include <optional>
#include <string>

class QWidget;

namespace tarvex {

class CComponent;

// Allows every library the user answered yes for in an earlier session. GUI thread, before a
// chart is opened.
void LoadAllowedPlugIns();
// The remembered answer for a canonical library path, if any. GUI thread.
std::optional<bool> RememberedPlugInAnswer(const std::string& canonicalPath);
// For a plug-in component whose library was refused as lying outside the plug-in folders: the
// remembered answer, or the user's answer to the question (then remembered); a yes allows the
// path. Nothing (and no question) for any other component. GUI thread.
std::optional<bool> AskToLoadPlugIn(QWidget* owner, CComponent* component);

}  // namespace tarvex
