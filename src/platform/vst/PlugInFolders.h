#pragma once
// Where plug-in libraries may be loaded from without asking, and the process-wide list of other
// library paths the user has allowed: a chart names a library, and loading it runs its code.

#include <string>
#include <vector>

namespace tarvex::vst {

// The plug-in folders, each once and without a trailing '/': the program's "VST Plug-Ins" (beside
// the program, or in the user's data folder when the program's folder cannot be written), then
// every folder of VST_PATH (':'-separated), ~/.vst, /usr/lib/vst, /usr/lib/lxvst,
// /usr/local/lib/vst. Folders that do not exist are listed all the same. Any thread that does not
// change the environment.
std::vector<std::string> PlugInFolders();
// Whether the folder directly holds a plug-in library (a regular file named *.so). Any thread.
bool HoldsPlugIns(const std::string& folder);
// The path with every symbolic link, "." and ".." resolved, or "" when it does not exist.
// Any thread.
std::string CanonicalPlugInPath(const std::string& path);
// Whether a canonical path lies inside one of the (canonical) plug-in folders. Any thread.
bool InPlugInFolder(const std::string& canonicalPath);

// Library paths outside the folders that may be loaded. Any thread reads; the adding thread
// publishes a new list (the old ones stay until exit, so a reader never sees one freed).
void AllowPlugInPath(const std::string& canonicalPath);
bool PlugInPathAllowed(const std::string& canonicalPath);

}  // namespace tarvex::vst
