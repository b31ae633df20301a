#include "mainwindow/CHistoryDialogs.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <optional>

#include "chart/CChange.h"
#include "chart/CComponent.h"
#include "chart/CModifyComp.h"
#include "chart/CSettings.h"
#include "mainwindow/CIconForms.h"
#include "mainwindow/CMainFormServices.h"
#include "mainwindow/CPlugInTrust.h"
#include "mainwindow/TDurationForm.h"
#include "mainwindow/TFailChangeForm.h"
#include "mainwindow/TLoopCyclesForm.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {

void InstallHistoryDialogs(CMainFormServices& services) {
  services.AskDuration = &AskDuration;
  services.MakeGradual = &MakeGradual;
  services.AskLoopCycles = &AskLoopCycles;
  services.HandleFailedComponent = [](CComponent* component) {
    TMainForm* form = TMainForm::Instance();
    return form == nullptr || HandleFailedComponent(*form, component);
  };
}

QWidget* DialogOwner(QWidget* mainWindow, QWidget* editor) {
  // A dialog owned by the window it belongs to comes up over it: a window manager stacks a
  // transient window above its owner, not above the main window's other tool windows.
  if (editor == nullptr && IsEditorWindow(QApplication::activeWindow())) editor = QApplication::activeWindow();
  return editor != nullptr && editor->isVisible() && editor->isWindow() ? editor : mainWindow;
}

bool ContinuesGradual(const CChange* change, const CChange* previous) {
  const auto* modify = dynamic_cast<const CModifyComp*>(change);
  const auto* prev = dynamic_cast<const CModifyComp*>(previous);
  return modify != nullptr && prev != nullptr && modify->SameSetting(*prev);
}

int AskDuration(CChange* change, CChange* previous) {
  // Only a continuation may merge with the previous ramp.
  if (!ContinuesGradual(change, previous)) TDurationForm::Choices().m_PrevGradModDuration = 0;
  TDurationForm dialog(DialogOwner(TMainForm::Instance()));
  dialog.ShowGradualControls(GradualPossible() && dynamic_cast<CModifyComp*>(change) != nullptr);
  const int result = dialog.exec();
  GradualPossible() = false;
  if (result >= 0) TDurationForm::Choices().m_PrevGradModDuration = 0;  // no gradual change to continue
  return result;
}

void MakeGradual(CChange* change, CChange* previous) {
  auto* modify = dynamic_cast<CModifyComp*>(change);
  if (modify != nullptr) {
    // The engine reads these fields of changes in the list.
    const auto lock = LockHistory();
    auto* prev = dynamic_cast<CModifyComp*>(previous);
    if (prev != nullptr && TDurationForm::Choices().m_MergeWithPrev && ContinuesGradual(change, previous))
      prev->m_bBackground = true;
    modify->m_bGradual = true;
    modify->m_StepSamples = std::max(1, TDurationForm::Choices().m_IncrGap);
  }
  TDurationForm::Choices().m_MergeWithPrev = false;
  TDurationForm::Choices().m_IncrGap = TDurationForm::kDefaultIncrGap;
}

int AskLoopCycles() {
  TLoopCyclesForm dialog(DialogOwner(TMainForm::Instance()));
  return dialog.exec();
}

bool HandleFailedComponent(TMainForm& form, CComponent* component) {
  // The icon is made when the drawn chart reflects the component's insertion: until then the
  // component waits on the list.
  CSettings* settings = form.GetIconSettings(component);
  if (settings == nullptr) return false;
  QApplication::beep();
  const bool listed = EngineState().m_FailedComponents.RemoveAll(component) > 0;
  settings->m_ErrorText = component->ErrorText();
  if (!listed) return true;
  // A plug-in refused for lying outside the plug-in folders: the user's answer decides, and a
  // yes loads it at once; a no leaves the error on the icon without offering a retry.
  const std::optional<bool> loadPlugIn = AskToLoadPlugIn(&form, component);
  if (!loadPlugIn || *loadPlugIn) {
    const CLocation at = GetComponentLocation(*form.ComponentChart(), component);
    const CImageInfo* info = TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at));
    TFailChangeForm dialog(DialogOwner(&form, info != nullptr ? info->m_pForm.data() : nullptr));
    dialog.SetMessage(component->ErrorText());
    if (loadPlugIn || dialog.exec() == TFailChangeForm::kTryAgain) {
      // The rest of the chart plays on while the component loads what its settings name.
      if (!form.Engine().WithComponentHeldOut(*component, [component] { component->ApplyAllSettings(); }))
        MessageBox(dialog.parentWidget(), "The settings were not tried again.\nThe engine did not pause for the retry.", "Failure",
                   MB_OK | MB_ICONERROR);
      // The dialog's loop ran the window: find the icon again.
      if ((settings = form.GetIconSettings(component)) != nullptr) settings->m_ErrorText = component->ErrorText();
    }
  }
  const CLocation at = GetComponentLocation(*form.ComponentChart(), component);
  if (const CImageInfo* info = TMainForm::GetImageInfo(form.ImageChart()->GetImage(&at)))
    ShowIconFormError(info);
  return true;
}

}  // namespace tarvex
