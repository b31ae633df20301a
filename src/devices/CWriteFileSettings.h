#pragma once
// Settings of the WAV file writer: file name, pause, loop, maximum length and the PCM format.

#include "chart/CSettings.h"

namespace tarvex {

class CWriteFileSettings : public CTemplateSettings<CWriteFileSettings> {
 public:
  static constexpr int kFileNameLength = 256;
  CWriteFileSettings();
  // What lies at the named file is looked at by the opener before the component is inserted.
  bool FilesReady() const override;

  bool m_bLoop = false;
  bool m_bPaused = false;
  float m_MaximumLength = 3600.0f;  // seconds
  char m_FileName[kFileNameLength] = {};
  unsigned char m_BitsPerSample = 16;
  unsigned char m_NumChannels = 2;
  unsigned int m_SampleRate = 0;
};

}  // namespace tarvex
