#pragma once
// Binds a component to its settings class S: the component owns a clone of the settings it was
// made with and applies them, whole or one change at a time, through SettingsChanged.

#include <memory>

#include "chart/CComponent.h"
#include "chart/CSettings.h"

namespace tarvex {

template <typename S>
class CTemplateComponent : public CComponent {
 public:
  // settings: the settings to clone, or null for a component without settings.
  CTemplateComponent(int numInputs, int numOutputs, const S* settings, int channels)
      : CComponent(numInputs, numOutputs, channels) {
    if (settings != nullptr)
      m_pSettings.reset(static_cast<S*>(settings->Clone().release()));
  }
  ~CTemplateComponent() override = default;

  void ApplyAllSettings() override {
    if (!m_pSettings) return;
    SetErrorText("");
    m_bApplyingAll = true;
    // Cleared even when a reaction throws, so that later single changes are not taken for a
    // whole re-application.
    struct ApplyingAll {
      bool& flag;
      ~ApplyingAll() { flag = false; }
    } guard{m_bApplyingAll};
    if (m_pRate != nullptr) SetSampleRate(m_pRate->load(std::memory_order_acquire));
    // A component whose rate-dependent part failed gets none of its settings applied.
    if (HasError()) return;
    for (CBaseSettingInfo* info : *m_pSettings->m_pInfos) SettingsChanged(info);
  }

  void ApplySettingChange(CBaseSettingInfo* change, bool previous) override {
    if (!m_pSettings || change == nullptr) return;
    // An index or range that does not fit the component's settings (a damaged chart file)
    // changes nothing.
    CBaseSettingInfo* own = m_pSettings->GetInfoAt(change->m_Index);
    if (own == nullptr || !change->CopyRangeTo(own, previous)) return;
    SettingsChanged(change);
  }

  CSettings* GetSettings() override { return m_pSettings.get(); }

  // Reacts to a changed setting: a descriptor of the own settings during ApplyAllSettings, the
  // change record itself after a single change.
  virtual void SettingsChanged(CBaseSettingInfo* info) { (void)info; }

  std::unique_ptr<S> m_pSettings;
};

}  // namespace tarvex
