#include "devices/CVstSettings.h"

#include "chart/CompType.h"

namespace tarvex {

CVstSettings::CVstSettings() {
  SetCurrentCompType(kVst);
  Register<bool>("Input from MIDI device", &m_bMidiInput, false);
  Register<char>("MIDI File name", m_MidiFileName, 0, kFileNameLength, true);
  Register<bool>("Paused", &m_bPaused, false);
  Register<bool>("Loop", &m_bLoop, false);
  Register<char>("Selected tracks", m_SelectedTracks, 0, kTrackBytes);
  Register<char>("VST File name", m_VstFileName, 0, kFileNameLength, true);
  Register<short>("Program index", &m_ProgramIndex, 0);
  Register<float>("Mod params", m_ModParams, 0.0f, kMaxParams);
}

}  // namespace tarvex
