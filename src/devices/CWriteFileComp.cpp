#include "devices/CWriteFileComp.h"

#include <cstring>
#include <string>

#include "platform/kernel/Kernel.h"

namespace tarvex {

CWriteFileComp::CWriteFileComp(int numInputs, int numOutputs, const CWriteFileSettings* settings,
                               int channels)
    : CTemplateComponent<CWriteFileSettings>(numInputs, numOutputs, settings, channels) {
  m_bNeedsTick = true;
}

namespace {

// The writer, owned until the opener's worker frees it.
class CWriterCarrier final : public CPrepared {
 public:
  explicit CWriterCarrier(CWriteFile* writer) : m_pWriter(writer) {}
  std::unique_ptr<CWriteFile> m_pWriter;
};

}  // namespace

CWriteFileComp::~CWriteFileComp() {
  CWriteFile* writer = m_pWriter.load(std::memory_order_acquire);
  if (!writer) return;
  // Taken out of the GUI's reach first; once no Tick holds it, its copies are its own.
  m_pWriter.store(nullptr, std::memory_order_seq_cst);
  while (m_bInTick.load(std::memory_order_seq_cst)) Sleep(1);
  writer->Detach();
  COpener::Dispose(std::move(m_pCarrier));
}

void CWriteFileComp::Process() {
  if (CWriteFile* writer = m_pWriter.load(std::memory_order_relaxed)) writer->WriteFrame(m_In[0], m_In[1]);
}

// The writer has no outputs: the carried values are silence, as Process leaves them.
void CWriteFileComp::ProcessBlock(const float* input, float* output, int frames) {
  if (frames <= 0) return;
  if (CWriteFile* writer = m_pWriter.load(std::memory_order_relaxed)) writer->WriteFrames(input, frames);
  m_In.Set(input + 2 * (frames - 1));
  m_Out[1] = 0.0f;
  // Read once: output may alias m_Out for all the compiler knows, which would keep it scalar.
  const float carried[2] = {m_Out[0], m_Out[1]};
  for (int i = 0; i < 2 * frames; ++i) output[i] = carried[i & 1];
}

void CWriteFileComp::SettingsChanged(CBaseSettingInfo* info) {
  if (info == nullptr) return;
  const CWriteFileSettings& s = *m_pSettings;
  const std::int32_t rate = m_pRate ? m_pRate->load(std::memory_order_acquire) : 0;
  const auto fileRate = static_cast<std::uint32_t>(rate < 0 ? 0 : rate);
  CWriteFile* writer = m_pWriter.load(std::memory_order_relaxed);
  if (m_bApplyingAll && !writer) {
    writer = new CWriteFile(s.m_FileName, fileRate, s.m_BitsPerSample, s.m_NumChannels);
    m_pCarrier = std::make_unique<CWriterCarrier>(writer);
    m_pWriter.store(writer, std::memory_order_release);
  }
  if (!writer) return;
  writer->m_bLoop.store(s.m_bLoop, std::memory_order_release);
  writer->SetPaused(s.m_bPaused);
  writer->SetMaximumLength(s.m_MaximumLength);
  if (info->HasName("File name") && !m_bApplyingAll)
    writer->Open(s.m_FileName, fileRate, s.m_BitsPerSample, s.m_NumChannels);
}

bool CWriteFileComp::SettingChangeReady(const CBaseSettingInfo* change, bool undo) {
  if (change == nullptr || !change->HasName("File name")) return true;
  char name[CWriteFileSettings::kFileNameLength + 1];
  if (!TextAfterChange(*change, undo, m_pSettings->m_FileName, name, sizeof name)) return true;
  // The writer's own file is not looked at again; without a name, the opener's empty look takes
  // the current file away to be closed.
  const CWriteFile* writer = m_pWriter.load(std::memory_order_relaxed);
  if (writer == nullptr) return true;
  if (name[0] == '\0') return writer->FileName()[0] == '\0' || COpener::Request(&CWriteFile::ProbePrepared, "");
  if (std::strcmp(name, writer->FileName()) == 0) return true;
  const std::int32_t rate = m_pRate ? m_pRate->load(std::memory_order_acquire) : 0;
  // Before the sub-group has a rate, a look only.
  const int key = rate > 0 ? CWriteFile::WriteKey(static_cast<std::uint32_t>(rate), m_pSettings->m_BitsPerSample,
                                                  m_pSettings->m_NumChannels)
                           : 0;
  // A look asked for at another rate (before a rate change due first) is not waited for again:
  // the file is then made at its start, at the frame it is due.
  return COpener::ReadyAnyRate(&CWriteFile::ProbePrepared, name) || COpener::Request(&CWriteFile::ProbePrepared, name, key);
}

bool CWriteFileComp::Tick(TMainForm* mainForm) {
  m_bInTick.store(true, std::memory_order_seq_cst);
  if (CWriteFile* writer = m_pWriter.load(std::memory_order_seq_cst)) {
    if (!m_bOptionsOpen && writer->CanAppend()) writer->SetAppend(AskWriteOptions(mainForm));
    if (writer->TakeNotRegular()) ReportFailure(writer->ReplaceName(), "Not a regular file.");
    if (!m_bOptionsOpen && writer->AsksReplace()) {
      const std::string path = writer->ReplaceName();
      const bool replace = AskReplace(mainForm, path.c_str());
      writer->SetReplace(replace);
      if (!replace)
        ReportFailure(path.c_str(), "The file exists and is not a WAV file of this format: it was left as it is.");
      else
        SetErrorText("");
    }
    if (const int err = writer->TakeWriteError()) ReportFailure(writer->FailedName(), std::strerror(err));
    if (const std::uint64_t dropped = writer->DroppedFrames(); dropped != m_ReportedDrops) {
      m_ReportedDrops = dropped;
      ReportFailure(writer->DropName(),
                    "The disk did not keep up: " + std::to_string(dropped) + " frames were not recorded.");
    }
    if (writer->CopyRunning()) writer->RearrangeSlice();
  }
  m_bInTick.store(false, std::memory_order_seq_cst);
  return false;
}

bool CWriteFileComp::AskWriteOptions(TMainForm* mainForm) {
  m_bOptionsOpen = true;
  Devices().WriteOptionsOpen.store(true, std::memory_order_release);
  const ShowWriteOptionsFn show = Devices().ShowWriteOptions.load(std::memory_order_acquire);
  const int result = show ? show(mainForm, this) : kEraseAllExistingContents;
  Devices().WriteOptionsOpen.store(false, std::memory_order_release);
  m_bOptionsOpen = false;
  return result == kWriteAfterLastSample;
}

bool CWriteFileComp::AskReplace(TMainForm* mainForm, const char* path) {
  const AskReplaceFileFn ask = Devices().AskReplaceFile.load(std::memory_order_acquire);
  if (ask == nullptr) return false;
  m_bOptionsOpen = true;
  Devices().WriteOptionsOpen.store(true, std::memory_order_release);
  const bool replace = ask(mainForm, path);
  Devices().WriteOptionsOpen.store(false, std::memory_order_release);
  m_bOptionsOpen = false;
  return replace;
}

void CWriteFileComp::ReportFailure(const char* path, const std::string& reason) {
  const std::string name(path ? path : "");
  const std::size_t slash = name.find_last_of('/');
  const std::string text = "Cannot write file\n" + (slash == std::string::npos ? name : name.substr(slash + 1)) +
                           "\n\n" + reason;
  SetErrorText(text.c_str());
  EngineState().m_FailedComponents.Add(this);
}

CInfoForDisplay* CWriteFileComp::GetInfoForDisplay() {
  if (CWriteFile* writer = m_pWriter.load(std::memory_order_acquire)) {
    m_Display.m_Status = writer->GetStatus();
    m_Display.m_Position = writer->GetPositionSeconds();
    m_Display.m_Length = writer->GetLengthSeconds();
  }
  return &m_Display;
}

}  // namespace tarvex
