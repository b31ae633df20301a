#include "componentwindows/TSigGenForm.h"

#include <QTabBar>
#include <cmath>
#include <string_view>

#include "componentwindows/TFormRows.h"
#include "componentwindows/TSampleRateForm.h"
#include "componentwindows/TVolume_Form.h"
#include "dsp/CSigGenSettings.h"

namespace tarvex {

namespace {
constexpr int kSigGenWidth = 320;
// Below their tabs the pages are as high as the level page, the tallest, needs.
constexpr int kPageContentHeight = 102;

// The combo box's items in their order, with their shapes.
struct ShapeItem {
  const char* name;
  ShapeType shape;
};
constexpr ShapeItem kShapeItems[] = {
    {"Sin", ShapeType::Sine},           {"Square", ShapeType::Square},
    {"Sawtooth", ShapeType::Sawtooth},  {"Triangle", ShapeType::Triangle},
    {"Rectangle", ShapeType::Rectangle}, {"Chirp", ShapeType::Chirp},
    {"Harmonics", ShapeType::Harmonics}, {"Noise", ShapeType::Noise},
};

QWidget* AddPanel(QWidget* form, int top, int height) {
  auto* panel = new QFrame(form);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setGeometry(4, top, kSigGenWidth - 8, height);
  panel->hide();
  return panel;
}

bool IsFrequency(std::string_view name) {
  return name == "Frequency" || name == "Fundamental frequency" || name == "Chirp start freq" ||
         name == "Chirp end freq";
}
}  // namespace

TSigGenForm::TSigGenForm(QWidget* owner) : TComponentForm(owner) {
  setWindowTitle("Signal Generator");
  PageControl1 = new QTabWidget(this);
  RateTabSheet = AddSheet(PageControl1, "S. rate");
  LevelTabSheet = AddSheet(PageControl1, "Level");
  ShapeTabSheet = AddSheet(PageControl1, "Shape");
  FreqTabSheet = AddSheet(PageControl1, "Freq");
  PhaseTabSheet = AddSheet(PageControl1, "Phase");
  const int pagesHeight = PageControl1->tabBar()->sizeHint().height() + kPageContentHeight;
  PageControl1->setGeometry(4, 4, kSigGenWidth - 8, pagesHeight);
  m_PanelTop = 4 + pagesHeight + 4;
  PageControl1->tabBar()->setExpanding(true);

  ShapeCBox = new QComboBox(ShapeTabSheet);
  for (const ShapeItem& item : kShapeItems) ShapeCBox->addItem(item.name);
  ShapeCBox->setGeometry(12, 16, 140, 24);

  const TSliderRow freq = AddSliderRow(FreqTabSheet, 12, 10, kSigGenWidth - 30, "Frequency", nullptr,
                                       {0, 22050, 10, 1000});
  FreqTextLabel = freq.caption;
  FreqNumLabel = freq.value;
  FreqMyTBar = freq.slider;

  PhaseGroup = new QGroupBox("Phase difference", PhaseTabSheet);
  PhaseGroup->setGeometry(8, 4, 200, 70);
  _0_RadioBtn = new QRadioButton("0", PhaseGroup);
  _0_RadioBtn->move(10, 24);
  _180_RadioBtn = new QRadioButton("T/2", PhaseGroup);
  _180_RadioBtn->move(60, 24);
  _90_RadioBtn = new QRadioButton("T/ 4", PhaseGroup);
  _90_RadioBtn->move(120, 24);

  RectanglePanel = AddPanel(this, m_PanelTop, 60);
  const TSliderRow rect =
      AddSliderRow(RectanglePanel, 12, 6, kSigGenWidth - 30, "Positive", "%", {0, 100, 10, 10});
  Label2 = rect.caption;
  RectangleNumLabel = rect.value;
  RectPerCentUnitsLabel = rect.units;
  RectangleTBar = rect.slider;

  ChirpPanel = AddPanel(this, m_PanelTop, 226);
  AddLabel(ChirpPanel, "Frequency", 8, 4);
  const TSliderRow start =
      AddSliderRow(ChirpPanel, 12, 22, kSigGenWidth - 30, "Start", nullptr, {0, 22050, 10, 1000});
  StartFreqNumLabel = start.value;
  StartFreqTBar = start.slider;
  const TSliderRow end =
      AddSliderRow(ChirpPanel, 12, 74, kSigGenWidth - 30, "End", nullptr, {0, 22050, 10, 1000});
  EndFreqNumLabel = end.value;
  EndFreqTBar = end.slider;
  AddLabel(ChirpPanel, "Modulation shape", 8, 126);
  ChirpTriCheckBox = new QCheckBox("Triangle", ChirpPanel);
  ChirpTriCheckBox->move(130, 124);
  ChirpTriCheckBox->adjustSize();
  const TSliderRow on =
      AddSliderRow(ChirpPanel, 12, 146, (kSigGenWidth - 40) / 2, "On", "sec.", {0, 100, 10, 10});
  DurationNumLabel = on.value;
  DurationUnitsLabel = on.units;
  DurationTBar = on.slider;
  const TSliderRow gap = AddSliderRow(ChirpPanel, 12 + (kSigGenWidth - 20) / 2, 146, (kSigGenWidth - 40) / 2,
                                      "Gap", "sec.", {0, 100, 10, 10});
  GapNumLabel = gap.value;
  GapUnitsLabel = gap.units;
  OffTimeTBar = gap.slider;

  HarmonicPanel = AddPanel(this, m_PanelTop, 236);
  AddLabel(HarmonicPanel, "Fundamental", 8, 4);
  const TSliderRow fund = AddSliderRow(HarmonicPanel, 12, 22, 200, "frequency", nullptr,
                                       {0, 2756, 10, 100});
  FundFreqNumLabel = fund.value;
  FundFreqTBar = fund.slider;
  auto* maxFrame = new QGroupBox(HarmonicPanel);
  maxFrame->setGeometry(220, 14, kSigGenWidth - 236, 44);
  AddLabel(maxFrame, "Maximum", 6, 4);
  FundMaxLabel = AddLabel(maxFrame, "", 6, 22);
  AddLabel(maxFrame, "Hz", 50, 22);
  AddLabel(HarmonicPanel, "Harmonics", 8, 76);
  // Seven harmonics fit the panel; the eighth lies beyond its right edge.
  const TSliderBank bank =
      AddSliderBank(HarmonicPanel, 10, 94, kHarmonics, 44, 100, {0, 100, 10, 10});
  for (int i = 0; i < kHarmonics; ++i) {
    m_pHarmonicBars[i] = bank.sliders[i];
    m_pHarmonicLevelLabels[i] = bank.values[i];
    m_pHarmonicFreqLabels[i] = bank.numbers[i];
  }
  static_cast<TValueLabel*>(m_pHarmonicLevelLabels[kHarmonics - 1])->OnClick = [](TValueLabel*) {};

  CValueMap shape;
  shape.toValue = [this](int i) {
    return static_cast<double>(static_cast<std::int16_t>(ShapeFromText(ShapeCBox->itemText(i))));
  };
  shape.toPosition = [this](double v) {
    // The last item of that name, as a search from the first item leaves it.
    const QString name = ShapeName(static_cast<ShapeType>(static_cast<std::int16_t>(v)));
    int found = 0;
    for (int i = 0; i < ShapeCBox->count(); ++i)
      if (ShapeCBox->itemText(i) == name) found = i;
    return found;
  };
  auto rows = BankBindings("Harmonic levels", bank, SliderMap::Reversed(100.0), {6});
  rows.push_back(SliderBinding("Frequency", FreqMyTBar, FreqNumLabel, nullptr, nullptr,
                               SliderMap::Scaled(1.0), {6}));
  rows.push_back(SliderBinding("Fundamental frequency", FundFreqTBar, FundFreqNumLabel, nullptr,
                               nullptr, SliderMap::Scaled(1.0), {6}));
  rows.push_back(SliderBinding("Chirp start freq", StartFreqTBar, StartFreqNumLabel, nullptr,
                               nullptr, SliderMap::Scaled(1.0), {6}));
  rows.push_back(SliderBinding("Chirp end freq", EndFreqTBar, EndFreqNumLabel, nullptr, nullptr,
                               SliderMap::Scaled(1.0), {6}));
  // The time sliders count tenths of a second; an on time of no length is never chosen.
  rows.push_back(SliderBinding("Chirp on time", DurationTBar, DurationNumLabel, DurationUnitsLabel,
                               "sec.", SliderMap::Scaled(0.1, 0.1), {6}));
  rows.push_back(SliderBinding("Chirp off time", OffTimeTBar, GapNumLabel, GapUnitsLabel, "sec.",
                               SliderMap::Scaled(0.1), {6}));
  rows.push_back(SliderBinding("RectPerCent", RectangleTBar, RectangleNumLabel,
                               RectPerCentUnitsLabel, "%", SliderMap::Scaled(1.0), {6}));
  rows.push_back(CheckBinding("Triangle", ChirpTriCheckBox));
  rows.push_back(RadioBinding("Phase difference", {_0_RadioBtn, _180_RadioBtn, _90_RadioBtn},
                              CValueMap::Linear(1.0, static_cast<double>(PhaseDiff::InPhase))));
  rows.push_back(ComboBinding("Shape", ShapeCBox, std::move(shape)));
  AddBindings(std::move(rows));
  resize(kSigGenWidth, m_PanelTop + 25);
}

std::int32_t TSigGenForm::Rate() const {
  const std::int32_t rate = m_pSubGroupRate != nullptr ? m_pSubGroupRate->load() : 0;
  return rate > 0 ? rate : 0;
}

QString TSigGenForm::ShapeName(ShapeType shape) {
  for (const ShapeItem& item : kShapeItems)
    if (item.shape == shape) return item.name;
  return "Sin";
}

ShapeType TSigGenForm::ShapeFromText(const QString& text) {
  for (const ShapeItem& item : kShapeItems)
    if (text == item.name) return item.shape;
  return ShapeType::Sine;
}

ShapeType TSigGenForm::ShapeFromName() const { return ShapeFromText(ShapeCBox->currentText()); }

void TSigGenForm::BindSettings(CSettings* settings) {
  m_pSigGenSettings = dynamic_cast<CSigGenSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TSigGenForm::SetupControls() {
  if (m_pSigGenSettings != nullptr) {
    m_pLevelPage = new TVolume_Form(LevelTabSheet);
    AttachLevelPanel(m_pLevelPage, &m_pSigGenSettings->m_Vol, "Level");
    m_pLevelPage->UpdateControls(nullptr);
  }
  AttachSampleRatePage(RateTabSheet, 0, 0, 0, 0);
  PageControl1->setCurrentWidget(FreqTabSheet);
  m_SavedPage = PageControl1->currentIndex();
}

void TSigGenForm::SampleRateChanged() {
  const std::int32_t rate = Rate();
  if (m_pRatePage != nullptr) m_pRatePage->ShowRate();
  if (m_pSigGenSettings == nullptr) return;
  TUpdating guard(this);
  const CSigGenSettings& s = *m_pSigGenSettings;
  const struct {
    TMyTrackBar* slider;
    float value;
    std::int32_t max;
  } sliders[] = {{FreqMyTBar, s.m_Frequency, rate / 2},
                 {StartFreqTBar, s.m_ChirpStartFreq, rate / 2},
                 {EndFreqTBar, s.m_ChirpEndFreq, rate / 2},
                 {FundFreqTBar, s.m_FundamentalFreq, rate / 16}};
  for (const auto& row : sliders) {
    row.slider->SetRange(0, row.max);
    row.slider->SetSel();
    row.slider->SetPosition(SliderMap::Trunc(row.value));
  }
  FundMaxLabel->setText(QString::number(rate / 16));
  FundMaxLabel->adjustSize();
}

void TSigGenForm::ShowFrequencyLabel(QLabel* label, float value) {
  label->setText(FormatValue(ConvertEnteredValue(value, "Frequency"), {6}));
  label->adjustSize();
}

void TSigGenForm::ShowShape() {
  const ShapeType shape = m_pSigGenSettings->m_Shape;
  RectanglePanel->setVisible(shape == ShapeType::Rectangle);
  ChirpPanel->setVisible(shape == ShapeType::Chirp);
  HarmonicPanel->setVisible(shape == ShapeType::Harmonics);
  // The frequency page does not set the frequency of these shapes.
  const bool ownFrequency =
      shape != ShapeType::Noise && shape != ShapeType::Chirp && shape != ShapeType::Harmonics;
  const bool enable = ownFrequency && m_ErrorShown.empty();
  FreqMyTBar->setEnabled(enable);
  FreqTextLabel->setEnabled(ownFrequency);
  FreqNumLabel->setEnabled(ownFrequency);
  QPalette p = FreqNumLabel->palette();
  p.setColor(QPalette::Window, ownFrequency ? QColor(kValueLabelColour) : palette().color(QPalette::Button));
  FreqNumLabel->setPalette(p);
  int panelHeight = 0;
  for (QWidget* panel : {RectanglePanel, ChirpPanel, HarmonicPanel})
    if (panel->isVisibleTo(this)) panelHeight = panel->height();
  resize(kSigGenWidth, m_PanelTop + panelHeight + 25);
}

void TSigGenForm::UpdateControl(CBaseSettingInfo* info) {
  TComponentForm::UpdateControl(info);
  if (m_pSigGenSettings == nullptr) return;
  TUpdating guard(this);
  const CSigGenSettings& s = *m_pSigGenSettings;
  const std::string_view name = info != nullptr ? info->Name() : "";
  if (m_pLevelPage != nullptr && (name == "Level" || name == "Log scale" || name == "Log Min"))
    m_pLevelPage->UpdateControls(nullptr);
  FreqMyTBar->SetRange(0, Rate() / 2);
  if (name == "Shape") ShowShape();
  FreqMyTBar->SetPosition(SliderMap::Trunc(s.m_Frequency));
  // Frequencies show as they are applied: on the half-hertz grid.
  ShowFrequencyLabel(FreqNumLabel, s.m_Frequency);
  if (name == "Chirp start freq" || name == "Shape") ShowFrequencyLabel(StartFreqNumLabel, s.m_ChirpStartFreq);
  if (name == "Chirp end freq" || name == "Shape") ShowFrequencyLabel(EndFreqNumLabel, s.m_ChirpEndFreq);
  if (name == "Harmonic levels" || name == "Fundamental frequency" || name == "Shape") {
    ShowFrequencyLabel(FundFreqNumLabel, s.m_FundamentalFreq);
    for (int i = 0; i < kHarmonics; ++i) {
      m_pHarmonicFreqLabels[i]->setText(
          FormatValue((i + 1) * static_cast<double>(s.m_FundamentalFreq), {6}));
    }
  }
}

float TSigGenForm::ConvertEnteredValue(float value, const char* settingName) {
  const std::string_view name(settingName);
  if (IsFrequency(name)) return static_cast<float>(std::trunc(value * 2.0) * 0.5);
  // A typed on time is taken as typed, 0 included (the generator is then silent); only the slider's
  // left end stands for 0.1 s.
  return value;
}

void TSigGenForm::UpdateControlStates() {
  if (m_pSigGenSettings != nullptr) ShowShape();
}

void TSigGenForm::ShowSampleRatePage() { PageControl1->setCurrentWidget(RateTabSheet); }

void TSigGenForm::LowerFrequency(float* field, int limit, TMyTrackBar* slider) {
  if (*field > static_cast<float>(limit))
    RecordValue(FreqTabSheet, m_pSettings->GetInfo(field), 0, limit, true);
  RecordMidiMaxChange(limit, slider);
}

void TSigGenForm::SampleRateChosen(int rate) {
  if (m_pSigGenSettings == nullptr) return;
  CSigGenSettings& s = *m_pSigGenSettings;
  switch (s.m_Shape) {
    case ShapeType::Sine:
      LowerFrequency(&s.m_Frequency, rate / 2, FreqMyTBar);
      break;
    case ShapeType::Chirp:
      LowerFrequency(&s.m_ChirpStartFreq, rate / 2, StartFreqTBar);
      LowerFrequency(&s.m_ChirpEndFreq, rate / 2, EndFreqTBar);
      break;
    case ShapeType::Harmonics:
      LowerFrequency(&s.m_FundamentalFreq, rate / 16, FundFreqTBar);
      break;
    default:
      break;
  }
}

}  // namespace tarvex
