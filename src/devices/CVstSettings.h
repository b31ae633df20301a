#pragma once
// Settings of the VST plug-in component: the plug-in and MIDI files, MIDI routing, the program
// and the user's value of every plug-in parameter.

#include <limits>

#include "chart/CSettings.h"

namespace tarvex {

class CVstSettings : public CTemplateSettings<CVstSettings> {
 public:
  static constexpr int kFileNameLength = 256;
  static constexpr int kMaxParams = 512;
  static constexpr int kTrackBytes = 8;
  // The "Mod params" value of a parameter that follows the plug-in's program (the default, and
  // what a chart file that does not hold the parameter gives).
  static constexpr float kProgramValue = std::numeric_limits<float>::quiet_NaN();
  static bool FollowsProgram(float value) { return value != value; }
  // Sets the current component type to the plug-in's code, then registers the settings.
  CVstSettings();
  // The named plug-in and MIDI file are loaded and read by the opener before the component is
  // inserted.
  bool FilesReady() const override;
  // Whether the library at path is ready for a component: a free loaded holder has it, or the
  // opener has loaded it (asked for it when not). Engine thread.
  static bool PlugInReady(const char* path);

  bool m_bMidiInput = false;
  bool m_bPaused = false;
  bool m_bLoop = false;
  char m_VstFileName[kFileNameLength] = {};
  char m_MidiFileName[kFileNameLength] = {};
  float m_ModParams[kMaxParams] = {};
  short m_ProgramIndex = 0;
  // Bit k (byte k / 8, bit k % 8) lets the MIDI file's track k + 1 through.
  char m_SelectedTracks[kTrackBytes] = {};
};

}  // namespace tarvex
