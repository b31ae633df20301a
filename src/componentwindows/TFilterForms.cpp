#include "componentwindows/TFilterForms.h"

#include "chart/CTemplateSettingInfo.h"
#include "componentwindows/CCutoffGrid.h"
#include "componentwindows/TFormRows.h"
#include "dsp/CFilterSettings.h"
#include "dsp/CLF_FilterSettings.h"

namespace tarvex {

// ---- Nine-band filter ----

TFilter_Form::TFilter_Form(QWidget* owner) : TComponentForm(owner) {
  setWindowTitle("Bandpass Filter");
  resize(380, 220);
  Label7 = AddLabel(this, "Bands:", 8, 4);
  Label7->hide();
  // Wide enough for five-digit centre frequencies under each band.
  const TSliderBank bank = AddSliderBank(this, 14, 8, kBands, 40, 130, {0, 100, 10, 10});
  for (int k = 0; k < kBands; ++k) {
    m_pSliders[k] = bank.sliders[k];
    m_pLevelLabels[k] = bank.values[k];
    m_pFreqLabels[k] = bank.numbers[k];
  }
  SharpCheckBox = new QCheckBox("Sharp roll-off", this);
  SharpCheckBox->move(12, 190);
  SharpCheckBox->adjustSize();
  // The box follows the stored filter length, so that a loaded or undone length shows.
  CValueMap length;
  length.toValue = [](int p) { return p != 0 ? 65.0 : 33.0; };
  length.toPosition = [](double v) { return v >= 65.0 ? 1 : 0; };
  auto rows = BankBindings("Band Levels", bank, SliderMap::Reversed(100.0), {3, 'f'});
  for (CControlBinding& row : rows) row.format.precision = 0;
  rows.push_back(CheckBinding("Filter length", SharpCheckBox, std::move(length)));
  AddBindings(std::move(rows));
}

void TFilter_Form::BindSettings(CSettings* settings) {
  m_pFilterSettings = dynamic_cast<CFilterSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TFilter_Form::SampleRateChanged() {
  const std::int32_t rate = m_pSubGroupRate != nullptr ? m_pSubGroupRate->load() : 0;
  for (int k = 0; k < kBands; ++k) {
    m_pFreqLabels[k]->setText(rate > 0 ? QString::number(k * (rate / 16)) : QString("-"));
    m_pSliders[k]->setEnabled(rate > 0 && m_ErrorShown.empty());
  }
  if (m_pFilterSettings != nullptr) {
    TUpdating guard(this);
    UpdateControl(m_pSettings->GetInfo(m_pFilterSettings->m_BandLevels));
  }
}

void TFilter_Form::UpdateControlStates() {
  const bool rated = m_pSubGroupRate != nullptr && m_pSubGroupRate->load() > 0;
  for (TMyTrackBar* slider : m_pSliders) slider->setEnabled(rated);
}

// ---- Low-frequency filter ----

TLF_FilterForm::TLF_FilterForm(QWidget* owner) : TComponentForm(owner) {
  setWindowTitle("Low frequency filter");
  resize(300, 150);
  const TSliderRow row =
      AddSliderRow(this, 12, 10, 280, "Cut-off frequency", "Hz", {0, 500, 50, 20}, false);
  Label3 = row.caption;
  HPF_ValNumLabel = row.value;
  HPF_CutOffUnitsLabel = row.units;
  HPF_CutOffTBar = row.slider;
  HPF_CutOffTBar->OnChange = [this](TMyTrackBar*) { HPF_CutOffTBarChange(); };
  RadioGroup1 = new QGroupBox("Type of filter ", this);
  RadioGroup1->setGeometry(8, 70, 150, 70);
  HPF_RadioButton = new QRadioButton("High pass", RadioGroup1);
  HPF_RadioButton->move(10, 20);
  LPF_RadioButton = new QRadioButton("Low pass", RadioGroup1);
  LPF_RadioButton->move(10, 44);
  SharpCheckBox = new QCheckBox("Sharp roll-off", this);
  SharpCheckBox->move(170, 90);
  SharpCheckBox->adjustSize();
  // Kept out of sight: a notch type the filter does not offer, and a synchronising box that only
  // mirrors "Minimum delay" and does nothing when clicked.
  RadioButton3 = new QRadioButton("Notch", RadioGroup1);
  RadioButton3->move(80, 20);
  RadioButton3->hide();
  Label1 = new QLabel("low frequency filters", this);
  Label1->move(170, 70);
  Label1->hide();
  SyncWithOthersCheckBox = new QCheckBox("Synchronise  with other", this);
  SyncWithOthersCheckBox->move(170, 114);
  SyncWithOthersCheckBox->hide();
  // "Filter type": 35 high pass, 36 low pass.
  AddBindings({RadioBinding("Filter type", {HPF_RadioButton, LPF_RadioButton},
                            CValueMap::Linear(1.0, 35.0)),
               CheckBinding("Sharp roll-off", SharpCheckBox)});
}

std::uint32_t TLF_FilterForm::Rate() const {
  const std::int32_t rate = m_pSubGroupRate != nullptr ? m_pSubGroupRate->load() : 0;
  return rate > 0 ? static_cast<std::uint32_t>(rate) : 0u;
}

void TLF_FilterForm::BindSettings(CSettings* settings) {
  m_pLFSettings = dynamic_cast<CLF_FilterSettings*>(settings);
  TComponentForm::BindSettings(settings);
  if (m_pLFSettings != nullptr)
    BindControl(settings->GetInfo(&m_pLFSettings->m_CutoffFrequency), 0, HPF_CutOffTBar,
                HPF_ValNumLabel, HPF_CutOffUnitsLabel, 1.0f);
}

int TLF_FilterForm::RealisableCutoff(int f) const {
  return CCutoffGrid(Rate()).Realisable(f, m_pLFSettings != nullptr ? m_pLFSettings->m_CutoffFrequency : 0);
}

void TLF_FilterForm::UpdateControl(CBaseSettingInfo* info) {
  TComponentForm::UpdateControl(info);
  if (m_pLFSettings == nullptr) return;
  TUpdating guard(this);
  if (info != nullptr && info->HasName("Filter type")) {
    const bool high = m_pLFSettings->m_FilterType != FilterType::LowPass;
    auto colour = [](QRadioButton* b, bool chosen) {
      b->setAutoFillBackground(true);
      QPalette p = b->palette();
      p.setColor(QPalette::Window, QColor(chosen ? kValueLabelColour : kWindowColour));
      b->setPalette(p);
    };
    colour(HPF_RadioButton, high);
    colour(LPF_RadioButton, !high);
  }
  // Without a rate no cut-off is realisable: the stored one shows, the slider cannot move.
  const CCutoffGrid::Shown shown = CCutoffGrid(Rate()).Show(m_pLFSettings->m_CutoffFrequency);
  m_HalfPeriod = shown.halfPeriod;
  const bool rated = Rate() != 0;
  HPF_CutOffTBar->setEnabled(rated && m_ErrorShown.empty());
  HPF_CutOffTBar->SetPosition(rated ? static_cast<int>(shown.cutoff) : m_pLFSettings->m_CutoffFrequency);
  HPF_CutOffTBar->SetLineSize(shown.lineSize);
  SyncWithOthersCheckBox->setChecked(m_pLFSettings->m_bMinimumDelay);
  HPF_ValNumLabel->setText(QString::number(rated ? shown.label : m_pLFSettings->m_CutoffFrequency));
  HPF_ValNumLabel->adjustSize();
  HPF_CutOffUnitsLabel->move(HPF_ValNumLabel->x() + HPF_ValNumLabel->width() + 8, HPF_CutOffUnitsLabel->y());
}

void TLF_FilterForm::UpdateControlStates() { HPF_CutOffTBar->setEnabled(Rate() != 0); }

void TLF_FilterForm::SampleRateChanged() {
  if (m_pLFSettings != nullptr) UpdateControl(m_pSettings->GetInfo(&m_pLFSettings->m_CutoffFrequency));
}

void TLF_FilterForm::HPF_CutOffTBarChange() {
  if (IsUpdating() || m_pLFSettings == nullptr || Rate() == 0) return;
  const CCutoffGrid grid(Rate());
  int g = RealisableCutoff(HPF_CutOffTBar->GetPosition());
  const int n = grid.HalfPeriod(g);
  g = grid.CutoffOf(n);
  // Moves within one half period would record the same filter again.
  if (n == m_HalfPeriod) return;
  {
    TUpdating guard(this);
    HPF_CutOffTBar->SetPosition(g);
  }
  m_HalfPeriod = n;
  RecordValue(HPF_CutOffTBar, m_pSettings->GetInfo(&m_pLFSettings->m_CutoffFrequency), 0, g, false);
}

float TLF_FilterForm::ConvertEnteredValue(float value, const char* settingName) {
  if (std::string_view(settingName) != "Cutoff frequency") return value;
  return static_cast<float>(RealisableCutoff(static_cast<int>(value)));
}

// ---- Band-pass filter ----

TBPF_Form::TBPF_Form(QWidget* owner) : TComponentForm(owner) {
  setWindowTitle("Bandpass filter");
  resize(200, 40);
}

void TBPF_Form::BindSettings(CSettings* settings) {
  m_pBPFSettings = dynamic_cast<CBPF_Settings*>(settings);
  m_pSettings = settings;
}

}  // namespace tarvex
