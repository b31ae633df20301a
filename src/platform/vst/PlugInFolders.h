#pragma once
// The folders where plug-in libraries are looked for: the program's own "VST Plug-Ins" folder,
// then the folders Linux hosts share (VST_PATH, ~/.vst, the system's vst folders).

#include <string>
#include <vector>

namespace tarvex {

// In this order, each folder once: the program's "VST Plug-Ins" (beside the program, or in the
// user's data folder when the program's folder cannot be written), the entries of $VST_PATH
// (colon-separated), ~/.vst, /usr/lib/vst, /usr/lib/lxvst, /usr/local/lib/vst. Folders that do
// not exist are listed all the same. Reads the environment: any thread that does not change it.
std::vector<std::string> PlugInFolders();

// Whether the folder directly holds a plug-in library (a regular file named *.so). Any thread.
bool HoldsPlugIns(const std::string& folder);

}  // namespace tarvex
