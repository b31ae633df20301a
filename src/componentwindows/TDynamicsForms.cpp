#include "componentwindows/TDynamicsForms.h"

#include <cstring>

#include "componentwindows/TFormRows.h"
#include "componentwindows/TVolume_Form.h"
#include "dsp/CDynamicSettings.h"

namespace tarvex {

namespace {
constexpr int kWidth = 300;
constexpr int kPagesHeight = 180;
// A tab sheet's client height below the tab bar; sheets have no size of their own before shown.
constexpr int kSheetHeight = kPagesHeight - 32;

QTabWidget* AddPages(QWidget* form) {
  auto* pages = new QTabWidget(form);
  pages->setGeometry(4, 4, kWidth - 8, kPagesHeight);
  return pages;
}

bool IsAnyOf(const CBaseSettingInfo* info, std::initializer_list<const char*> names) {
  if (info == nullptr) return false;
  for (const char* name : names)
    if (std::strcmp(info->Name(), name) == 0) return true;
  return false;
}

// A level page on a sheet below its caption (or filling the sheet), its slider starting at 1.
TVolume_Form* AttachThresholdPage(TComponentForm* form, QWidget* sheet, CVolSettings* block,
                                  const char* name, int top, int bottomGap) {
  auto* page = new TVolume_Form(sheet);
  page->m_LinMin = 1;
  form->AttachLevelPanel(page, block, name);
  page->setGeometry(0, top, kWidth - 10, kSheetHeight - top - bottomGap);
  return page;
}
}  // namespace

TReleaseTimeTab::TReleaseTimeTab(TComponentForm* form, QTabWidget* pages) {
  TimingTabSheet = AddSheet(pages, "Timing");
  const TSliderRow row =
      AddSliderRow(TimingTabSheet, 12, 14, kWidth - 30, "Release time", "sec.", {1, 50, 10, 10});
  Label2 = row.caption;
  DecayNumLabel = row.value;
  DecayUnitsLabel = row.units;
  DecayTBar = row.slider;
  // The value typed is in seconds, not a slider position: the label opens its own edit box.
  static_cast<TValueLabel*>(DecayNumLabel)->OnClick = [form, this](TValueLabel*) {
    CBaseSettingInfo* info = form->m_pSettings != nullptr ? form->m_pSettings->FindInfo("Decay time")
                                                          : nullptr;
    form->OpenEditBox(info, 0, DecayNumLabel, kShortest, kLongest, DecayUnitsLabel, TimingTabSheet);
  };
  form->AddBindings({SliderBinding("Decay time", DecayTBar, DecayNumLabel, DecayUnitsLabel, "sec.",
                                   SliderMap::Scaled(kLongest / 50.0, kShortest), {4})});
}

// ---- Limiter ----

TLimiterForm::TLimiterForm(QWidget* owner)
    : TComponentForm(owner), PageControl1(AddPages(this)), m_Release(this, PageControl1) {
  setWindowTitle("Limiter");
  resize(kWidth, kPagesHeight + 8);
  LimitTabSheet = AddSheet(PageControl1, "Limit");
  PageControl1->tabBar()->moveTab(1, 0);  // "Limit" first, then "Timing"
  ClipBevel = new QFrame(LimitTabSheet);
  ClipBevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  ClipBevel->setGeometry(0, kSheetHeight - 28, kWidth - 10, 28);
  ClipCheckBox = new QCheckBox("Clip mode", LimitTabSheet);
  ClipCheckBox->move(12, kSheetHeight - 22);
  ClipCheckBox->adjustSize();
  AddBindings({CheckBinding("Clip  mode", ClipCheckBox)});
}

void TLimiterForm::BindSettings(CSettings* settings) {
  m_pDynSettings = dynamic_cast<CDynamicSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TLimiterForm::SetupControls() {
  if (m_pDynSettings == nullptr) return;
  m_pLevelPage = AttachThresholdPage(this, LimitTabSheet, &m_pDynSettings->m_Upper, nullptr, 0,
                                     ClipBevel->height());
  m_pLevelPage->UpdateControls(nullptr);
}

void TLimiterForm::UpdateControl(CBaseSettingInfo* info) {
  TComponentForm::UpdateControl(info);
  if (m_pLevelPage != nullptr && IsAnyOf(info, {"Level", "Log scale", "Log min"}))
    m_pLevelPage->UpdateControls(nullptr);
}

// ---- Noise mute ----

TMuteForm::TMuteForm(QWidget* owner) : TComponentForm(owner), PageControl1(AddPages(this)) {
  setWindowTitle("Noise mute");
  resize(kWidth, kPagesHeight + 8);
  ThresholdTabSheet = AddSheet(PageControl1, "Threshold");
  TimingTabSheet = AddSheet(PageControl1, "Timing");
  HystTabSheet = AddSheet(PageControl1, "Hysteresis");
  MuteThrTextLabel = AddLabel(ThresholdTabSheet, "Mute threshold", 12, 6);
  const TSliderRow decay =
      AddSliderRow(TimingTabSheet, 12, 14, kWidth - 30, "Release time", "mSec.", {10, 200, 10, 10});
  Label2 = decay.caption;
  DecayNumLabel = decay.value;
  DecayUnitsLabel = decay.units;
  DecayMyTrackBar = decay.slider;
  const TSliderRow hyst =
      AddSliderRow(HystTabSheet, 12, 14, kWidth - 30, "+/-", "%", {0, 50, 10, 10});
  PlusMinusLabel = hyst.caption;
  HystNumLabel = hyst.value;
  PerCentTextLabel = hyst.units;
  HysteresisTBar = hyst.slider;
  // The release time is stored in seconds and shown and typed in milliseconds (scale 1000).
  AddBindings({SliderBinding("Decay time", DecayMyTrackBar, DecayNumLabel, DecayUnitsLabel, "mSec.",
                             SliderMap::Scaled(0.001), {4}, 1000.0f),
               SliderBinding("Hysteresis", HysteresisTBar, HystNumLabel, PerCentTextLabel, "%",
                             SliderMap::Scaled(1.0), {5})});
}

void TMuteForm::BindSettings(CSettings* settings) {
  m_pDynSettings = dynamic_cast<CDynamicSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TMuteForm::SetupControls() {
  if (m_pDynSettings == nullptr) return;
  auto* page = new TVolume_Form(ThresholdTabSheet);
  // The mute threshold is a low level: 1 to 50 % or up to -6 dB.
  page->m_LinMin = 1;
  page->m_LinMax = 50;
  page->m_LogMax = -6;
  AttachLevelPanel(page, &m_pDynSettings->m_Upper, nullptr);
  const int top = MuteThrTextLabel->y() + MuteThrTextLabel->height() + 2;
  page->setGeometry(0, top, kWidth - 10, kSheetHeight - top);
  m_pLevelPage = page;
  page->UpdateControls(nullptr);
}

void TMuteForm::UpdateControl(CBaseSettingInfo* info) {
  TComponentForm::UpdateControl(info);
  if (m_pLevelPage != nullptr && IsAnyOf(info, {"Level", "Log scale", "Log min"}))
    m_pLevelPage->UpdateControls(nullptr);
}

// ---- Compressor and expander ----

TCompExpForm::TCompExpForm(QWidget* owner)
    : TComponentForm(owner), PageControl1(AddPages(this)), m_Release(this, PageControl1) {
  resize(kWidth, kPagesHeight + 8);
  UpperTabSheet = AddSheet(PageControl1, "Upper");
  LowerTabSheet = AddSheet(PageControl1, "Lower");
  PageControl1->tabBar()->moveTab(0, 2);  // "Upper", "Lower", "Timing"
  UprThrTextLabel = AddLabel(UpperTabSheet, "Peak input upper threshold", 12, 6);
  LrThrTextLabel = AddLabel(LowerTabSheet, "Peak input lower threshold", 12, 6);
  MaxComprBevel = new QFrame(UpperTabSheet);
  MaxComprBevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  MaxComprBevel->setGeometry(0, kSheetHeight - 28, kWidth - 10, 28);
  MaxCompCheckBox = new QCheckBox("maximum compression", UpperTabSheet);
  MaxCompCheckBox->move(12, kSheetHeight - 22);
  MaxCompCheckBox->adjustSize();
  AddBindings({CheckBinding("Maximum compression", MaxCompCheckBox)});
}

void TCompExpForm::BindSettings(CSettings* settings) {
  m_pDynSettings = dynamic_cast<CDynamicSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TCompExpForm::SetupControls() {
  // The factory gives the compressor's window Tag 27 after construction.
  const bool compressor = Tag != 0;
  setWindowTitle(compressor ? "Compressor" : "Expander");
  MaxCompCheckBox->setVisible(compressor);
  MaxComprBevel->setVisible(compressor);
  // The expander has no "maximum compression" row: its pages and the window lose that height.
  const int spare = compressor ? 0 : MaxComprBevel->height();
  PageControl1->resize(PageControl1->width(), kPagesHeight - spare);
  resize(kWidth, kPagesHeight + 8 - spare);
  if (m_pDynSettings == nullptr) return;
  const int top = UprThrTextLabel->y() + UprThrTextLabel->height() + 2;
  m_pUpperPage = AttachThresholdPage(this, UpperTabSheet, &m_pDynSettings->m_Upper, nullptr, top,
                                     MaxComprBevel->height());
  m_pLowerPage = AttachThresholdPage(this, LowerTabSheet, &m_pDynSettings->m_Lower,
                                     "Lower threshold level", top, spare);
  m_pUpperPage->UpdateControls(nullptr);
  m_pLowerPage->UpdateControls(nullptr);
}

void TCompExpForm::UpdateControl(CBaseSettingInfo* info) {
  TComponentForm::UpdateControl(info);
  if (m_pUpperPage != nullptr && IsAnyOf(info, {"Level", "Log scale", "Log min"}))
    m_pUpperPage->UpdateControls(nullptr);
  if (m_pLowerPage != nullptr &&
      IsAnyOf(info, {"Lower threshold level", "Lower threshold log scale", "Lower threshold Log min"}))
    m_pLowerPage->UpdateControls(nullptr);
}

}  // namespace tarvex
