#include "devices/CWriteFileSettings.h"

#include <cstring>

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

bool CWriteFileSettings::FilesReady(std::int32_t rate) const {
  // Where nothing lies yet, the opener makes the file at the rate it is inserted at.
  if (m_FileName[0] == '\0' || strnlen(m_FileName, kFileNameLength) == kFileNameLength) return true;
  return COpener::Request(&CWriteFile::ProbePrepared, m_FileName,
                          CWriteFile::WriteKey(static_cast<std::uint32_t>(rate < 0 ? 0 : rate), m_BitsPerSample,
                                               m_NumChannels));
}

}  // namespace tarvex
