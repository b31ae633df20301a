#include "devices/CReadFileSettings.h"

#include "devices/CReadFile.h"

namespace tarvex {

CReadFileSettings::CReadFileSettings() {
  Register<bool>("Paused", &m_bPaused, false);
  Register<bool>("Loop", &m_bLoop, false);
  Register<int>("Position", &m_Position, -1);
  Register<char>("File name", m_FileName, 0, kFileNameLength, true);
  Register<float>("Level", &m_Vol.m_Level, 25.0f);
  Register<bool>("Log scale", &m_Vol.m_bLogScale, false);
  Register<short>("Log minimum", &m_Vol.m_LogMin, -66);
  Register<unsigned char>("Bits per sample", &m_BitsPerSample, 0);
  Register<unsigned char>("Number of channels", &m_NumChannels, 0);
  Register<unsigned int>("Sample rate", &m_SampleRate, 0);
  Register<unsigned int>("Data length", &m_DataLength, 0);
}

bool CReadFileSettings::FilesReady() const {
  return COpener::RequestField(&CReadFile::OpenPrepared, m_FileName, kFileNameLength);
}

}  // namespace tarvex
