#include "componentwindows/TVolumeForm.h"

#include "chart/CVolSettings.h"
#include "componentwindows/TVolume_Form.h"

namespace tarvex {

TVolumeForm::TVolumeForm(QWidget* owner) : TComponentForm(owner) {
  setWindowTitle("Volume");
  resize(280, 100);
}

void TVolumeForm::SetupControls() {
  m_pLevelPage = new TVolume_Form(this);
  AttachLevelPanel(m_pLevelPage, m_pVolSettings, nullptr);
}

void TVolumeForm::BindSettings(CSettings* settings) {
  m_pVolSettings = dynamic_cast<CVolSettings*>(settings);
  m_pSettings = settings;
}

void TVolumeForm::UpdateControl(CBaseSettingInfo*) {
  // Before the page exists (the attach order refreshes before SetupControls) there is nothing
  // to show.
  if (m_pLevelPage != nullptr) m_pLevelPage->UpdateControls(nullptr);
}

}  // namespace tarvex
