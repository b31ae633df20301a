#include "componentwindows/TSampleRateForm.h"

#include <QFont>


namespace tarvex {

namespace {
constexpr std::uint32_t kStandardRates[3] = {11025, 22050, 44100};

void Colour(QWidget* w, QRgb colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, QColor(colour));
  p.setColor(QPalette::Base, QColor(colour));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}
}  // namespace

TSampleRateForm::TSampleRateForm(QWidget* owner) : TComponentForm(owner, true) {
  resize(260, 80);
  Frame = new QGroupBox("sample rate ", this);
  QFont italic = Frame->font();
  italic.setItalic(true);
  Frame->setFont(italic);
  Frame->setGeometry(0, 0, 260, 80);
  RButton11025 = new QRadioButton("11025", Frame);
  RButton11025->move(8, 20);
  RButton22050 = new QRadioButton("22050", Frame);
  RButton22050->move(88, 20);
  RButton44100 = new QRadioButton("44100", Frame);
  RButton44100->move(168, 20);
  NonStdRButton = new QRadioButton(Frame);
  NonStdRButton->move(8, 48);
  SRateCBox = new QComboBox(Frame);
  SRateCBox->setGeometry(32, 46, 100, 22);
  SRateCBox->setMaxVisibleItems(9);
  for (QRadioButton* b : {RButton11025, RButton22050, RButton44100, NonStdRButton}) {
    b->adjustSize();
    connect(b, &QRadioButton::clicked, this, [this, b] { SRateRButtonClick(b); });
  }
  connect(SRateCBox, &QComboBox::activated, this, [this] { ComboBox1Change(); });
}

void TSampleRateForm::Attach(std::atomic<std::int32_t>* rate, CLocation* location, const TRateTable* supported, QWidget* parent, int width,
                             int height, int left, int top) {
  m_pSubGroupRate = rate;
  m_pLocation = location;
  m_pSupportedRates = supported;
  if (parent != nullptr && parentWidget() != parent) setParent(parent);
  move(left, top);
  if (width != 0 && height != 0) resize(width, height);
  FillRates();
  show();
}

void TSampleRateForm::FillRates() {
  if (m_pSupportedRates == nullptr) return;
  const TRateTable& rates = *m_pSupportedRates;
  SRateCBox->clear();
  for (std::uint32_t rate : rates) {
    if (rate == 0) break;
    if (rate != 11025 && rate != 22050 && rate != 44100) SRateCBox->addItem(QString::number(rate));
  }
  int index = -1;
  for (const QString& want : {QString::number(m_NonStdRate), QString("48000"), QString("16000"), QString("8000")}) {
    index = SRateCBox->findText(want);
    if (index >= 0) break;
  }
  if (index < 0 && SRateCBox->count() > 0) index = 0;
  SRateCBox->setCurrentIndex(index);
  UpdateControlStates();
  Colour(SRateCBox, SRateCBox->count() > 0 ? 0xFFFFFF : kButtonColour);
  ShowRate();
}

void TSampleRateForm::UpdateControlStates() {
  if (m_pSupportedRates == nullptr) return;
  const TRateTable& rates = *m_pSupportedRates;
  QRadioButton* standard[3] = {RButton11025, RButton22050, RButton44100};
  for (int i = 0; i < 3; ++i) {
    bool enabled = false;
    for (int j = 0; j < 3; ++j) enabled = enabled || rates[static_cast<std::size_t>(j)] == kStandardRates[i];
    standard[i]->setEnabled(enabled);
  }
  const bool any = SRateCBox->count() > 0;
  SRateCBox->setEnabled(any);
  NonStdRButton->setEnabled(any);
}

void TSampleRateForm::ShowRate() {
  TUpdating guard(this);
  if (m_pSubGroupRate == nullptr) return;
  const auto rate = static_cast<std::uint32_t>(m_pSubGroupRate->load());
  QRadioButton* standard[3] = {RButton11025, RButton22050, RButton44100};
  for (int i = 0; i < 3; ++i)
    if (rate == kStandardRates[i]) {
      standard[i]->setChecked(true);
      ColourButtons(standard[i]);
      return;
    }
  const int index = SRateCBox->findText(QString::number(rate));
  if (index < 0) return;
  SRateCBox->setCurrentIndex(index);
  NonStdRButton->setChecked(true);
  ColourButtons(NonStdRButton);
}

void TSampleRateForm::ColourButtons(QRadioButton* chosen) {
  for (QRadioButton* b : {RButton11025, RButton22050, RButton44100, NonStdRButton})
    Colour(b, b == chosen ? kChosenColour : kButtonColour);
}

std::uint32_t TSampleRateForm::ChosenRate() const {
  if (RButton11025->isChecked()) return 11025;
  if (RButton22050->isChecked()) return 22050;
  if (RButton44100->isChecked()) return 44100;
  bool ok = false;
  const std::uint32_t rate = SRateCBox->currentText().toUInt(&ok);
  return ok ? rate : 0;
}

bool TSampleRateForm::CheckRate(std::uint32_t rate) {
  m_RateCheck.m_Rate = rate;
  return AwaitRateCheck();
}

void TSampleRateForm::SRateRButtonClick(QRadioButton* sender) {
  ColourButtons(sender);
  if (m_bIgnoreClick) {
    m_bIgnoreClick = false;
    return;
  }
  if (IsUpdating()) return;
  ApplyRate(CheckRate(ChosenRate()));
}

void TSampleRateForm::ComboBox1Change() {
  bool ok = false;
  const std::uint32_t rate = SRateCBox->currentText().toUInt(&ok);
  if (NonStdRButton->isChecked() && !IsUpdating()) ApplyRate(CheckRate(ok ? rate : 0));
  m_NonStdRate = ok ? rate : 0;
}

void TSampleRateForm::ApplyRate(bool accepted) {
  if (!accepted) {
    ShowRate();
    return;
  }
  const std::uint32_t rate = ChosenRate();
  if (NonStdRButton->isChecked()) m_NonStdRate = rate;
  // The window that holds the page: tab sheet, then page control, then the window.
  TComponentForm* host = nullptr;
  for (QWidget* w = parentWidget(); w != nullptr && host == nullptr; w = w->parentWidget())
    host = qobject_cast<TComponentForm*>(w);
  if (host != nullptr) host->SampleRateChosen(static_cast<int>(rate));
  // Refused by the history (paused beyond the target): the page shows the rate the chart keeps.
  if (!RecordSampleRateChange(m_pSubGroupRate != nullptr ? static_cast<std::uint32_t>(m_pSubGroupRate->load()) : 0, rate, false))
    ShowRate();
}

}  // namespace tarvex
