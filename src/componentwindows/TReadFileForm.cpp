#include "componentwindows/TReadFileForm.h"


#include <QFileInfo>
#include <QFont>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

#include "widgets/TFileDialogFit.h"
#include "chart/CHistory.h"
#include "componentwindows/TFormRows.h"
#include "componentwindows/TVolume_Form.h"
#include "devices/CReadFile.h"
#include "devices/CReadFileComp.h"
#include "devices/CReadFileSettings.h"
#include "platform/gui/ApplicationShared.h"
#include "platform/gui/TMessageBox.h"
#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"

namespace tarvex {

namespace {
constexpr int kWidth = 300;
constexpr int kPagesHeight = 150;
constexpr QRgb kTickedLoopColour = qRgb(0xE1, 0xE1, 0xE1);
constexpr QRgb kZeroSecondsColour = qRgb(0xFF, 0xFF, 0x42);  // 0x42FFFF as BGR

void Colour(QWidget* w, const QColor& colour) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, colour);
  palette.setColor(QPalette::Button, colour);
  w->setAutoFillBackground(true);
  w->setPalette(palette);
}

QLabel* AddNumber(QWidget* parent, int x, int y) {
  QLabel* label = AddLabel(parent, "-", x, y);
  label->setMinimumWidth(70);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  Colour(label, Qt::white);
  return label;
}

QToolButton* AddSpeedButton(QWidget* parent, const QString& text, int x, int y) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setGeometry(x, y, 40, 26);
  return b;
}

std::string FolderOf(const std::string& name) { return std::filesystem::path(name).parent_path().string(); }
std::string LeafOf(const std::string& name) { return std::filesystem::path(name).filename().string(); }

// Whether a position change is being recorded (the reason is where it is set).
struct CPositionRecording {
  bool m_bRecording = false;
};

// A reader opened on the file for its format (the engine's reader is left alone).
struct CProbe {
  explicit CProbe(const std::string& name) : text(reader.Open(name)) {}
  CReadFile reader;
  std::string text;
};
}  // namespace

TCheckedFileDialog::TCheckedFileDialog(QWidget* parent, std::function<bool(const std::string&)> canClose,
                                       AcceptMode mode, const QString& filter, const std::string& folder)
    : QFileDialog(parent), m_CanClose(std::move(canClose)) {
  setOption(QFileDialog::DontUseNativeDialog);
  FitFileDialogColumns(this);
  setAcceptMode(mode);
  setFileMode(QFileDialog::AnyFile);
  setNameFilter(filter);
  setDirectory(QString::fromStdString(folder));
}

void TCheckedFileDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty() && m_CanClose && !m_CanClose(files.front().toStdString())) return;
  QFileDialog::accept();
}

TReadFileForm::TReadFileForm(QWidget* owner) : TComponentForm(owner) {
  m_RateCheck.m_bFileWindow = true;  // a chosen file's rate, not a rate page's choice
  setWindowTitle("Read File");
  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(4, 4, kWidth - 8, kPagesHeight);
  PageControl1->setStyleSheet("QTabBar::tab { min-width: 42px; }");
  FileTabSheet = AddSheet(PageControl1, "File");
  LevelTabSheet = AddSheet(PageControl1, "Level");
  PositionTabSheet = AddSheet(PageControl1, "Pos'n");
  LoopTabSheet = AddSheet(PageControl1, "Loop");

  OpenFileButton = new QPushButton("Open", FileTabSheet);
  OpenFileButton->setGeometry(8, 8, 60, 24);
  ClearButton = new QPushButton("Close", FileTabSheet);
  ClearButton->setGeometry(74, 8, 60, 24);
  F_NameLabel = AddLabel(FileTabSheet, "", 8, 38);
  F_NameLabel->setFixedWidth(kWidth - 30);
  LengthNumLabel = AddNumber(FileTabSheet, 8, 62);
  AddLabel(FileTabSheet, "seconds", 84, 62);
  SRateLevelLabel = AddNumber(FileTabSheet, 8, 82);
  AddLabel(FileTabSheet, "samples/second", 84, 82);
  NumChnlsLabel = AddNumber(FileTabSheet, 8, 102);
  AddLabel(FileTabSheet, "channels", 84, 102);
  NumBitsLabel = AddNumber(FileTabSheet, 150, 102);
  AddLabel(FileTabSheet, "bits", 226, 102);

  AddLabel(PositionTabSheet, "current position", 8, 4);
  AddLabel(PositionTabSheet, "seconds", 110, 4);
  AddLabel(PositionTabSheet, "from start", 8, 22);
  StartPosNumLabel = AddNumber(PositionTabSheet, 70, 22);
  AddLabel(PositionTabSheet, "from end", 150, 22);
  EndPosNumLabel = AddNumber(PositionTabSheet, 206, 22);
  PositionMyTBar = new TMyTrackBar(Qt::Horizontal, PositionTabSheet);
  PositionMyTBar->setGeometry(4, 44, kWidth - 20, 32);
  PositionMyTBar->SetRange(0, 100);
  PositionMyTBar->SetPageSize(10);
  PositionMyTBar->SetFrequency(10);
  PositionMyTBar->setTickPosition(QSlider::NoTicks);
  StartSpeedBtn = AddSpeedButton(PositionTabSheet, "|<", 40, 84);
  RewindSpeedBtn = AddSpeedButton(PositionTabSheet, "<<", 84, 84);
  PauseSpeedBtn = AddSpeedButton(PositionTabSheet, "||", 128, 84);
  PauseSpeedBtn->setCheckable(true);
  FFSpeedBtn = AddSpeedButton(PositionTabSheet, ">>", 172, 84);

  LoopCheckBox = new QCheckBox("Loop mode  ", LoopTabSheet);
  LoopCheckBox->move(12, 16);
  LoopCheckBox->adjustSize();
  resize(kWidth, kPagesHeight + 8);

  m_DialogFolder = DataFolderFor(ProgramFolder()) + "/" + kWavFolder;

  connect(OpenFileButton, &QPushButton::clicked, this, [this] { OpenFileButtonClick(); });
  connect(ClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
  connect(StartSpeedBtn, &QToolButton::clicked, this, [this] { StartSpeedBtnClick(); });
  connect(PauseSpeedBtn, &QToolButton::clicked, this, [this] { PauseSpeedBtnClick(); });
  for (QToolButton* b : {RewindSpeedBtn, FFSpeedBtn}) {
    connect(b, &QToolButton::pressed, this, [this, b] { SpdBtnMouseDown(b); });
    connect(b, &QToolButton::released, this, [this, b] { SpdButtonMouseUp(b); });
  }
  connect(LoopCheckBox, &QCheckBox::clicked, this, [this] { LoopSpdButtonClick(); });
  PositionMyTBar->OnChange = [this](TMyTrackBar*) { PositionMyTBarChange(); };
}

void TReadFileForm::BindSettings(CSettings* settings) {
  m_pReadSettings = dynamic_cast<CReadFileSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TReadFileForm::SetupControls() {
  if (m_pReadSettings != nullptr) {
    m_pLevelPage = new TVolume_Form(LevelTabSheet);
    AttachLevelPanel(m_pLevelPage, &m_pReadSettings->m_Vol, "Level");
    m_pLevelPage->UpdateControls(nullptr);
  }
  // The position slider takes no MIDI controller (no learn on a right press); while the left
  // button holds it the live position leaves it alone, and its release ends a merged drag.
  PositionMyTBar->OnMouseDown = [this](TMyTrackBar*, Qt::MouseButton button) {
    if (button == Qt::LeftButton) m_bSliderHeld = true;
  };
  PositionMyTBar->OnMouseUp = [this](TMyTrackBar* s) {
    m_bSliderHeld = false;
    MyTBarMouseUp(s);
  };
  PositionMyTBar->OnKeyUp = [this](TMyTrackBar* s) { MyTBarKeyUp(s); };
}

std::uint32_t TReadFileForm::SubGroupRate() const {
  const std::int32_t rate = m_pSubGroupRate != nullptr ? m_pSubGroupRate->load() : 0;
  return rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
}

bool TReadFileForm::SliderHeld() const { return m_bSliderHeld || PositionMyTBar->isSliderDown(); }

std::int64_t TReadFileForm::SliderBytes(int p) const {
  if (m_pReadSettings == nullptr) return 0;
  return static_cast<std::int64_t>(m_pReadSettings->m_DataLength) * p / PositionMyTBar->Max();
}

void TReadFileForm::UpdateControlStates() {
  const bool file = m_pReadSettings != nullptr && m_pReadSettings->m_FileName[0] != '\0';
  for (QWidget* page : {FileTabSheet, PositionTabSheet})
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(file);
  OpenFileButton->setEnabled(true);
}

void TReadFileForm::UpdateControl(CBaseSettingInfo* info) {
  if (m_pReadSettings == nullptr) return;
  TUpdating guard(this);
  const CReadFileSettings& s = *m_pReadSettings;
  Colour(LoopCheckBox, LoopCheckBox->isChecked() ? QColor(kTickedLoopColour) : palette().color(QPalette::Button));
  if (info != nullptr && m_pLevelPage != nullptr &&
      (info->HasName("Level") || info->HasName("Log scale") || info->HasName("Log minimum")))
    m_pLevelPage->UpdateControls(nullptr);
  PauseSpeedBtn->setChecked(s.m_bPaused);
  LoopCheckBox->setChecked(s.m_bLoop);
  m_ChosenFile = s.m_FileName;
  if (info == nullptr || info->HasName("File name")) {
    ShowFileInfo();
    UpdateControlStates();
  }
  if ((info == nullptr || info->HasName("Position")) && s.m_DataLength != 0 && s.m_bPaused && !SliderHeld()) {
    const std::int64_t position = std::max(0, s.m_Position);
    PositionMyTBar->SetPosition(static_cast<int>(PositionMyTBar->Max() * position / s.m_DataLength));
  }
}

void TReadFileForm::ShowFileInfo() {
  if (m_pReadSettings == nullptr) return;
  CReadFileSettings& s = *m_pReadSettings;
  if (m_ChosenFile.empty()) {
    s.m_DataLength = 0;
    F_NameLabel->setFont(QFont("Arial", -1, -1, true));
    F_NameLabel->setText(" no file selected ");
    F_NameLabel->setToolTip("");
    for (QLabel* l : {LengthNumLabel, SRateLevelLabel, NumChnlsLabel, NumBitsLabel, StartPosNumLabel, EndPosNumLabel})
      l->setText("-");
    for (QLabel* l : {StartPosNumLabel, EndPosNumLabel}) Colour(l, Qt::white);
    PositionMyTBar->SetPosition(0);
    PositionMyTBar->SetSelEnd(0);
    m_BytesPerSecond = 0;
    OpenFileButton->setFocus();
    return;
  }
  {
    CProbe probe(m_ChosenFile);
    s.m_DataLength = probe.reader.DataLength();
    s.m_BitsPerSample = static_cast<unsigned char>(probe.reader.m_Format.wBitsPerSample);
    s.m_NumChannels = static_cast<unsigned char>(probe.reader.m_Format.nChannels);
  }
  F_NameLabel->setFont(QFont());
  F_NameLabel->setText(QString::fromStdString(" " + LeafOf(m_ChosenFile)));
  F_NameLabel->setToolTip(QString::fromStdString(m_ChosenFile));
  m_DialogFolder = FolderOf(m_ChosenFile);
  const std::uint32_t rate = SubGroupRate();
  SRateLevelLabel->setText(QString::number(rate));
  NumChnlsLabel->setText(QString::number(s.m_NumChannels));
  NumBitsLabel->setText(QString::number(s.m_BitsPerSample));
  m_BytesPerSecond = rate * s.m_NumChannels * s.m_BitsPerSample / 8;
  LengthNumLabel->setText(m_BytesPerSecond == 0 ? QString("?")
                                                : QString::number(double(s.m_DataLength) / m_BytesPerSecond, 'f', 3));
}

void TReadFileForm::ShowSeconds(QLabel* label, double seconds) {
  label->setText(QString::number(seconds, 'f', 3));
  Colour(label, label->text() == "0.000" ? QColor(kZeroSecondsColour) : QColor(Qt::white));
}

void TReadFileForm::ShowInfoForDisplay(CInfoForDisplay* info) {
  auto* display = dynamic_cast<CReadFileInfoForDisplay*>(info);
  if (display == nullptr || m_pReadSettings == nullptr) return;
  CReadFileSettings& s = *m_pReadSettings;
  const std::uint32_t position = display->m_Position;
  if (!s.m_bPaused) {
    s.m_Position = static_cast<int>(std::min<std::uint32_t>(position, INT_MAX));
    if (display->m_pFileName != nullptr && m_ChosenFile == display->m_pFileName) {
      m_DisplayedPosition = position;
      if (s.m_DataLength != 0 && !SliderHeld())
        PositionMyTBar->SetPosition(static_cast<int>(std::int64_t{PositionMyTBar->Max()} * position / s.m_DataLength));
    }
    // The band along the slider: how far the file has played.
    if (display->m_DataLength != 0.0f)
      PositionMyTBar->SetSelEnd(static_cast<int>(PositionMyTBar->Max() * double(position) / display->m_DataLength));
  }
  if (m_BytesPerSecond != 0) {
    ShowSeconds(StartPosNumLabel, double(position) / m_BytesPerSecond);
    ShowSeconds(EndPosNumLabel, (double(position) - double(s.m_DataLength)) / m_BytesPerSecond);
  }
  if ((m_bRewindHeld || m_bForwardHeld) && RewindSpeedBtn->isEnabled()) ScrubStep();
}

void TReadFileForm::ScrubStep() {
  if (m_pReadSettings == nullptr) return;
  const CReadFileSettings& s = *m_pReadSettings;
  const std::int64_t step = std::int64_t{SubGroupRate()} * s.m_NumChannels * s.m_BitsPerSample / 8;
  const std::int64_t at = m_DisplayedPosition;
  std::int64_t target = at;
  if (m_bRewindHeld) {
    target = std::max<std::int64_t>(0, at - 2 * step);
  } else if (m_bForwardHeld) {
    const std::int64_t left = std::int64_t{s.m_DataLength} - at - 1;
    target = at + (step > left ? std::max<std::int64_t>(0, left) : step);
  }
  if (target != at) RecordPositionChange(FFSpeedBtn, target);
}

void TReadFileForm::RecordPositionChange(QObject* sender, std::int64_t position) {
  // Set while a change is recorded, whose waits pump events that may bring another (from any
  // read-file window): kept with the application, as the GUI thread is one.
  bool& recording = ApplicationShared<CPositionRecording>().m_bRecording;
  if (recording || m_pReadSettings == nullptr) return;
  recording = true;
  // The scrub step runs inside the refresh, which holds the update guard.
  const bool wasUpdating = IsUpdating();
  if (wasUpdating) EndUpdate();
  const CReadFileSettings& s = *m_pReadSettings;
  const int frame = s.m_BitsPerSample * s.m_NumChannels / 8;
  position = std::clamp<std::int64_t>(position, 0, INT_MAX);
  if (frame > 1) position -= position % frame;
  const bool merged = sender == PositionMyTBar || sender == RewindSpeedBtn || sender == FFSpeedBtn;
  RecordInt(merged ? static_cast<QObject*>(PositionMyTBar) : sender, "Position", static_cast<double>(position), false);
  if (wasUpdating) BeginUpdate();
  recording = false;
}

void TReadFileForm::RecordInt(QObject* sender, const char* name, double value, bool continued) {
  RecordValue(sender, m_pSettings->FindInfo(name), 0, value, continued);
}

void TReadFileForm::SpdBtnMouseDown(QToolButton* sender) {
  m_bRewindHeld = sender == RewindSpeedBtn;
  m_bForwardHeld = sender == FFSpeedBtn;
}

void TReadFileForm::SpdButtonMouseUp(QToolButton* sender) {
  if (sender == RewindSpeedBtn) m_bRewindHeld = false;
  if (sender == FFSpeedBtn) m_bForwardHeld = false;
  EndChangeMerge();
}

void TReadFileForm::PauseSpeedBtnClick() {
  if (IsUpdating() || m_pReadSettings == nullptr) return;
  const CReadFileSettings& s = *m_pReadSettings;
  RecordInt(PauseSpeedBtn, "Paused", PauseSpeedBtn->isChecked() ? 1.0 : 0.0, true);
  // An empty data chunk has no slider share: the position is the start.
  const bool shown = s.m_DataLength != 0 &&
                     std::int64_t{PositionMyTBar->Max()} * m_DisplayedPosition / s.m_DataLength ==
                         PositionMyTBar->GetPosition();
  RecordPositionChange(PauseSpeedBtn, shown ? std::int64_t{m_DisplayedPosition} : SliderBytes(PositionMyTBar->GetPosition()));
}

void TReadFileForm::PositionMyTBarChange() {
  if (IsUpdating() || !PauseSpeedBtn->isEnabled()) return;
  RecordPositionChange(PositionMyTBar, SliderBytes(PositionMyTBar->GetPosition()));
}

void TReadFileForm::LoopSpdButtonClick() {
  if (IsUpdating()) return;
  RecordInt(LoopCheckBox, "Loop", LoopCheckBox->isChecked() ? 1.0 : 0.0, false);
}

void TReadFileForm::OpenFileButtonClick() {
  // A new dialog each time: no name chosen before is offered with the new one.
  TCheckedFileDialog dialog(this, [this](const std::string& name) { return OpenDialogCanClose(name); },
                            QFileDialog::AcceptOpen, "PCM wav files (*.wav)", m_DialogFolder);
  dialog.setDefaultSuffix("wav");
  QPointer<TReadFileForm> self(this);
  if (dialog.exec() != QDialog::Accepted || !self) return;
  const QStringList files = dialog.selectedFiles();
  if (!files.isEmpty()) RecordFileChange(files.front().toStdString());
}

bool TReadFileForm::OpenDialogCanClose(const std::string& name) {
  std::string message;
  std::string caption;
  std::string ext = std::filesystem::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name.size() >= CReadFileSettings::kFileNameLength) {
    // The setting holds the full name with its terminator: a longer one would be cut.
    message = "The file's full name is longer than " + std::to_string(CReadFileSettings::kFileNameLength - 1) +
              " characters.";
    caption = "File name too long";
  } else if (ext != ".wav") {
    message = "File must have extension wav.";
    caption = "Unsupported file type";
  }
  if (!message.empty()) {
    MessageBox(this, message + "\n\nPlease select another file.", caption, MB_OK);
    return false;
  }
  CProbe probe(name);
  if (!probe.text.empty()) {
    message = "This file is invalid or corrupted.\n\n" + probe.text;
    caption = "Cannot access file";
  } else if (std::string problem = probe.reader.ValidateFormat(); !problem.empty()) {
    message = problem;
    caption = "Unsupported format";
  }
  if (!message.empty()) {
    MessageBox(this, message + "\n\nPlease select another file.", caption, MB_OK);
    return false;
  }
  const std::uint32_t fileRate = probe.reader.m_Format.nSamplesPerSec;
  m_RateCheck.m_bAccepted = false;
  if (fileRate != SubGroupRate()) {
    m_RateCheck.m_Rate = fileRate;
    if (!AwaitRateCheck()) {
      m_RateCheck.m_Rate = 0;
      return false;
    }
    m_RateCheck.m_Rate = fileRate;
    RecordSampleRateChange(SubGroupRate(), 0, true);
  }
  return true;
}

void TReadFileForm::RecordFileChange(const std::string& name) {
  m_ChosenFile = name;
  if (!name.empty()) {
    CProbe probe(name);
    if (!IsUpdating()) {
      const auto& f = probe.reader.m_Format;
      RecordInt(OpenFileButton, "Bits per sample", f.wBitsPerSample, true);
      RecordInt(OpenFileButton, "Number of channels", f.nChannels, true);
      RecordInt(OpenFileButton, "Sample rate", f.nSamplesPerSec, true);
      RecordInt(OpenFileButton, "Data length", probe.reader.DataLength(), true);
    }
  }
  const bool accepted = m_RateCheck.m_bAccepted;
  RecordText(OpenFileButton, m_pSettings->FindInfo("File name"), name, accepted);
  if (accepted) RecordSampleRateChange(0, m_RateCheck.m_Rate, false);
  m_RateCheck.m_bAccepted = false;
  m_RateCheck.m_Rate = 0;
}

void TReadFileForm::ClearButtonClick() {
  if (m_ChosenFile.empty()) return;
  if (AwaitRateCheck()) RecordSampleRateChange(SubGroupRate(), 0, true);
  m_RateCheck.m_bAccepted = false;
  RecordFileChange("");
}

}  // namespace tarvex
