#pragma once
// Settings of the WAV file reader: file name, pause, loop, position and the output level block,
// with the file's format as the editor window last saw it.

#include "chart/CVolSettings.h"

namespace tarvex {

class CReadFileSettings : public CTemplateSettings<CReadFileSettings> {
 public:
  static constexpr int kFileNameLength = 256;
  CReadFileSettings();
  // The named WAV file is opened by the opener before the component is inserted.
  bool FilesReady() const override;

  bool m_bLoop = false;
  bool m_bPaused = false;
  char m_FileName[kFileNameLength] = {};  // full path, "" = no file
  CVolSettings m_Vol;
  int m_Position = -1;  // byte position inside the data chunk
  unsigned char m_BitsPerSample = 0;
  unsigned char m_NumChannels = 0;
  unsigned int m_SampleRate = 0;
  unsigned int m_DataLength = 0;
};

}  // namespace tarvex
