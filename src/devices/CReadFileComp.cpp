#include "devices/CReadFileComp.h"

#include <memory>
#include <string>
#include <utility>

namespace tarvex {

CReadFileComp::CReadFileComp(int numInputs, int numOutputs, const CReadFileSettings* settings,
                             int channels)
    : CTemplateComponent<CReadFileSettings>(numInputs, numOutputs, settings, channels),
      m_pReader(std::make_unique<CReadFile>()),
      m_pCloser(std::make_unique<CPreparedReader>()) {}

CReadFileComp::~CReadFileComp() {
  if (!m_pReader->IsOpen()) return;
  m_pCloser->m_Reader.TakeOver(*m_pReader);
  COpener::Dispose(std::move(m_pCloser));
}

void CReadFileComp::Process() {
  const float* frame = m_pReader->ReadFrame();
  m_Out[0] = m_Level * frame[0];
  m_Out[1] = m_Level * frame[1];
}

void CReadFileComp::ProcessBlock(const float* input, float* output, int frames) {
  if (frames <= 0) return;
  // The reader takes no input, so output may be input.
  m_In.Set(input + 2 * (frames - 1));
  m_pReader->ReadFrames(output, frames);
  const float level = m_Level;
  for (int i = 0; i < 2 * frames; ++i) output[i] = level * output[i];
  m_Out[0] = output[2 * frames - 2];
  m_Out[1] = output[2 * frames - 1];
}

void CReadFileComp::SettingsChanged(CBaseSettingInfo* info) {
  if (info == nullptr) return;
  const CReadFileSettings& s = *m_pSettings;
  CReadFile& reader = *m_pReader;
  reader.SetPaused(s.m_bPaused);
  reader.m_bLoop.store(s.m_bLoop, std::memory_order_release);
  // A file that had ended starts again when loop is switched on.
  if (s.m_bLoop && reader.Position() >= reader.DataLength()) reader.Seek(0);
  m_Level = static_cast<float>(s.m_Vol.GetGain());

  if (info->HasName("File name")) {
    const std::string name(s.m_FileName);
    std::string reason;
    if (std::unique_ptr<CPrepared> prepared = COpener::Take(&CReadFile::OpenPrepared, s.m_FileName)) {
      // Opened off this thread; the file it replaces is closed there too. An open that failed
      // before it made a reader (out of memory) leaves none: the old file goes all the same.
      if (dynamic_cast<CPreparedReader*>(prepared.get()) == nullptr) {
        reason = prepared->m_Error;
        prepared = std::make_unique<CPreparedReader>();
      }
      reader.TakeOver(static_cast<CPreparedReader&>(*prepared).m_Reader);
      if (reason.empty()) reason = prepared->m_Error;
      COpener::Dispose(std::move(prepared));
    } else {
      reason = reader.Open(name);
      if (!name.empty() && reason.empty()) reason = reader.ValidateFormat();
    }
    const std::int32_t rate = m_pRate ? m_pRate->load(std::memory_order_acquire) : 0;
    const std::uint32_t fileRate = reader.m_Format.nSamplesPerSec;
    if (reason.empty() && fileRate != 0 && rate != 0 && fileRate != static_cast<std::uint32_t>(rate))
      reason = "\nIncompatible sample rate.";
    if (!reason.empty()) {
      const std::size_t slash = name.find_last_of('/');
      const std::string text =
          "Cannot open file\n" + (slash == std::string::npos ? name : name.substr(slash + 1)) + "\n\n" + reason;
      SetErrorText(text.c_str());
      EngineState().m_FailedComponents.Add(this);
    } else {
      SetErrorText("");
    }
  }
  if (info->HasName("Position") && reader.FileName()[0] != '\0' && !HasError()) {
    // Whole frames only: a position inside a frame would swap or garble the channels.
    const auto frame = static_cast<std::uint32_t>(reader.m_Format.nChannels * (reader.m_Format.wBitsPerSample / 8));
    auto position = static_cast<std::uint32_t>(s.m_Position);
    if (frame > 1) position -= position % frame;
    reader.Seek(position);
  }
}

bool CReadFileComp::SettingChangeReady(const CBaseSettingInfo* change, bool undo) {
  if (change == nullptr || !change->HasName("File name")) return true;
  char name[CReadFileSettings::kFileNameLength + 1];
  if (!TextAfterChange(*change, undo, m_pSettings->m_FileName, name, sizeof name)) return true;
  return name[0] == '\0' || COpener::Request(&CReadFile::OpenPrepared, name);
}

bool CReadFileComp::Tick(TMainForm*) {
  m_pSettings->m_Position = static_cast<int>(m_pReader->Position());
  return false;
}

CInfoForDisplay* CReadFileComp::GetInfoForDisplay() {
  m_Display.m_DataLength = static_cast<float>(m_pReader->DataLength());
  m_Display.m_pFileName = m_pReader->FileName();
  m_Display.m_Position = m_pReader->Position();
  return &m_Display;
}

}  // namespace tarvex
