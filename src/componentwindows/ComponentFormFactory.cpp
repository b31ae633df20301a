#include "componentwindows/ComponentFormFactory.h"

#include <array>

#include "componentwindows/TCardInputForm.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TDelayForms.h"
#include "componentwindows/TDynamicsForms.h"
#include "componentwindows/TFilterForms.h"
#include "componentwindows/TPlugInEditorForm.h"
#include "componentwindows/TReadFileForm.h"
#include "componentwindows/TSigGenForm.h"
#include "componentwindows/TVolumeForm.h"
#include "componentwindows/TVstForm.h"
#include "componentwindows/TWriteFileForm.h"
#include "devices/CWriteFileComp.h"

namespace tarvex {

namespace {
// One row per type code that has an editor window; the other codes have none.
constexpr std::array kComponentForms = {
    CComponentFormEntry{14, &MakeComponentForm<TCardInputForm>, 1},
    CComponentFormEntry{15, &MakeComponentForm<TReadFileForm>, 0},
    CComponentFormEntry{16, &MakeComponentForm<TSigGenForm>, 0},
    CComponentFormEntry{17, &MakeComponentForm<TCardInputForm>, 0},
    CComponentFormEntry{18, &MakeComponentForm<TWriteFileForm>, 0},
    CComponentFormEntry{19, &MakeComponentForm<TVolumeForm>, 0},
    CComponentFormEntry{20, &MakeComponentForm<TLF_FilterForm>, 0},
    CComponentFormEntry{21, &MakeComponentForm<TFilter_Form>, 0},
    CComponentFormEntry{22, &MakeComponentForm<TBPF_Form>, 0},
    CComponentFormEntry{25, &MakeComponentForm<TLimiterForm>, 0},
    CComponentFormEntry{26, &MakeComponentForm<TMuteForm>, 0},
    CComponentFormEntry{27, &MakeComponentForm<TCompExpForm>, 27},
    CComponentFormEntry{28, &MakeComponentForm<TCompExpForm>, 0},
    CComponentFormEntry{29, &MakeComponentForm<TDelayForm>, 0},
    CComponentFormEntry{30, &MakeComponentForm<TReverbForm>, 0},
    CComponentFormEntry{40, &MakeComponentForm<TBalanceForm>, 0},
    CComponentFormEntry{42, &MakeComponentForm<TVstForm>, 0},
};
}  // namespace

std::span<const CComponentFormEntry> ComponentFormTable() { return kComponentForms; }

TComponentForm* CreateComponentForm(QWidget* owner, std::uint8_t type) {
  for (const CComponentFormEntry& entry : kComponentForms)
    if (entry.m_Type == type) {
      TComponentForm* form = entry.m_Create(owner);
      form->Tag = entry.m_Tag;
      return form;
    }
  return nullptr;
}

void InstallEditorWindowServices(QWidget* mainWindow) {
  InstallPlugInEditorFactory(mainWindow);
  Devices().ShowWriteOptions.store(&ShowWriteOptionsDialog, std::memory_order_release);
  Devices().AskReplaceFile.store(&AskReplaceFileDialog, std::memory_order_release);
}

}  // namespace tarvex
