#pragma once
// The folder that holds the program's own folders ("Charts", "VST Plug-Ins", "MIDI files",
// "Wav Files"): the program's folder when it may be written (a build tree), else the user's data
// folder $XDG_DATA_HOME/Tarvex (default ~/.local/share/Tarvex) for an installed program; and the
// folder of the files that come with the program.

#include <string>

namespace tarvex {

// The names of the folders kept beside the program.
inline constexpr const char* kChartsFolder = "Charts";
inline constexpr const char* kVstFolder = "VST Plug-Ins";
inline constexpr const char* kMidiFolder = "MIDI files";
inline constexpr const char* kWavFolder = "Wav Files";
inline constexpr const char* kHelpFolder = "Tarvex Help";

// The folder of the read-only files that come with the program ("Tarvex Help", and "Charts"
// with the tutorial chart): the program's folder in a build tree, where the help pages are
// beside the program; <prefix>/share/tarvex for a program installed in <prefix>/bin; the
// program's folder when neither holds them. Any thread.
std::string ShippedFolderFor(const std::string& programFolder);
// The data folder for a program folder: programFolder itself when it is writable and not an
// installed program's, else the XDG data folder. Any thread.
std::string DataFolderFor(const std::string& programFolder);
// Creates the four folders in the data folder where they are missing; false when one could not
// be made. GUI thread.
bool MakeProgramFolders(const std::string& dataFolder);

}  // namespace tarvex
