#pragma once
// The read-file component: plays a WAV file into the chart, one frame per call, scaled by its
// level; opens and checks the file when its name is applied and seeks on a position change.

#include <cstdint>
#include <memory>

#include "chart/CTemplateComponent.h"
#include "devices/CReadFile.h"
#include "devices/CReadFileSettings.h"

namespace tarvex {

// What the read-file editor window shows of the live component.
class CReadFileInfoForDisplay : public CInfoForDisplay {
 public:
  float m_DataLength = 0.0f;          // bytes
  const char* m_pFileName = nullptr;  // the reader's name text
  std::uint32_t m_Position = 0;       // bytes
};

class CReadFileComp final : public CTemplateComponent<CReadFileSettings> {
 public:
  // Its setting changes opens files: the processing thread applies them.
  bool SettingChangeAppliesInCallback(const CBaseSettingInfo*) const override { return false; }
  // No inputs, two outputs of one channel each.
  CReadFileComp(int numInputs, int numOutputs, const CReadFileSettings* settings, int channels);
  // Engine thread: the reader's file goes to the opener's worker to be closed (in place when
  // none runs).
  ~CReadFileComp() override;

  // Engine thread.
  void Process() override;
  bool HasBlockLoop() const override { return true; }
  // The block read in one go, then scaled by the level. Engine thread.
  void ProcessBlock(const float* input, float* output, int frames) override;
  void SettingsChanged(CBaseSettingInfo* info) override;
  // A new file name waits until the opener has the file open.
  bool SettingChangeReady(const CBaseSettingInfo* change, bool undo) override;
  // GUI thread: the settings copy's "Position" follows the reader (not recorded as a change).
  bool Tick(TMainForm* mainForm) override;
  CInfoForDisplay* GetInfoForDisplay() override;

  const std::unique_ptr<CReadFile> m_pReader;

 private:
  CReadFileInfoForDisplay m_Display;
  // Made with the component: carries the reader's file away when the component goes.
  std::unique_ptr<CPreparedReader> m_pCloser;
};

}  // namespace tarvex
