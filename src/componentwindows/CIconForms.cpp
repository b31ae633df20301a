#include "componentwindows/CIconForms.h"

#include "componentwindows/TVstForm.h"

#include <cmath>

#include "chart/CChartStructure.h"
#include "chart/CComponent.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TPlugInEditorForm.h"
#include "componentwindows/TVstForm.h"
#include "componentwindows/TReadFileForm.h"
#include "componentwindows/TWriteFileForm.h"
#include "devices/CWriteFileComp.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CImageChart.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {

TComponentForm* IconForm(const CImageInfo* info) {
  return info != nullptr ? qobject_cast<TComponentForm*>(info->m_pForm.data()) : nullptr;
}

void AttachComponentForm(TMainForm& main, TComponentForm* form, TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  if (info == nullptr || info->m_pConnector == nullptr) return;
  CLocation* location = ConnectorLocation(info->m_pConnector);
  CImageSubGroup* sg = main.ImageChart()->GetSubGroup(location);
  form->AttachToIcon(&info->m_pForm, info->m_pSettings.get(), location, sg != nullptr ? &sg->m_SupportedRates : nullptr,
                     sg != nullptr ? &sg->m_Rate : nullptr, TMainForm::HelpContextOfComponentType(info->m_Type),
                     info->m_EditorTop, info->m_EditorLeft);
  main.EditorForms().Add(form);
}

namespace {
TComponentForm* CreateAndAttach(TMainForm& main, TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  if (info == nullptr) return nullptr;
  TComponentForm* form = CreateComponentForm(&main, info->m_Type);
  if (form == nullptr) return nullptr;
  AttachComponentForm(main, form, icon);
  return form;
}
}  // namespace

void ShowComponentForm(TMainForm& main, TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  if (info == nullptr) return;
  if (TComponentForm* form = IconForm(info)) {
    form->show();
    form->raise();
    form->activateWindow();
    return;
  }
  TComponentForm* form = CreateAndAttach(main, icon);
  if (form == nullptr) return;
  // Every window waits, disabled, for the timer's refresh at the target.
  for (QWidget* w : main.EditorForms())
    if (auto* f = qobject_cast<TComponentForm*>(w)) f->EnableControls(false);
  RefreshFormsRequest = true;
  form->show();
}

void ShowHideComponentForm(TMainForm& main, TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  TComponentForm* form = IconForm(info);
  if (form != nullptr && form->isVisible()) {
    form->hide();
    return;
  }
  ShowComponentForm(main, icon);
}

void RefreshIconForm(TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  TComponentForm* form = IconForm(info);
  if (form == nullptr || !info->m_pSettings) return;
  CComponent* component = info->m_pSettings->m_pComponent;
  if (component != nullptr) {
    if (form->m_bTryAgain) {
      form->m_bTryAgain = false;
      component->TryAgain();
    }
    // Settings that running ramps moved since the last tick come into the copy and the window.
    if (const CLocation* at = ConnectorLocation(info->m_pConnector))
      form->ShowRamped(CopyRampedSettings(component, *at, *info->m_pSettings));
    // Every refresh reaches the window, with or without a display record: the sound-card
    // windows take their paired requests there.
    form->ShowInfoForDisplay(component->GetInfoForDisplay());
  }
  form->FollowErrorText();
  if (form->m_pFocusSlider != nullptr && form->m_pFocusSlider->isVisible() && form->m_pFocusSlider->isEnabled()) {
    form->m_pFocusSlider->setFocus();
    form->m_pFocusSlider = nullptr;
  }
}

void InstallIconForms(TMainForm& main) {
  InstallPlugInEditorFactory(&main);
  InstallVstFormServices();
  CMainFormServices& services = MainFormServices();
  services.ShowHideForm = [&main](QWidget* icon) { ShowHideComponentForm(main, qobject_cast<TImage*>(icon)); };
  services.ShowForm = [&main](QWidget* icon) { ShowComponentForm(main, qobject_cast<TImage*>(icon)); };
  services.RefreshForm = [](QWidget* w) {
    if (auto* form = qobject_cast<TComponentForm*>(w)) {
      form->EnableControls(true);
      form->UpdateControls(nullptr);
    }
  };
  // The timer's answer to a window that chose a file (or a rate on its rate page): the rate
  // rules decide, and the filter levels a new rate resets join the window's following changes.
  services.CheckChosenFileRate = [&main] {
    auto* form = qobject_cast<TComponentForm*>(FileRateCheckForm);
    FileRateCheckForm = nullptr;
    if (form == nullptr) return;
    const TImage* icon = form->m_pLocation != nullptr ? main.ImageChart()->GetImage(form->m_pLocation) : nullptr;
    const bool fileWindow = qobject_cast<TReadFileForm*>(form) != nullptr || qobject_cast<TWriteFileForm*>(form) != nullptr;
    CEditChanges resets;
    form->m_bRateAccepted = icon != nullptr && main.RateRules().CheckChosenFileRate(icon, fileWindow, FileRateCheckRate, resets);
    if (form->m_bRateAccepted && !resets.empty()) main.ChartEditor().Record(resets, true);
  };
  ShowWriteOptions.store(&ShowWriteOptionsDialog, std::memory_order_release);
  CChartReflector& reflector = main.Reflector();
  // A reflected insertion makes the icon's window and shows it at once.
  reflector.IconCreated = [&main](TImage* icon) {
    const CImageInfo* info = TMainForm::GetImageInfo(icon);
    if (info == nullptr || IconForm(info) != nullptr) return;
    if (TComponentForm* form = CreateAndAttach(main, icon)) form->show();
  };
  reflector.SettingChanged = [](TImage* icon, const CModifyComp& change, bool) {
    if (TComponentForm* form = IconForm(TMainForm::GetImageInfo(icon)))
      if (change.m_pChange) form->ShowChange(change.m_pChange.get());
  };
  // The icon may have moved to another sub-group (a link joined or cut two): its window reads
  // that sub-group's rate from now on, never the one the move may free.
  reflector.RateChanged = [](CImageSubGroup* subGroup, TImage* icon) {
    TComponentForm* form = IconForm(TMainForm::GetImageInfo(icon));
    if (form == nullptr) return;
    if (subGroup != nullptr) form->SetRateSources(&subGroup->m_SupportedRates, &subGroup->m_Rate);
    form->SampleRateChanged();
  };
  // A deletion records the removal of the window's controller links before the component goes.
  main.ChartEditor().m_MidiAssignments = [](const TImage* icon) {
    std::vector<CChartEditor::CMidiAssignment> links;
    const TComponentForm* form = IconForm(TMainForm::GetImageInfo(icon));
    if (form == nullptr) return links;
    for (const TMyTrackBar* slider : form->MidiSliders()) {
      if (!slider->HasController()) continue;
      CMidiControlInfo control;
      control.m_Status = slider->m_Identity[0].load();
      control.m_Controller = slider->m_Identity[1].load();
      control.m_Min = static_cast<float>(slider->MidiMin());
      control.m_Max = static_cast<float>(slider->MidiMax());
      links.push_back({control, slider->m_InfoIndex, slider->Tag});
    }
    return links;
  };
  reflector.ApplyMidi = [](TImage* icon, const CModMidi& change, bool undo) {
    if (TComponentForm* form = IconForm(TMainForm::GetImageInfo(icon)))
      form->ApplyMidiAssignment(undo ? &change.m_OldInfo : &change.m_NewInfo, change.m_InfoIndex, change.m_Element,
                                change.m_Flags);
  };
}

void DescribeEditorWindows(const CImageChart& chart, CChartStructure& structure) {
  for (std::size_t g = 0; g < structure.m_Groups.size(); ++g) {
    auto& group = structure.m_Groups[g];
    for (std::size_t s = 0; s < group.m_SubGroups.size(); ++s) {
      auto& subGroup = group.m_SubGroups[s];
      for (std::size_t r = 0; r < subGroup.m_Series.size(); ++r) {
        auto& series = subGroup.m_Series[r];
        for (std::size_t i = 0; i < series.m_Icons.size(); ++i) {
          CChartStructure::CIcon& out = series.m_Icons[i];
          const CLocation at(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(s),
                             static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(i));
          const CImageInfo* info = TMainForm::GetImageInfo(chart.GetImage(&at));
          if (info == nullptr || info->m_Type != out.m_Type || !out.m_bHasEditor) continue;
          // The place the window last stood at (kept in the icon by the drawn chart).
          out.m_Top = info->m_EditorTop;
          out.m_Left = info->m_EditorLeft;
          out.m_Links.clear();
          const TComponentForm* form = IconForm(info);
          if (form == nullptr) continue;
          // A hidden window keeps its place too.
          if (CChartReflector::PlatformReportsPositions()) {
            out.m_Top = form->y();
            out.m_Left = form->x();
          }
          for (const TMyTrackBar* slider : form->MidiSliders()) {
            if (!slider->HasController()) continue;
            out.m_Links.push_back({slider->m_InfoIndex, slider->Tag, slider->m_Identity[0].load(),
                                   slider->m_Identity[1].load(), slider->MidiMin(), slider->MidiMax()});
          }
        }
      }
    }
  }
}

}  // namespace tarvex
