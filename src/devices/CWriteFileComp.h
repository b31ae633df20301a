#pragma once
// The write-file component: records its input into a WAV file through its writer, asks on the GUI
// thread whether an existing file is to be erased or written after, and drives the writer's
// backup copies in slices there.

#include <atomic>
#include <memory>
#include <string>

#include "chart/CTemplateComponent.h"
#include "devices/CWriteFile.h"
#include "devices/CWriteFileSettings.h"

namespace tarvex {

class CWriteFileComp;

// Modal results of the write-options dialog.
inline constexpr int kEraseAllExistingContents = 479;  // the default
inline constexpr int kWriteAfterLastSample = 480;

// What the write-file editor window shows of the live component.
class CWriteFileInfoForDisplay : public CInfoForDisplay {
 public:
  float m_Position = 0.0f;  // seconds
  float m_Unused = 0.0f;
  float m_Length = 0.0f;  // seconds
  int m_Status = CWriteFile::kOff;
};

class CWriteFileComp final : public CTemplateComponent<CWriteFileSettings> {
 public:
  // Its setting changes opens files: the processing thread applies them.
  bool SettingChangeAppliesInCallback(const CBaseSettingInfo*) const override { return false; }
  // Two inputs of one channel each, no output; served on the GUI thread.
  CWriteFileComp(int numInputs, int numOutputs, const CWriteFileSettings* settings, int channels);
  // Engine thread. Waits only for a Tick running on the GUI thread; the file is finished and
  // closed by the opener's worker (in place when none runs).
  ~CWriteFileComp() override;

  // Engine thread.
  void Process() override;
  bool HasBlockLoop() const override { return true; }
  // The block written in one go. Engine thread.
  void ProcessBlock(const float* input, float* output, int frames) override;
  void SettingsChanged(CBaseSettingInfo* info) override;
  // A new file name waits until the opener has looked at what lies there.
  bool SettingChangeReady(const CBaseSettingInfo* change, bool undo) override;
  // GUI thread.
  bool Tick(TMainForm* mainForm) override;
  bool AskWriteOptions(TMainForm* mainForm);
  // The replace question for a file the writer cannot continue; false while no GUI answers.
  bool AskReplace(TMainForm* mainForm, const char* path);
  CInfoForDisplay* GetInfoForDisplay() override;

  // Made when all settings are first applied (engine thread), read by the GUI thread.
  CWriteFile* Writer() const { return m_pWriter.load(std::memory_order_acquire); }

 private:
  std::atomic<CWriteFile*> m_pWriter{nullptr};  // owned by m_pCarrier
  // Owns the writer; deleting the component sends it to the opener's worker, which finishes
  // the file (a wrapped one rearranged) and closes it with its sizes.
  std::unique_ptr<CPrepared> m_pCarrier;
  // Set while a Tick runs: the destructor frees the writer only outside one.
  std::atomic<bool> m_bInTick{false};
  bool m_bOptionsOpen = false;  // the question is on screen (GUI thread)
  std::uint64_t m_ReportedDrops = 0;  // the writer's dropped frames last reported (GUI thread)
  // Puts a refused file or a failed write on the component and the failed list. GUI thread.
  void ReportFailure(const char* path, const std::string& reason);
  CWriteFileInfoForDisplay m_Display;
};

}  // namespace tarvex
