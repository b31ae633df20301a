#pragma once
// The amplify component's editor window ("Volume"): one level page over the amplify settings.
// GUI thread.

#include "componentwindows/TComponentForm.h"

namespace tarvex {

class CVolSettings;
class TVolume_Form;

class TVolumeForm : public TComponentForm {
  Q_OBJECT
 public:
  explicit TVolumeForm(QWidget* owner);

  void SetupControls() override;
  void BindSettings(CSettings* settings) override;
  void UpdateControl(CBaseSettingInfo* info) override;

  TVolume_Form* LevelPage() const { return m_pLevelPage; }

 private:
  TVolume_Form* m_pLevelPage = nullptr;
  CVolSettings* m_pVolSettings = nullptr;
};

}  // namespace tarvex
