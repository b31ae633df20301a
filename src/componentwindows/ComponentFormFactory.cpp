#include "componentwindows/ComponentFormFactory.h"

#include <array>

#include "componentwindows/TComponentForm.h"
#include "componentwindows/TVolumeForm.h"

namespace tarvex {

namespace {
// One row per type code that has an editor window; the other codes have none.
constexpr std::array kComponentForms = {
    CComponentFormEntry{19, &MakeComponentForm<TVolumeForm>, 0},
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

}  // namespace tarvex
