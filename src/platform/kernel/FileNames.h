#pragma once
// File-name services the Windows build got from its file system: the folder of the running
// program, and finding a file whose stored name differs from the real one only in letter case
// (chart files store lower-cased names, and Linux file systems are case-sensitive).

#include <string>

namespace tarvex {

// The folder of the program's executable, without a final '/'. Any thread.
const std::string& ProgramFolder();

// An absolute path that names an existing file or folder when one exists whose components
// equal the path's components ignoring ASCII letter case; the exact path is preferred, and
// among several matches of one component the smallest name is taken. Without a match, or for a
// relative path, the path is returned unchanged. Any thread; reads folders, never the audio path.
std::string FindPathIgnoringCase(const std::string& path);

}  // namespace tarvex
