#include "devices/CVstSettings.h"

#include <cstring>
#include <limits>

#include "chart/COpener.h"
#include "chart/CompType.h"
#include "devices/CMidiFile.h"
#include "devices/CPlugInHolder.h"
#include "devices/CVst.h"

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
  // A parameter the person has not set holds NaN: it takes the value of the plug-in's program.
  Register<float>("Mod params", m_ModParams, kProgramValue, kMaxParams)->m_bNaNUnset = true;
}

bool CVstSettings::PlugInReady(const char* path) {
  return CVst::FindFreeHolder(path) != nullptr || COpener::Request(&CPlugInHolder::OpenPrepared, path);
}

bool CVstSettings::FilesReady() const {
  const bool midi = COpener::RequestField(&CMidiFile::OpenPrepared, m_MidiFileName, kFileNameLength);
  const bool named = m_VstFileName[0] != '\0' && strnlen(m_VstFileName, kFileNameLength) < kFileNameLength;
  return (!named || PlugInReady(m_VstFileName)) && midi;
}

}  // namespace tarvex
