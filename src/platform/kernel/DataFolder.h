#pragma once
// The folder that holds the program's own folders ("Charts", "VST Plug-Ins", "MIDI files",
// "Wav Files"): the program's folder when it may be written (a build tree), else the user's data
// folder $XDG_DATA_HOME/Tarvex (default ~/.local/share/Tarvex) for an installed program.

#include <string>

namespace tarvex {

// The names of the folders kept beside the program.
inline constexpr const char* kChartsFolder = "Charts";
inline constexpr const char* kVstFolder = "VST Plug-Ins";
inline constexpr const char* kMidiFolder = "MIDI files";
inline constexpr const char* kWavFolder = "Wav Files";

// The data folder for a program folder: programFolder itself when it is writable, else the XDG
// data folder. Any thread.
std::string DataFolderFor(const std::string& programFolder);
// Creates the four folders in the data folder where they are missing; false when one could not
// be made. GUI thread.
bool MakeProgramFolders(const std::string& dataFolder);

}  // namespace tarvex
