#include "componentwindows/TWriteFileForm.h"


#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <set>

#include "widgets/TBevelWithCanvas.h"
#include "componentwindows/TFormRows.h"
#include "componentwindows/TReadFileForm.h"
#include "devices/CReadFile.h"
#include "devices/CWriteFileComp.h"
#include "devices/CWriteFileSettings.h"
#include "componentwindows/TOverWriteForm.h"
#include "widgets/CEditorHost.h"
#include "platform/gui/ApplicationShared.h"
#include "platform/gui/TApplication.h"
#include "platform/gui/TMessageBox.h"
#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

namespace {
constexpr int kWriteWidth = 300;
constexpr int kWritePagesHeight = 190;

bool Exists(const std::string& name) {
  std::error_code error;
  return std::filesystem::exists(name, error);
}

std::string LowerExtension(const std::string& name) {
  std::string ext = std::filesystem::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The number of a combo box item's text, 0 when it is not one.
CValueMap ItemNumberMap(QComboBox* box) {
  CValueMap map;
  map.toValue = [box](int i) { return static_cast<double>(box->itemText(i).toInt()); };
  map.toPosition = [box](double v) { return box->findText(QString::number(static_cast<int>(v))); };
  return map;
}
}  // namespace

TWriteFileForm::TWriteFileForm(QWidget* owner) : TComponentForm(owner), m_Tick([] { return GetTickCount(); }) {
  m_RateCheck.m_bFileWindow = true;  // a chosen file's rate, not a rate page's choice
  setWindowTitle("Write File");
  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(4, 4, kWriteWidth - 8, kWritePagesHeight);
  FileTabSheet = AddSheet(PageControl1, "File");
  ModeTabSheet = AddSheet(PageControl1, "Mode");

  OpenFileButton = new QPushButton("Save As", FileTabSheet);
  OpenFileButton->setGeometry(8, 8, 70, 24);
  ClearButton = new QPushButton("Close", FileTabSheet);
  ClearButton->setGeometry(84, 8, 60, 24);
  FileNameLabel = AddLabel(FileTabSheet, " no file selected ", 8, 38);
  FileNameLabel->setFixedWidth(kWriteWidth - 30);
  ChnlsCBox = new QComboBox(FileTabSheet);
  ChnlsCBox->addItems({"1", "2"});
  ChnlsCBox->setGeometry(8, 60, 50, 22);
  AddLabel(FileTabSheet, "num. of channels  ", 64, 62);
  BitsCBox = new QComboBox(FileTabSheet);
  BitsCBox->addItems({"8", "16", "24"});
  BitsCBox->setGeometry(8, 86, 50, 22);
  AddLabel(FileTabSheet, "bits per sample", 64, 88);
  Bevel9 = new QFrame(FileTabSheet);
  static_cast<QFrame*>(Bevel9)->setFrameShape(QFrame::HLine);
  Bevel9->setGeometry(8, 112, kWriteWidth - 30, 4);
  AddLabel(FileTabSheet, "status", 8, 120);
  StatusLabel = AddLabel(FileTabSheet, " off ", 70, 120);
  StatusLabel->setMinimumWidth(90);
  AddLabel(FileTabSheet, "length", 8, 140);
  LengthNumBev = new TBevelWithCanvas(FileTabSheet);
  LengthNumBev->setGeometry(70, 138, 80, 18);
  PosTextLabel = AddLabel(FileTabSheet, "position", 160, 140);
  PosNumBev = new TBevelWithCanvas(FileTabSheet);
  PosNumBev->setGeometry(210, 138, 70, 18);
  PosTextLabel->hide();
  PosNumBev->hide();
  LengthNumBev->OnPaint = [this] { PaintNumberBevel(LengthNumBev, m_ShownLength); };
  PosNumBev->OnPaint = [this] {
    if (PosTextLabel->isVisible()) PaintNumberBevel(PosNumBev, m_ShownPosition);
  };

  PauseCheckBox = new QCheckBox("Pause", ModeTabSheet);
  PauseCheckBox->move(12, 10);
  AddLabel(ModeTabSheet, "Maximum length (seconds)", 12, 40);
  Edit2 = new QLineEdit(ModeTabSheet);
  Edit2->setGeometry(12, 58, 100, 22);
  Edit2->setToolTip("To set max length, key in the new value and then press the Enter key ");
  SetMaxLenButton = new QPushButton("Set", ModeTabSheet);
  SetMaxLenButton->setGeometry(120, 57, 50, 24);
  SetMaxLenButton->setEnabled(false);
  Label7 = AddLabel(ModeTabSheet, "Click on Set or press the Enter key to set new max length", 12, 84);
  Label7->hide();
  LoopCheckBox = new QCheckBox("Continuous mode", ModeTabSheet);
  LoopCheckBox->move(12, 110);
  LoopCheckBox->adjustSize();
  PauseCheckBox->adjustSize();
  resize(kWriteWidth, kWritePagesHeight + 40);

  AddBindings({CheckBinding("Paused", PauseCheckBox), CheckBinding("Loop", LoopCheckBox),
               ComboBinding("Bits per sample", BitsCBox, ItemNumberMap(BitsCBox)),
               ComboBinding("Number of channels", ChnlsCBox, ItemNumberMap(ChnlsCBox))});
  m_DialogFolder = DataFolderFor(ProgramFolder()) + "/" + kWavFolder;

  connect(OpenFileButton, &QPushButton::clicked, this, [this] { OpenFileButtonClick(); });
  connect(ClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
  connect(Edit2, &QLineEdit::textEdited, this, [this] { Edit2Change(); });
  connect(SetMaxLenButton, &QPushButton::clicked, this, [this] { SetMaxLenButtonClick(); });
  Edit2->installEventFilter(this);
}

TWriteFileForm::~TWriteFileForm() {
  if (m_pProgressBar != nullptr) QApplication::restoreOverrideCursor();
}

void TWriteFileForm::BindSettings(CSettings* settings) {
  m_pWriteSettings = dynamic_cast<CWriteFileSettings*>(settings);
  TComponentForm::BindSettings(settings);
}

void TWriteFileForm::SetupControls() {
  if (m_pWriteSettings != nullptr) m_FileName = m_pWriteSettings->m_FileName;
}

std::uint32_t TWriteFileForm::SubGroupRate() const {
  const std::int32_t rate = m_pSubGroupRate != nullptr ? m_pSubGroupRate->load() : 0;
  return rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
}

void TWriteFileForm::SampleRateChanged() { OpenFileButton->setEnabled(SubGroupRate() != 0); }

void TWriteFileForm::UpdateControl(CBaseSettingInfo* info) {
  TComponentForm::UpdateControl(info);
  if (info == nullptr || m_pWriteSettings == nullptr) return;
  TUpdating guard(this);
  if (info->HasName("Maximum length")) {
    Edit2->setText(QString::number(m_pWriteSettings->m_MaximumLength, 'g', 6));
  } else if (info->HasName("File name")) {
    m_FileName = m_pWriteSettings->m_FileName;
    ClearButton->setEnabled(!m_FileName.empty());
    ChnlsCBox->setEnabled(m_FileName.empty());
    BitsCBox->setEnabled(m_FileName.empty());
    if (m_FileName.empty()) {
      FileNameLabel->setFont(QFont("Arial", -1, -1, true));
      FileNameLabel->setText(" no file selected ");
    } else {
      FileNameLabel->setFont(QFont());
      FileNameLabel->setText(QString::fromStdString(" " + std::filesystem::path(m_FileName).filename().string()));
      FileNameLabel->setToolTip(QString::fromStdString(m_FileName));
    }
  }
}

void TWriteFileForm::RecordNumber(QObject* sender, const char* name, double value, bool continued) {
  RecordValue(sender, m_pSettings->FindInfo(name), 0, value, continued);
}

void TWriteFileForm::OpenFileButtonClick() {
  const std::uint32_t rate = SubGroupRate();
  if (rate > CReadFile::kMaxSampleRate) {
    MessageBox(this, "Cannot write to a file at more than 100000 samples per second", "Sample rate too high", MB_OK);
    return;
  }
  if (rate == 0) {
    MessageBox(this, "Cannot write to a file at sample rate of zero", "Sample rate is zero", MB_OK);
    return;
  }
  m_ChosenName.clear();
  TCheckedFileDialog dialog(this, [this](const std::string& name) { return SaveDialog1CanClose(name); },
                            QFileDialog::AcceptSave, "wav files  (*.wav)", m_DialogFolder);
  // The write-options dialog asks about an existing file: no second question here.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  QPointer<TWriteFileForm> self(this);
  const bool chosen = dialog.exec() == QDialog::Accepted;
  if (!self || !chosen) return;
  m_DialogFolder = std::filesystem::path(m_ChosenName).parent_path().string();
  // Names differ by case on this system: "Take.wav" and "take.wav" are two files.
  if (!m_ChosenName.empty() && m_ChosenName != m_FileName) RecordFileChange(m_ChosenName);
}

bool TWriteFileForm::SaveDialog1CanClose(const std::string& name) {
  if (name == m_FileName) {
    m_ChosenName = name;
    return true;
  }
  if (!Exists(name)) {
    m_ChosenName = std::filesystem::path(name).has_extension() ? name : name + ".wav";
    if (m_pWriteSettings != nullptr) {
      m_PendingBits = m_pWriteSettings->m_BitsPerSample;
      m_PendingChannels = m_pWriteSettings->m_NumChannels;
    }
    m_RateCheck.m_Rate = SubGroupRate();
  } else {
    m_ChosenName = name;
  }
  if (m_ChosenName.size() >= CWriteFileSettings::kFileNameLength) {
    // The setting holds the full name with its terminator: a longer one would be cut.
    MessageBox(this,
               "The file's full name is longer than " + std::to_string(CWriteFileSettings::kFileNameLength - 1) +
                   " characters.\nPlease select another file.",
               "", MB_OK);
    return false;
  }
  if (LowerExtension(m_ChosenName) != ".wav") {
    MessageBox(this, "File must have extension wav.\nPlease select another file.", "", MB_OK);
    return false;
  }
  return !Exists(m_ChosenName) || CheckExistingFile(m_ChosenName);
}

// Files the user agreed to over-write in the window's warning: the writer's own question about
// them is then answered without asking again. Kept with the application, since the question comes
// from the component, which holds no window. GUI thread.
struct CConfirmedReplacements {
  std::set<std::string> m_Names;
};
static std::set<std::string>& ConfirmedReplacements() { return ApplicationShared<CConfirmedReplacements>().m_Names; }

bool TWriteFileForm::CheckExistingFile(const std::string& name) {
  bool allow = true;
  std::string problem;
  int fileBits = -1;
  int fileChannels = -1;
  // A file whose format cannot be read (not a WAV file, no access) keeps the settings' format;
  // the writer meets the file again when it opens it.
  m_PendingBits = m_pWriteSettings->m_BitsPerSample;
  m_PendingChannels = m_pWriteSettings->m_NumChannels;
  m_RateCheck.m_Rate = SubGroupRate();
  {
    CReadFile reader;
    const std::string text = reader.Open(name);
    if (!text.empty()) {
      if (text.find("MMIOERR_INVALIDFILE") != std::string::npos || text.find("Cannot read format") != std::string::npos)
        problem = text;
    } else {
      fileBits = reader.m_Format.wBitsPerSample;
      fileChannels = reader.m_Format.nChannels;
      const std::uint32_t fileRate = reader.m_Format.nSamplesPerSec;
      problem = reader.ValidateFormat();
      // The file's own format: the writer appends only to a file of the format it is given,
      // so an existing file keeps its format and the write-options question can offer to append.
      m_PendingBits = static_cast<std::uint8_t>(fileBits);
      m_PendingChannels = static_cast<std::uint8_t>(fileChannels);
      m_RateCheck.m_Rate = SubGroupRate();
      if (!problem.empty()) {
        allow = false;
      } else if (fileRate != SubGroupRate()) {
        m_RateCheck.m_Rate = fileRate;
        allow = AwaitRateCheck();
        if (allow) {
          // The current file closes before the sub-group takes the new file's rate.
          RecordNumber(OpenFileButton, "Bits per sample", 0, true);
          RecordNumber(OpenFileButton, "Number of channels", 0, true);
          RecordText(OpenFileButton, m_pSettings->FindInfo("File name"), "", false);
          m_RateCheck.m_Rate = fileRate;
          m_PendingBits = static_cast<std::uint8_t>(fileBits);
          m_PendingChannels = static_cast<std::uint8_t>(fileChannels);
        }
      }
    }
  }
  if (!problem.empty()) {
    TOverWriteForm warning(this);
    warning.Label1->setText(QString::fromStdString(problem));
    if (warning.exec() != 1) return false;
    ConfirmedReplacements().insert(name);
    m_RateCheck.m_Rate = SubGroupRate();
    m_PendingBits = m_pWriteSettings->m_BitsPerSample;
    m_PendingChannels = m_pWriteSettings->m_NumChannels;
    return true;
  }
  if (!allow) return false;
  if (fileBits >= 0 && fileBits != m_pWriteSettings->m_BitsPerSample)
    RecordNumber(OpenFileButton, "Bits per sample", m_PendingBits, true);
  if (fileChannels >= 0 && fileChannels != m_pWriteSettings->m_NumChannels)
    RecordNumber(OpenFileButton, "Number of channels", m_PendingChannels, true);
  return true;
}

void TWriteFileForm::RecordFileChange(const std::string& name) {
  m_FileName = name;
  RecordNumber(OpenFileButton, "Bits per sample", m_PendingBits, true);
  RecordNumber(OpenFileButton, "Number of channels", m_PendingChannels, true);
  RecordNumber(OpenFileButton, "Sample rate", m_RateCheck.m_Rate, false);
  const bool accepted = m_RateCheck.m_bAccepted;
  RecordText(OpenFileButton, m_pSettings->FindInfo("File name"), name, accepted);
  if (accepted) RecordSampleRateChange(SubGroupRate(), m_RateCheck.m_Rate, false);
  m_RateCheck.m_Rate = 0;
  m_RateCheck.m_bAccepted = false;
}

void TWriteFileForm::ClearButtonClick() {
  if (m_FileName.empty()) return;
  m_RateCheck.m_Rate = 0;
  if (AwaitRateCheck()) RecordSampleRateChange(SubGroupRate(), 0, true);
  m_RateCheck.m_bAccepted = false;
  RecordFileChange("");
}

// ---- Maximum length ----

float TWriteFileForm::ParseNumber(const QString& text) {
  // Long texts are no numbers a person means.
  if (text.isEmpty() || text.size() > 32) return kInvalidNumber;
  const QChar first = text.front();
  if (first != '-' && !first.isDigit()) return kInvalidNumber;
  if (text == "-" || text.back() == '.') return kInvalidNumber;
  bool point = false;
  for (int i = 1; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (point) return kInvalidNumber;
      point = true;
    } else if (!text[i].isDigit()) {
      return kInvalidNumber;
    }
  }
  return text.toFloat();
}

void TWriteFileForm::Edit2Change() {
  if (IsUpdating() || m_BlinkStartTick != 0 || m_pWriteSettings == nullptr) return;
  m_EditStartTick = m_Tick();
  m_TypedText = Edit2->text();
  SetMaxLenButton->setEnabled(ParseNumber(m_TypedText) != m_pWriteSettings->m_MaximumLength);
}

void TWriteFileForm::RecordMaxLength() {
  const float value = ParseNumber(m_TypedText);
  // No range check: the writer takes a length of 0 or less as no limit.
  if (value == kInvalidNumber) return;
  RecordNumber(Edit2, "Maximum length", value, false);
}

void TWriteFileForm::Edit2KeyPress(int key) {
  if (IsUpdating()) return;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    RecordMaxLength();
    EndMaxLengthEdit(true);
  } else if (key == Qt::Key_Escape) {
    EndMaxLengthEdit(true);
  }
  SetMaxLenButton->setEnabled(false);
}

void TWriteFileForm::Edit2Click() {
  EndMaxLengthEdit(false);
  Edit2Change();
}

void TWriteFileForm::EndMaxLengthEdit(bool restore) {
  Label7->hide();
  if (restore && m_pWriteSettings != nullptr) {
    TUpdating guard(this);
    Edit2->setText(QString::number(m_pWriteSettings->m_MaximumLength, 'g', 6));
    SetMaxLenButton->setEnabled(false);
  }
  m_BlinkStartTick = 0;
  m_EditStartTick = 0;
  m_TypedText.clear();
}

void TWriteFileForm::BlinkReminder() {
  const std::uint32_t now = m_Tick();
  if (m_EditStartTick != 0 && m_BlinkStartTick == 0 && now - m_EditStartTick > kEditReminderMs) {
    m_BlinkStartTick = now;
    m_LastBlinkTick = now;
    Label7->show();
  }
  if (m_BlinkStartTick == 0) return;
  if (now - m_BlinkStartTick > kBlinkMs) {
    EndMaxLengthEdit(true);
    return;
  }
  TUpdating guard(this);
  if (Label7->isVisible() && now - m_LastBlinkTick > 500) {
    Edit2->clear();
    Label7->hide();
    m_LastBlinkTick = now;
  } else if (!Label7->isVisible() && now - m_LastBlinkTick > 100) {
    Edit2->setText(m_TypedText);
    Label7->show();
    m_LastBlinkTick = now;
  }
}

bool TWriteFileForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit2) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        Edit2KeyPress(key);
        return true;
      }
      // Before the box takes the key: a change of its text enables the button again.
      SetMaxLenButton->setEnabled(false);
    } else if (event->type() == QEvent::MouseButtonPress) {
      Edit2Click();
    }
  }
  return TComponentForm::eventFilter(watched, event);
}

// ---- Status display ----

QString TWriteFileForm::StatusText(int status) {
  switch (status) {
    case 0: return "recording";
    case 1: return "end of file";
    case 3: return " off ";
    case 4: return " paused";
    case 5: return " rearranging";
    case 6: return " backing up";
    default: return "unknown";
  }
}

void TWriteFileForm::PaintNumberBevel(TBevelWithCanvas* bevel, float value) {
  const std::string text = value == -1.0f ? " - " : QString::number(value, 'f', 2).toStdString();
  TCanvas& canvas = bevel->Canvas();
  canvas.SetPenColor(RGB(228, 224, 212));
  canvas.SetBrushColor(RGB(228, 224, 212));
  canvas.Rectangle(0, 0, bevel->Width(), bevel->Height());
  canvas.SetBrushColor(RGB(252, 252, 252));
  canvas.SetPenColor(clBlack);
  canvas.TextOut(0, 0, text);
}

void TWriteFileForm::ShowLengthValue(float length) {
  if (length != m_ShownLength) {
    m_ShownLength = length;
    LengthNumBev->Repaint();
  }
}

void TWriteFileForm::SetProgress(int percent) {
  if (m_pProgressBar == nullptr) {
    m_pProgressBar = new QProgressBar(this);
    m_pProgressBar->setGeometry(10, height() - 30, Bevel9->width(), 18);
    m_pProgressBar->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (percent >= 99) {
    QApplication::restoreOverrideCursor();
    delete m_pProgressBar;
    m_pProgressBar = nullptr;
    return;
  }
  m_pProgressBar->setValue(percent);
  m_ProgressTick = m_Tick();
}

void TWriteFileForm::ShowInfoForDisplay(CInfoForDisplay* info) {
  const std::uint32_t now = m_Tick();
  if (m_bFirstInfo) {
    m_bFirstInfo = false;
    m_LastLengthPaintTick = now;
  }
  auto* display = dynamic_cast<CWriteFileInfoForDisplay*>(info);
  if (display == nullptr || m_bInfoShowing) return;
  m_bInfoShowing = true;
  BlinkReminder();
  OpenFileButton->setEnabled(SubGroupRate() != 0);
  if (display->m_Length == -1.0f) {
    ShowLengthValue(-1.0f);
    PosTextLabel->hide();
    PosNumBev->hide();
  } else if (now - m_LastLengthPaintTick > kLengthPaintMs) {
    m_LastLengthPaintTick = now;
    ShowLengthValue(display->m_Length);
    const bool showPosition = display->m_Position != display->m_Length;
    PosTextLabel->setVisible(showPosition);
    PosNumBev->setVisible(showPosition);
    const bool moved = display->m_Position != m_ShownPosition;
    m_ShownPosition = display->m_Position;
    if (showPosition && moved) PosNumBev->Repaint();
  }
  if (display->m_Status != m_LastStatus) {
    if (m_pProgressBar != nullptr && (m_LastStatus == 5 || m_LastStatus == 6)) SetProgress(100);
    m_LastStatus = static_cast<std::uint8_t>(display->m_Status);
    StatusLabel->setText(StatusText(display->m_Status));
    ProcessMessages();
  }
  if (display->m_Length != 0.0f && (m_LastStatus == 5 || m_LastStatus == 6))
    SetProgress(static_cast<int>(100.0f * display->m_Position / display->m_Length));
  m_bInfoShowing = false;
}

void TWriteFileForm::closeEvent(QCloseEvent* event) {
  // A copy or rearrangement still running shows its progress a little longer.
  setEnabled(false);
  m_ProgressTick = m_Tick();
  QPointer<TWriteFileForm> self(this);
  // Bounded in real time too: a copy whose steps stop coming never holds the window open.
  QElapsedTimer waited;
  waited.start();
  while (self && m_pProgressBar != nullptr && m_Tick() - m_ProgressTick <= kCloseWaitMs &&
         waited.elapsed() < kCloseWaitLimitMs) {
    ProcessMessages();
    QThread::msleep(1);
  }
  if (!self) return;
  if (m_pProgressBar != nullptr) {
    QApplication::restoreOverrideCursor();
    delete m_pProgressBar;
    m_pProgressBar = nullptr;
  }
  setEnabled(true);
  TComponentForm::closeEvent(event);
}

// ---- Write options ----

TWriteOptionsForm::TWriteOptionsForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Write options");
  AddLabel(this, "The file already exists.", 16, 12);
  AddLabel(this, "Select how it will be written to.", 16, 30);
  auto* group = new QGroupBox(this);
  group->setGeometry(12, 52, 250, 70);
  EraseRadioBtn = new QRadioButton("Erase all existing contents", group);
  EraseRadioBtn->move(10, 12);
  EraseRadioBtn->setChecked(true);
  WriteAfterRadioBtn = new QRadioButton("Write after last sample", group);
  WriteAfterRadioBtn->move(10, 38);
  for (QRadioButton* b : {EraseRadioBtn, WriteAfterRadioBtn}) {
    b->adjustSize();
    connect(b, &QRadioButton::clicked, this, [this, b] { OptionRadioGroupClick(b); });
  }
  OkButton = new QPushButton("OK", this);
  OkButton->setGeometry(100, 132, 75, 25);
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  resize(276, 170);
}

void TWriteOptionsForm::OptionRadioGroupClick(QObject* sender) {
  m_Result = sender == EraseRadioBtn ? kEraseAllExistingContents : kWriteAfterLastSample;
}

bool AskReplaceFileDialog(TMainForm* mainForm, const char* path) {
  // A chart run without the window (the renderer's ticks) has nobody to ask: refused.
  if (mainForm == nullptr) return false;
  // The user chose the file in the window and already answered its over-write warning.
  if (ConfirmedReplacements().erase(path) > 0) return true;
  return MessageBox(DialogOwnerOf(mainForm),
                    std::string("The file\n") + path +
                        "\nexists and is not a WAV file this recording can continue.\n\nReplace it? Its "
                        "contents will be lost.",
                    "Write file", MB_YESNO | MB_ICONWARNING) == IDYES;
}

int ShowWriteOptionsDialog(TMainForm* mainForm, CWriteFileComp*) {
  TWriteOptionsForm dialog(DialogOwnerOf(mainForm));
  return dialog.exec();
}

}  // namespace tarvex
