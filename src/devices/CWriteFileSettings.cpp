#include "devices/CWriteFileSettings.h"

#include "devices/CWriteFile.h"

namespace tarvex {

CWriteFileSettings::CWriteFileSettings() {
  Register<bool>("Paused", &m_bPaused, false);
  Register<bool>("Loop", &m_bLoop, false);
  Register<float>("Maximum length", &m_MaximumLength, 3600.0f);
  Register<char>("File name", m_FileName, 0, kFileNameLength, true);
  Register<unsigned char>("Bits per sample", &m_BitsPerSample, 16);
  Register<unsigned char>("Number of channels", &m_NumChannels, 2);
  Register<unsigned int>("Sample rate", &m_SampleRate, 0);
}

bool CWriteFileSettings::FilesReady() const {
  // The sub-group's rate is not known yet: the file is made without it, and takes it at its start.
  return COpener::RequestField(&CWriteFile::ProbePrepared, m_FileName, kFileNameLength,
                               CWriteFile::WriteKey(0, m_BitsPerSample, m_NumChannels));
}

}  // namespace tarvex
