#include "componentwindows/TCardInputForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "componentwindows/TFormRows.h"
#include "componentwindows/TSampleRateForm.h"
#include "componentwindows/TVolume_Form.h"
#include "devices/CAsioThing.h"
#include "devices/CCardSettings.h"
#include "devices/CDevice_Info.h"
#include "platform/audio/AudioDeviceList.h"
#include "platform/gui/TMessageBox.h"
#include "platform/gui/ApplicationShared.h"

namespace tarvex {

namespace {
constexpr int kCardWidth = 320;
constexpr int kCardPagesHeight = 260;
constexpr int kSheetHeight = kCardPagesHeight - 32;
constexpr int kRowPitch = 15;
constexpr int kFirstRowTop = 5;
constexpr int kNameChars = 29;  // a channel entry's name; the sample type follows
constexpr int kRatesPopupMaxHeight = 50;
constexpr int kRatesPopupBorder = 2;
constexpr int kRatesLabelWidth = 80;

bool Named(const CBaseSettingInfo* info, const char* name) {
  return info != nullptr && std::strcmp(info->Name(), name) == 0;
}

bool IsAlsaType(Driver d) { return d == Driver::MME || d == Driver::DirectSound; }

// The driver box's position of a driver type, or -1 for none.
int DriverPosition(Driver d) {
  switch (d) {
    case Driver::MME: return 0;
    case Driver::DirectSound: return 1;
    case Driver::ASIO: return 2;
    default: return -1;
  }
}

Driver DriverOfText(const QString& text) {
  for (int i = 0; i < 3; ++i)
    if (text == TCardInputForm::kDriverNames[i]) return static_cast<Driver>(static_cast<int>(Driver::MME) + i);
  return Driver::None;
}

QString Milliseconds(double frames, std::int32_t rate) {
  if (rate <= 0) return "-";
  return QString::number(frames * 1000.0 / rate, 'g', 4);
}

// Selects the item with the text; none when no item has it.
void SelectByText(QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); }

// Fills the control's background with the colour.
void FillColour(QWidget* w, const QColor& colour) {
  if (w == nullptr) return;
  QPalette p = w->palette();
  p.setColor(w->backgroundRole(), colour);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

QString RatesHeading() { return "Sample rates \nsupported by \nthis driver:  \n\n"; }
}  // namespace

CCardWindowPair& TCardInputForm::Pair() { return ApplicationShared<CCardWindowPair>(); }

TCardInputForm::TCardInputForm(QWidget* owner) : TComponentForm(owner) {
  Pair().LastAsioBufferSize = 0;
  Pair().NewAsioBufferSize = 0;
  setWindowTitle("Sound card");
  PageControl = new QTabWidget(this);
  PageControl->setGeometry(4, 4, kCardWidth - 8, kCardPagesHeight);
  RateTabSheet = AddSheet(PageControl, "S. rate");
  LevelTabSheet = AddSheet(PageControl, "Level");
  DriverTabSheet = AddSheet(PageControl, "Driver");
  SamplesTabSheet = AddSheet(PageControl, "ALSA");
  AsioTabSheet = AddSheet(PageControl, "JACK");

  // Driver page: the driver type and the on/off switch.
  AddLabel(DriverTabSheet, "Driver type", 12, 14);
  DriverCBox = new QComboBox(DriverTabSheet);
  for (const char* name : kDriverNames) DriverCBox->addItem(name);
  DriverCBox->setGeometry(100, 10, 150, 24);
  AddLabel(DriverTabSheet, "On/Off", 12, 58);
  OnOffSpeedBtn = new QToolButton(DriverTabSheet);
  OnOffSpeedBtn->setCheckable(true);
  OnOffSpeedBtn->setGeometry(100, 50, 60, 30);
  OnOffSpeedBtn->setText("On");
  connect(DriverCBox, &QComboBox::activated, this, [this] { DriverComboBoxChange(); });
  connect(OnOffSpeedBtn, &QToolButton::clicked, this, [this] { OnOffSpeedBtnClick(); });

  // ALSA page: device, maker, channels and bits.
  AddLabel(SamplesTabSheet, "ALSA device (callback-driven or polled)", 8, 6);
  MMEorDSLabel = AddLabel(SamplesTabSheet, "not selected", 8, 24);
  ProdCBox = new QComboBox(SamplesTabSheet);
  ProdCBox->setGeometry(8, 44, kCardWidth - 36, 24);
  ManfrLabel = AddLabel(SamplesTabSheet, "", 8, 74);
  ChnlsCBox = new QComboBox(SamplesTabSheet);
  ChnlsCBox->addItems({"1", "2"});
  ChnlsCBox->setGeometry(8, 100, 50, 24);
  AddLabel(SamplesTabSheet, "channels   ", 62, 104);
  BitsCBox = new QComboBox(SamplesTabSheet);
  BitsCBox->addItems({"8", "16", "24"});
  BitsCBox->setGeometry(140, 100, 50, 24);
  AddLabel(SamplesTabSheet, "bits", 194, 104);
  connect(ProdCBox, &QComboBox::activated, this, [this] { ProdCBoxChange(); });
  // The format boxes are table rows: item index <-> bits (8, 16, 24) and channels (1, 2).
  CValueMap bits;
  bits.toValue = [](int p) { return 8.0 * (p + 1); };
  bits.toPosition = [](double v) { return static_cast<int>(v) / 8 - 1; };
  AddBindings({ComboBinding("Bits per sample", BitsCBox, bits), ComboBinding("Number of channels", ChnlsCBox, CValueMap::Linear(1.0, 1.0))});

  // JACK page: the server, its buffer, the ports of this direction as channels.
  AddLabel(AsioTabSheet, "JACK server:", 6, 6);
  ASIOdriverComboBox = new QComboBox(AsioTabSheet);
  ASIOdriverComboBox->setGeometry(90, 2, kCardWidth - 110, 22);
  ASIOdriverComboBox->hide();
  ASIOnotSelectedLabel = AddLabel(AsioTabSheet, "none found", 90, 6);
  DriverInfoLabel = AddLabel(AsioTabSheet, "", 6, 26);
  AddLabel(AsioTabSheet, "Buffer size", 6, 46);
  BufferSizeComboBox = new QComboBox(AsioTabSheet);
  BufferSizeComboBox->setGeometry(80, 42, 70, 22);
  AddLabel(AsioTabSheet, "samples", 154, 46);
  AddLabel(AsioTabSheet, "Buffer duration", 6, 66);
  Label12 = AddLabel(AsioTabSheet, "-", 110, 66);
  AddLabel(AsioTabSheet, "mSec", 160, 66);
  IOtypeLabel = AddLabel(AsioTabSheet, "Input", 6, 84);
  AddLabel(AsioTabSheet, "latency", 50, 84);
  Label14 = AddLabel(AsioTabSheet, "-", 110, 84);
  AddLabel(AsioTabSheet, "mSec", 160, 84);
  ChnlRowLabel = AddLabel(AsioTabSheet, "channel", 6, 102);
  SampleTypeRowLabel = AddLabel(AsioTabSheet, "sample type", kCardWidth - 100, 102);
  AsioChnlScrollBox = new QScrollArea(AsioTabSheet);
  AsioChnlScrollBox->setGeometry(2, 118, kCardWidth - 14, kSheetHeight - 120);
  AsioChnlPanel = new QWidget();
  AsioChnlPanel->resize(kCardWidth - 34, kFirstRowTop);
  AsioChnlScrollBox->setWidget(AsioChnlPanel);
  connect(ASIOdriverComboBox, &QComboBox::activated, this, [this] { ASIOdriverComboBoxChange(); });
  connect(BufferSizeComboBox, &QComboBox::activated, this, [this] { BufferSizeComboBoxChange(); });

  // The pop-up list of the device's sample rates (the rate page's "Show all").
  // It scrolls a list taller than its height limit, and hides when it loses the focus.
  RatesPopup = new QScrollArea(this);
  RatesPopup->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  RatesPopup->setAutoFillBackground(true);
  QPalette grey = RatesPopup->palette();
  grey.setColor(QPalette::Window, QColor(128, 128, 128));
  grey.setColor(QPalette::WindowText, Qt::white);
  RatesPopup->setPalette(grey);
  RatesPopup->setFrameShape(QFrame::NoFrame);
  RatesPopup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  RatesPopup->setMaximumHeight(kRatesPopupMaxHeight);
  RatesLabel = new QLabel(RatesHeading());
  RatesLabel->setPalette(grey);
  RatesLabel->setWordWrap(true);
  RatesLabel->setContentsMargins(kRatesPopupBorder, kRatesPopupBorder, kRatesPopupBorder, kRatesPopupBorder);
  RatesLabel->setFixedWidth(kRatesLabelWidth);
  RatesPopup->setWidget(RatesLabel);
  RatesPopup->viewport()->setAutoFillBackground(false);
  RatesPopup->installEventFilter(this);
  RatesPopup->hide();

  // Labels whose text changes keep the room of their longest text.
  for (QLabel* label : {MMEorDSLabel, ManfrLabel, DriverInfoLabel})
    label->resize(kCardWidth - 30, label->height());
  for (QLabel* label : {Label12, Label14}) label->resize(48, label->height());
  // From the design width to one and a half times it; it opens at 1.2 times.
  setMinimumWidth(kCardWidth);
  setMaximumWidth(kCardWidth * 3 / 2);
  resize(kCardWidth * 6 / 5, kCardPagesHeight + 8);
  FormResize();
}

void TCardInputForm::resizeEvent(QResizeEvent* event) {
  FormResize();
  TComponentForm::resizeEvent(event);
}

void TCardInputForm::FormResize() {
  PageControl->resize(width() - 8, PageControl->height());
  // The sheets take their size from the page control only once it is laid out.
  const int sheet = PageControl->width() - 6;
  ProdCBox->resize(sheet - ProdCBox->x() - 10, ProdCBox->height());
  for (QLabel* label : {MMEorDSLabel, ManfrLabel, DriverInfoLabel}) label->resize(sheet - label->x() - 10, label->height());
  ASIOdriverComboBox->resize(sheet - ASIOdriverComboBox->x() - 10, ASIOdriverComboBox->height());
  SampleTypeRowLabel->move(sheet - 94, SampleTypeRowLabel->y());
  const int gridTop = ChnlRowLabel->y() + ChnlRowLabel->height() + 1;
  AsioChnlScrollBox->setGeometry(2, gridTop, sheet - 4, kSheetHeight - gridTop);
  // The channel column takes the width, less room for the scroll bar of a long list; the sample
  // types keep theirs at the right.
  const int panel = AsioChnlScrollBox->maximumViewportSize().width() - AsioChnlScrollBox->verticalScrollBar()->sizeHint().width();
  AsioChnlPanel->resize(panel, AsioChnlPanel->height());
  for (int r = 0; r < kMaxRows; ++r) {
    if (QCheckBox* box = m_AsioChecks[static_cast<std::size_t>(r)]) box->resize(panel - 80, box->height());
    if (QLabel* type = m_AsioTypes[static_cast<std::size_t>(r)]) type->move(panel - 75, type->y());
  }
}

TCardInputForm::~TCardInputForm() {
  // The pairing ends with the window (its icon was deleted).
  if (m_pPaired != nullptr && m_pPaired->m_pPaired == this) m_pPaired->m_pPaired = nullptr;
  if (Pair().CardInputWindow == this) Pair().CardInputWindow = nullptr;
  if (Pair().CardOutputWindow == this) Pair().CardOutputWindow = nullptr;
}

void TCardInputForm::PrepareForComponent() {
  m_bInput = Tag != 0;
  if (m_bInput) {
    Pair().CardInputWindow = this;
    m_pPaired = Pair().CardOutputWindow;
    IOtypeLabel->setText("Input");
    m_pDeviceInfo = &InputDeviceInfo();
  } else {
    Pair().CardOutputWindow = this;
    m_pPaired = Pair().CardInputWindow;
    IOtypeLabel->setText("Output");
    m_pDeviceInfo = &OutputDeviceInfo();
  }
  if (m_pPaired != nullptr) m_pPaired->m_pPaired = this;
}

void TCardInputForm::BindSettings(CSettings* settings) {
  m_pCardSettings = dynamic_cast<CCardSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TCardInputForm::SetupControls() {
  if (!m_bInput) {
    setWindowTitle("Loudspeaker");
    PageControl->setTabVisible(PageControl->indexOf(LevelTabSheet), false);
  } else {
    setWindowTitle("Microphone");
  }
  AttachSampleRatePage(RateTabSheet, 0, 0, 0, 0);
  ShowAllButton = new QPushButton("Show all", RateTabSheet);
  ShowAllButton->setGeometry(kCardWidth - 8 - 80, kSheetHeight - 40, 70, 30);
  connect(ShowAllButton, &QPushButton::clicked, this, [this] { Button1Click(); });
  if (m_bInput && m_pCardSettings != nullptr) {
    m_pLevelPage = new TVolume_Form(LevelTabSheet);
    AttachLevelPanel(m_pLevelPage, &m_pCardSettings->m_Vol, nullptr);
    m_pLevelPage->UpdateControls(nullptr);
  }
  PageControl->setCurrentWidget(RateTabSheet);
  m_SavedPage = PageControl->currentIndex();
  RebuildDriverPages();
}

void TCardInputForm::FailureShown() {
  DriverCBox->setEnabled(true);
  ProdCBox->setEnabled(true);
}

int TCardInputForm::DeviceIndexAt(int position) const {
  return position >= 0 && position < static_cast<int>(m_DeviceIndexes.size()) ? m_DeviceIndexes[static_cast<std::size_t>(position)] : -1;
}

// The driver decides which controls apply: the format boxes for ALSA, the host's for JACK. Also
// run after the window-wide re-enable, which would otherwise switch every control on.
void TCardInputForm::UpdateControlStates() {
  if (m_pCardSettings == nullptr) return;
  const bool jack = m_pCardSettings->m_DriverType == Driver::ASIO;
  ChnlsCBox->setEnabled(!jack);
  BitsCBox->setEnabled(!jack);
  for (QWidget* w : {static_cast<QWidget*>(BufferSizeComboBox), static_cast<QWidget*>(ASIOdriverComboBox),
                     static_cast<QWidget*>(DriverInfoLabel), static_cast<QWidget*>(Label12),
                     static_cast<QWidget*>(Label14), static_cast<QWidget*>(IOtypeLabel)})
    w->setEnabled(jack);
  ShowAsioChannelChecks();
}

void TCardInputForm::RebuildDriverPages() {
  if (m_pCardSettings == nullptr) return;
  TUpdating guard(this);
  const CCardSettings& s = *m_pCardSettings;
  UpdateControlStates();

  ProdCBox->clear();
  m_DeviceIndexes.clear();
  QString rates = RatesHeading();
  const int index = s.m_DriverIndex;
  switch (s.m_DriverType) {
    case Driver::MME: {
      MMEorDSLabel->setText("ALSA is selected");
      // The devices that accepted a rate when they were probed (once per process).
      for (int i = 0; i < m_pDeviceInfo->m_DeviceCount; ++i) {
        ProdCBox->addItem(QString::fromUtf8(m_pDeviceInfo->m_Names[static_cast<std::size_t>(i)].data()));
        m_DeviceIndexes.push_back(m_pDeviceInfo->m_DeviceIds[static_cast<std::size_t>(i)]);
      }
      // An index past the probed devices is no device: no rates, no maker.
      const bool known = index < CDevice_Info::kDevices;
      if (known && m_pDeviceInfo->m_pRateTables[static_cast<std::size_t>(index)])
        for (std::uint32_t rate : *m_pDeviceInfo->m_pRateTables[static_cast<std::size_t>(index)]) {
          if (rate == 0) break;
          rates += "  " + QString::number(rate) + "\n";
        }
      if (!known)
        ManfrLabel->setText(QString());
      else if (const std::string& maker = m_pDeviceInfo->m_MakerNames[static_cast<std::size_t>(index)]; !maker.empty())
        ManfrLabel->setText(QString::fromStdString(maker));
      else
        ManfrLabel->setText(QString("unknown manufacturer.  ID= %1").arg(m_pDeviceInfo->m_ManufacturerIds[static_cast<std::size_t>(index)]));
      RatesLabel->setText(rates);
      break;
    }
    case Driver::DirectSound: {
      MMEorDSLabel->setText("ALSA (polled) is selected");
      // The polled numbering, read once per process: the default device, then the others.
      const auto& list = TAudioDeviceList::LoopDevices(m_bInput);
      for (std::size_t i = 0; i < list.size() && i < CDevice_Info::kDevices; ++i) {
        ProdCBox->addItem(QString::fromStdString(list[i].description));
        m_DeviceIndexes.push_back(static_cast<int>(i));
      }
      // The maker where ALSA names the device's card.
      ManfrLabel->setText(index >= 0 && static_cast<std::size_t>(index) < list.size() && index < CDevice_Info::kDevices
                              ? QString::fromStdString(list[static_cast<std::size_t>(index)].maker)
                              : QString());
      break;
    }
    case Driver::ASIO:
      MMEorDSLabel->setText("not selected");
      if (index < kMaxAsioDrivers)
        for (const auto& entry : Devices().RateTables[index]) {
          const std::uint32_t rate = entry.load(std::memory_order_acquire);
          if (rate == 0) break;
          rates += "  " + QString::number(rate) + "\n";
        }
      RatesLabel->setText(rates);
      break;
    default:
      MMEorDSLabel->setText("not selected");
      break;
  }
  const auto at = std::find(m_DeviceIndexes.begin(), m_DeviceIndexes.end(), index);
  ProdCBox->setCurrentIndex(at != m_DeviceIndexes.end() ? static_cast<int>(at - m_DeviceIndexes.begin()) : -1);
  RatesLabel->setFixedHeight(RatesLabel->heightForWidth(kRatesLabelWidth));
  // Room for the label and its scroll bar; the height limit cuts both heights.
  const int height = RatesLabel->height() < 170 ? RatesLabel->height() + 10 : 140;
  RatesPopup->resize(kRatesLabelWidth + RatesPopup->verticalScrollBar()->sizeHint().width(),
                     std::min(height, kRatesPopupMaxHeight));
}

void TCardInputForm::UpdateControl(CBaseSettingInfo* info) {
  if (m_pCardSettings == nullptr) return;
  TUpdating guard(this);
  const char* n = info != nullptr ? info->Name() : "";
  const CCardSettings& s = *m_pCardSettings;
  if (m_pLevelPage != nullptr && (Named(info, "Level") || Named(info, "Log scale") || Named(info, "Log Min")))
    m_pLevelPage->UpdateControls(nullptr);
  if (m_ShownDriverType == Driver::None && !(s.m_bOff)) m_ShownDriverType = s.m_DriverType;
  // The device list is rebuilt when the driver or the device changed, or it shows another one.
  if (DeviceIndexAt(ProdCBox->currentIndex()) != s.m_DriverIndex || std::strcmp(n, "Driver type") == 0 ||
      std::strcmp(n, "Driver index") == 0)
    RebuildDriverPages();
  TComponentForm::UpdateControl(info);  // the format boxes' rows
  if (std::strcmp(n, "On") == 0) OnOffSpeedBtn->setChecked(!s.m_bOff);
  if (const int p = DriverPosition(s.m_DriverType); p >= 0) DriverCBox->setCurrentIndex(p);
  if (std::strcmp(n, "ASIO Buffer size") == 0 && s.m_AsioBufferSize != 0) {
    Label12->setText(Milliseconds(s.m_AsioBufferSize, m_pSubGroupRate != nullptr ? m_pSubGroupRate->load() : 0));
    SelectByText(BufferSizeComboBox, QString::number(s.m_AsioBufferSize));
  }
  if (std::strcmp(n, "Driver index") == 0)
    ASIOdriverComboBox->setCurrentIndex(s.m_DriverIndex < ASIOdriverComboBox->count() ? s.m_DriverIndex : -1);
  if (std::strcmp(n, "ASIO channels") == 0) ShowAsioChannelChecks();
  m_bFirstRefreshDone = true;
}

void TCardInputForm::SampleRateChanged() {
  if (m_pRatePage != nullptr) m_pRatePage->ShowRate();
}

void TCardInputForm::ShowSampleRatePage() { PageControl->setCurrentWidget(RateTabSheet); }

// ---- Recording ----

void TCardInputForm::Record(QObject* sender, const char* name, double value, bool continued, int element) {
  if (IsUpdating() || m_pSettings == nullptr) return;
  RecordValue(sender, m_pSettings->FindInfo(name), element, value, continued);
}

void TCardInputForm::RecordBufferSize(QObject* sender, std::uint32_t size, bool continued) {
  if (!IsUpdating()) RecordBufferSizeChange(sender, size, continued);
}

void TCardInputForm::RecordBufferSizeChange(QObject* sender, std::uint32_t size, bool continued) {
  CBaseSettingInfo* info = m_pSettings != nullptr ? m_pSettings->FindInfo("ASIO Buffer size") : nullptr;
  if (info == nullptr) return;
  // The previous value is the size the server was last seen running with (the card's own 0 asks
  // for the server's preferred size), so that Undo gives that size back.
  info->SetValue(0, Pair().LastAsioBufferSize);
  RecordValue(sender, info, 0, size, continued);
}

void TCardInputForm::ProdCBoxChange() {
  const int v = DeviceIndexAt(ProdCBox->currentIndex());
  if (v >= 0) Record(ProdCBox, "Driver index", v, false);
}

void TCardInputForm::Button1Click() {
  RatesPopup->move(ShowAllButton->mapToGlobal(QPoint(0, ShowAllButton->height())));
  RatesPopup->show();
  RatesPopup->raise();
  RatesPopup->activateWindow();
}

bool TCardInputForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == RatesPopup && event->type() == QEvent::WindowDeactivate) FormDeactivate(RatesPopup);
  return TComponentForm::eventFilter(watched, event);
}

void TCardInputForm::FormDeactivate(QObject* sender) {
  if (sender == RatesPopup) RatesPopup->hide();
}

// ---- Pairing ----

const char* TCardInputForm::OtherName(bool capital) const {
  if (capital) return m_bInput ? "Output " : "Input ";
  return m_bInput ? "output" : "input";
}

bool TCardInputForm::DriverTypesCompatible() const {
  if (m_pPaired == nullptr) return true;
  const Driver mine = m_ShownDriverType;
  const Driver other = m_pPaired->m_ShownDriverType;
  if (mine == Driver::None || other == Driver::None) return true;
  return IsAlsaType(mine) == IsAlsaType(other);
}

bool TCardInputForm::ConfirmPairedChange(bool onOff, bool bufferSize, bool asioDriver) {
  if (m_pPaired == nullptr) return true;
  std::string text = OtherName(true);
  if (asioDriver)
    text += "of JACK driver will also be changed to\n" + ASIOdriverComboBox->currentText().toStdString();
  else if (bufferSize)
    text += "JACK buffer size will also be changed";
  else if (onOff)
    text += std::string("of JACK driver will also be ") + (OnOffSpeedBtn->isChecked() ? "switched on." : "shut down.");
  else
    text += "driver type will also be changed to " + DriverCBox->currentText().toStdString();
  MessageBox(QApplication::activeWindow(), text, "", MB_OK);
  m_bWaiting = true;
  Pair().PairedBufferRequest = bufferSize;
  Pair().PairedTypeRequest = !bufferSize;
  Pair().PairedDriverRequest = asioDriver;
  // The other window takes the requests at its next refresh by the main timer; the window keeps
  // painting meanwhile. The wait is bounded: a refresh that never comes records nothing.
  QElapsedTimer clock;
  clock.start();
  while ((Pair().PairedTypeRequest || Pair().PairedBufferRequest || Pair().PairedDriverRequest) && clock.elapsed() < Pair().PairedWaitMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (Pair().PairedTypeRequest || Pair().PairedBufferRequest || Pair().PairedDriverRequest) QThread::msleep(2);
  }
  m_bWaiting = false;
  if (Pair().PairedTypeRequest || Pair().PairedBufferRequest || Pair().PairedDriverRequest) {
    Pair().PairedTypeRequest = Pair().PairedBufferRequest = Pair().PairedDriverRequest = false;
    MessageBox(QApplication::activeWindow(),
               std::string(OtherName(true)) + "sound card did not follow: nothing was changed.", "", MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

void TCardInputForm::TakePairedRequests() {
  if (m_bWaiting || m_pPaired == nullptr || m_pCardSettings == nullptr) return;
  if (!(Pair().PairedBufferRequest || Pair().PairedTypeRequest || Pair().PairedDriverRequest) || !m_pPaired->m_bWaiting) return;
  // Recorded whatever the refresh's guard: these are the waiting window's wish, continued so that
  // they join the undo step it completes.
  const CCardSettings& s = *m_pCardSettings;
  auto record = [this](const char* name, double v) {
    if (m_pSettings != nullptr) RecordValue(DriverCBox, m_pSettings->FindInfo(name), 0, v, true);
  };
  if (Pair().PairedBufferRequest) {
    RecordBufferSizeChange(BufferSizeComboBox, Pair().NewAsioBufferSize, true);
    Pair().PairedBufferRequest = false;
  }
  if (Pair().PairedTypeRequest) {
    const Driver t = m_pPaired->m_ShownDriverType;
    record("Driver type", static_cast<int>(t));
    const bool off = t == Driver::None;
    if (s.m_bOff != off) record("On", off ? 1 : 0);
    m_ShownDriverType = t;
    Pair().PairedTypeRequest = false;
  }
  if (Pair().PairedDriverRequest) {
    record("Driver index", std::max(0, m_pPaired->ASIOdriverComboBox->currentIndex()));
    Pair().PairedDriverRequest = false;
  }
}

void TCardInputForm::ShowInfoForDisplay(CInfoForDisplay* info) {
  if (m_pCardSettings == nullptr) return;
  // A card dropped while the other direction's card uses JACK becomes a JACK card too, in the
  // drop's undo step (the drop asked the host).
  if (CEditorHost* host = Host(); host != nullptr && host->TakeJackRequest(m_bInput)) {
    MessageBox(QApplication::activeWindow(),
               std::string(m_bInput ? "Input" : "Output") + " will be set to JACK to make it the same driver type as " +
                   OtherName(false) + ".\n",
               "", MB_OK);
    if (m_pSettings != nullptr) {
      RecordValue(DriverCBox, m_pSettings->FindInfo("Driver index"), 0, 0, true);
      RecordValue(DriverCBox, m_pSettings->FindInfo("Driver type"), 0, static_cast<int>(Driver::ASIO), false);
    }
  }
  TakePairedRequests();
  auto* record = dynamic_cast<CAsioInfoForDisplay*>(info);
  if (record == nullptr) return;
  // The card clears its change bytes after every refresh: what they announced is kept here
  // until the page is shown.
  m_bListDue = m_bListDue || record->m_bChannelListChanged.load(std::memory_order_acquire);
  m_bSelectionDue = m_bSelectionDue || record->m_bChannelSelectionChanged.load(std::memory_order_acquire);
  m_bBufferInfoDue = m_bBufferInfoDue || record->m_bBufferInfoChanged.load(std::memory_order_acquire);
  // While the host reloads or unloads its driver on the processing thread, it rewrites what the
  // record holds: the page waits for a later refresh instead of holding up the window.
  if (Devices().m_bAsioResetInProgress.load(std::memory_order_acquire)) return;
  TUpdating guard(this);
  if (std::exchange(m_bListDue, false) || !m_bGridBuilt) BuildAsioChannelGrid(*record);
  if (std::exchange(m_bSelectionDue, false)) ShowAsioChannelChecks();
  if (std::exchange(m_bBufferInfoDue, false)) ShowAsioBufferInfo(*record);
}

void TCardInputForm::DriverComboBoxChange() {
  if (m_pCardSettings == nullptr) return;
  const Driver t = DriverOfText(DriverCBox->currentText());
  if (t == Driver::None) return;
  CCardSettings& s = *m_pCardSettings;
  const Driver before = s.m_DriverType;
  if (t == before) return;
  // Asked first: a pair that does not follow changes neither card.
  if (!s.m_bOff) {
    const Driver shown = m_ShownDriverType;
    m_ShownDriverType = t;
    if (!DriverTypesCompatible() && !ConfirmPairedChange(false, false, false)) {
      m_ShownDriverType = shown;
      TUpdating guard(this);
      if (const int p = DriverPosition(before); p >= 0) DriverCBox->setCurrentIndex(p);
      return;
    }
  }
  bool switchedOff = false;
  // A card leaving JACK always records its buffer size, even when it already asks for the
  // server's: the undo step then gives back the size the server last ran with.
  if (before == Driver::ASIO) RecordBufferSize(DriverCBox, 0, true);
  if (s.m_DriverIndex != 0) {
    if (!s.m_bOff && before == Driver::ASIO) {
      Record(DriverCBox, "On", 1, true);
      switchedOff = true;
    }
    Record(DriverCBox, "Driver index", 0, true);
  }
  Record(DriverCBox, "Driver type", static_cast<int>(t), switchedOff);
  if (switchedOff) Record(DriverCBox, "On", 0, false);
}

void TCardInputForm::OnOffSpeedBtnClick() {
  if (m_pCardSettings == nullptr) return;
  const CCardSettings& s = *m_pCardSettings;
  const Driver other = m_pPaired != nullptr ? m_pPaired->m_ShownDriverType : Driver::None;
  const Driver shown = m_ShownDriverType;
  const bool on = OnOffSpeedBtn->isChecked();
  bool followed = true;
  if (on) {
    m_ShownDriverType = s.m_DriverType;
    if (!DriverTypesCompatible())
      followed = ConfirmPairedChange(false, false, false);
    else if (m_ShownDriverType == Driver::ASIO && other == Driver::ASIO)
      followed = ConfirmPairedChange(true, false, false);
  } else {
    m_ShownDriverType = Driver::None;
    if (other == Driver::ASIO) followed = ConfirmPairedChange(true, false, false);
  }
  if (!followed) {
    m_ShownDriverType = shown;
    TUpdating guard(this);
    OnOffSpeedBtn->setChecked(!s.m_bOff);
    return;
  }
  // Switching a card off (of either driver) gives up its buffer size in the same undo step,
  // whatever the size last shown and the card's own (0 asks for the server's), so that the step
  // always holds it. It follows the other card's changes: a pair that does not follow within the
  // wait must leave nothing recorded.
  if (!on) RecordBufferSize(OnOffSpeedBtn, 0, true);
  Record(OnOffSpeedBtn, "On", on ? 0 : 1, false);
}

// ---- JACK page ----

void TCardInputForm::BufferSizeComboBoxChange() {
  if (IsUpdating() || m_pCardSettings == nullptr) return;
  Pair().NewAsioBufferSize = BufferSizeComboBox->currentText().toUInt();
  if (m_pPaired != nullptr && m_pPaired->m_ShownDriverType == Driver::ASIO && !ConfirmPairedChange(false, true, false))
    return;
  RecordBufferSize(BufferSizeComboBox, Pair().NewAsioBufferSize, false);
  Pair().LastAsioBufferSize = static_cast<std::uint32_t>(m_pCardSettings->m_AsioBufferSize);
}

void TCardInputForm::ASIOdriverComboBoxChange() {
  if (m_pCardSettings == nullptr) return;
  const int position = ASIOdriverComboBox->currentIndex();
  if (position < 0 || position == m_pCardSettings->m_DriverIndex) return;
  if (m_pPaired != nullptr && m_pPaired->m_pCardSettings != nullptr && position != m_pPaired->m_pCardSettings->m_DriverIndex &&
      !ConfirmPairedChange(false, false, true))
    return;
  if (m_pCardSettings->m_AsioBufferSize != 0) RecordBufferSize(ASIOdriverComboBox, 0, true);
  Record(ASIOdriverComboBox, "Driver index", position, false);
}

void TCardInputForm::ClearAsioChannelGrid() {
  for (int r = 0; r < kMaxRows; ++r) {
    delete m_AsioChecks[static_cast<std::size_t>(r)];
    delete m_AsioTypes[static_cast<std::size_t>(r)];
    m_AsioChecks[static_cast<std::size_t>(r)] = nullptr;
    m_AsioTypes[static_cast<std::size_t>(r)] = nullptr;
  }
  m_AsioRowCount = 0;
}

void TCardInputForm::BuildAsioChannelGrid(const CAsioInfoForDisplay& record) {
  TUpdating guard(this);
  m_bGridBuilt = true;
  ASIOdriverComboBox->clear();
  if (const CCommonAsioInfo* common = record.m_pCommon) {
    for (int i = 0; i < std::min<int>(common->m_DriverCount, kMaxAsioDrivers); ++i)
      ASIOdriverComboBox->addItem(QString::fromUtf8(common->m_DriverNames[i], static_cast<int>(strnlen(common->m_DriverNames[i], 33))));
    DriverInfoLabel->setText(QString::fromUtf8(common->m_CurrentDriverName, static_cast<int>(strnlen(common->m_CurrentDriverName, 33))));
  }
  ASIOdriverComboBox->setVisible(ASIOdriverComboBox->count() > 0);
  ASIOnotSelectedLabel->setVisible(ASIOdriverComboBox->count() == 0);
  if (m_pCardSettings != nullptr)
    ASIOdriverComboBox->setCurrentIndex(m_pCardSettings->m_DriverIndex < ASIOdriverComboBox->count() ? m_pCardSettings->m_DriverIndex : -1);
  ClearAsioChannelGrid();
  // A server with more ports than the grid's rows shows its first 32.
  m_AsioRowCount = std::clamp<int>(record.m_ChannelCount.load(std::memory_order_acquire), 0, kMaxRows);
  const bool jack = m_pCardSettings != nullptr && m_pCardSettings->m_DriverType == Driver::ASIO;
  for (int r = 0; r < m_AsioRowCount; ++r) {
    const auto& entry = record.m_ChannelNames[static_cast<std::size_t>(r)];
    const int y = kFirstRowTop + r * kRowPitch;
    const std::size_t nameLength = strnlen(entry.data(), kNameChars);
    auto* box = new QCheckBox(QString::fromUtf8(entry.data(), static_cast<int>(nameLength)), AsioChnlPanel);
    box->setGeometry(3, y, AsioChnlPanel->width() - 80, kRowPitch);
    box->setEnabled(jack);
    auto* type = new QLabel(QString::fromUtf8(entry.data() + kNameChars, static_cast<int>(strnlen(entry.data() + kNameChars, entry.size() - kNameChars))),
                            AsioChnlPanel);
    type->setGeometry(AsioChnlPanel->width() - 75, y, 72, kRowPitch);
    type->setEnabled(jack);
    box->show();
    type->show();
    connect(box, &QCheckBox::clicked, this, [this, box] { AsioChnlChkBoxClick(box); });
    m_AsioChecks[static_cast<std::size_t>(r)] = box;
    m_AsioTypes[static_cast<std::size_t>(r)] = type;
  }
  AsioChnlPanel->resize(AsioChnlPanel->width(), m_AsioRowCount * kRowPitch + kFirstRowTop);
  ShowAsioChannelChecks();
}

bool TCardInputForm::IsChannelSelected(int channel) const {
  if (m_pCardSettings == nullptr || channel < 0 || channel >= 8 * CCardSettings::kMaskBytes) return false;
  return (static_cast<unsigned char>(m_pCardSettings->m_AsioChannels[channel / 8]) >> (channel % 8) & 1) != 0;
}

void TCardInputForm::ShowAsioChannelChecks() {
  TUpdating guard(this);
  const bool jack = m_pCardSettings != nullptr && m_pCardSettings->m_DriverType == Driver::ASIO;
  for (int r = 0; r < m_AsioRowCount; ++r) {
    QCheckBox* box = m_AsioChecks[static_cast<std::size_t>(r)];
    if (box == nullptr) continue;
    box->setEnabled(jack);
    const bool selected = IsChannelSelected(r);
    box->setChecked(selected);
    // The card's channels stand out almost white; the others take the window's colour.
    FillColour(box, selected ? QColor(252, 252, 252) : palette().color(QPalette::Window));
    m_AsioTypes[static_cast<std::size_t>(r)]->setEnabled(jack);
  }
}

void TCardInputForm::AsioChnlChkBoxClick(QCheckBox* box) {
  const auto at = std::find(m_AsioChecks.begin(), m_AsioChecks.end(), box);
  if (at == m_AsioChecks.end()) return;
  // A channel the user just ticked is light grey until the card's selection comes back.
  FillColour(box, box->isChecked() ? QColor(225, 225, 225) : palette().color(QPalette::Button));
  FillColour(m_AsioTypes[static_cast<std::size_t>(at - m_AsioChecks.begin())], palette().color(QPalette::Window));
  RecordChannelMaskChange(static_cast<int>(at - m_AsioChecks.begin()), box->isChecked());
}

void TCardInputForm::RecordChannelMaskChange(int channel, bool selected) {
  if (IsUpdating() || m_pCardSettings == nullptr || channel < 0 || channel >= kMaxRows) return;
  const int b = channel / 8;
  const auto bit = static_cast<unsigned char>(1u << (channel % 8));
  const auto old = static_cast<unsigned char>(m_pCardSettings->m_AsioChannels[b]);
  const auto now = static_cast<unsigned char>(selected ? old | bit : old & ~bit);
  // One byte of the four: the stored char's value.
  Record(m_AsioChecks[0], "ASIO channels", static_cast<double>(static_cast<char>(now)), false, b);
}

void TCardInputForm::ShowAsioBufferInfo(const CAsioInfoForDisplay& record) {
  TUpdating guard(this);
  const std::int32_t rate = m_pSubGroupRate != nullptr ? m_pSubGroupRate->load() : 0;
  const std::uint32_t size = record.m_pCommon != nullptr ? record.m_pCommon->m_BufferSize.load(std::memory_order_acquire) : 0;
  Label14->setText(Milliseconds(record.m_Latency.load(std::memory_order_acquire), rate));
  Label12->setText(Milliseconds(size, rate));
  BufferSizeComboBox->clear();
  if (record.m_pCommon != nullptr)
    for (const auto& entry : record.m_pCommon->m_OfferedSizes) {
      const std::uint32_t offered = entry.load(std::memory_order_acquire);
      if (offered == 0) break;
      BufferSizeComboBox->addItem(QString::number(offered));
    }
  SelectByText(BufferSizeComboBox, QString::number(size));
  // A size the server does not offer shows as the box's text alone, which cannot be typed over;
  // an offered one is chosen from the plain list again.
  const bool offered = BufferSizeComboBox->currentIndex() >= 0;
  BufferSizeComboBox->setEditable(!offered);
  if (!offered) {
    BufferSizeComboBox->lineEdit()->setReadOnly(true);
    BufferSizeComboBox->setInsertPolicy(QComboBox::NoInsert);  // Enter adds no item, records nothing
    BufferSizeComboBox->setEditText(QString::number(size));
  }
  Pair().LastAsioBufferSize = size;
}

}  // namespace tarvex
