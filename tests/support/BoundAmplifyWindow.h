#pragma once
// An amplify window of a test attached to an icon's settings at a location, its level slider
// bound to a controller as an executed MIDI assignment binds it (joining the current input).

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "chart/CLocation.h"
#include "chart/CModifySRate.h"
#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/TVolumeForm.h"
#include "componentwindows/TVolume_Form.h"

namespace tarvex::test {

struct BoundAmplifyWindow {
  // location: kept by the window, so it outlives the window.
  BoundAmplifyWindow(CLocation& location, std::uint8_t status, std::uint8_t controller) {
    SetCurrentCompType(kAmplify);
    form = static_cast<TVolumeForm*>(CreateComponentForm(nullptr, kAmplify));
    form->AttachToIcon(&iconField, settings.get(), &location, nullptr, nullptr, 6, -1, -1);
    form->show();
    slider = form->LevelPage()->LevelMyTBar;
    CMidiControlInfo info;
    info.m_Status = status;
    info.m_Controller = controller;
    form->ApplyMidiAssignment(&info, slider->m_InfoIndex, 0, CModMidi::kController);
  }
  // The icon goes with its window open: the window and its slider are deleted.
  void CloseWithIcon() {
    form->m_bHideOnClose = false;
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<CVolSettings> settings = std::make_unique<CVolSettings>();  // the icon's
  QPointer<QWidget> iconField;
  TVolumeForm* form = nullptr;
  TMyTrackBar* slider = nullptr;
};

}  // namespace tarvex::test
