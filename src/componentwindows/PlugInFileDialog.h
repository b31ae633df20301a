#pragma once
// The dialog that chooses a plug-in library: the plug-in folders in its side bar, starting in
// the first that holds plug-ins.

#include <string>

class QWidget;

namespace tarvex {

// The folder the dialog starts in: the first of `remembered` (the folder last chosen from) and
// the plug-in folders that holds a plug-in library; `remembered` when none does. Any thread.
std::string PlugInStartFolder(const std::string& remembered);

// Shows the dialog modally over parent; the chosen file, or empty when cancelled. GUI thread.
std::string ChoosePlugInFile(QWidget* parent, const char* caption, const char* filter, const std::string& remembered);

}  // namespace tarvex
