#include "componentwindows/TVstForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "chart/CTemplateSettingInfo.h"
#include "componentwindows/CEditBoxThing.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/PlugInFileDialog.h"
#include "componentwindows/TFormRows.h"
#include "componentwindows/TPlugInEditorForm.h"
#include "devices/CMidiFile.h"
#include "devices/CPlugInHolder.h"
#include "devices/CVst.h"
#include "devices/CVstSettings.h"
#include "platform/gui/TMessageBox.h"
#include "platform/gui/ApplicationShared.h"

namespace tarvex {

namespace {
// The VST editor window last activated, kept with the application; null once it is closed. The
// application's mouse hook hands it the presses and releases that go to its plug-in's own
// editor, wherever they land.
struct CCurrentVstForm {
  QPointer<TVstForm> m_pForm;
};
QPointer<TVstForm>& CurrentVstForm() { return ApplicationShared<CCurrentVstForm>().m_pForm; }
constexpr int kVstWidth = 380;
constexpr int kValuesWidth = 60;
constexpr const char* kNone = " - ";
// The help page on modifying a plug-in's parameters.
constexpr int kHowToModifyHelp = 103;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One of the three drawn columns of the parameter list; the window paints it and takes its mouse.
class TParamPanel : public QWidget {
 public:
  TParamPanel(TVstForm* form, int column, QWidget* parent) : QWidget(parent), m_pForm(form), m_Column(column) {
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override { m_pForm->PaintParamPanel(this, m_Column); }
  void mousePressEvent(QMouseEvent* e) override {
    m_pForm->ValuesDrawingPanelMouseDown(e->button(), static_cast<int>(e->position().y()));
  }
  void mouseMoveEvent(QMouseEvent* e) override { m_pForm->DrawingPanelMouseMove(static_cast<int>(e->position().y())); }
  void leaveEvent(QEvent*) override { m_pForm->ClearHoverRow(); }

 private:
  TVstForm* m_pForm;
  int m_Column;
};

// A label's text from a fixed-size field that a plug-in may have filled to the last byte.
QString Bounded(const char* text, std::size_t size) {
  return text != nullptr ? QString::fromLocal8Bit(text, static_cast<qsizetype>(strnlen(text, size))) : QString();
}

QString FileNamePart(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\:");
  return QString::fromStdString(cut == std::string::npos ? path : path.substr(cut + 1));
}

std::string FolderOfFile(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
}  // namespace

CVstFormSeams& TVstForm::Seams() { return ApplicationShared<CVstFormSeams>(); }

TVstForm::TVstForm(QWidget* owner)
    : TComponentForm(owner),
      m_pProgramValues(kMaxValues),
      m_pReferenceValues(kMaxValues),
      m_pCurrentValues(kMaxValues) {
  setWindowTitle("VST plug-in");
  PageControl = new QTabWidget(this);
  PageControl->setGeometry(4, 4, kVstWidth - 8, 250);
  PlugInTabSheet = AddSheet(PageControl, "Plug-in");
  ParamsTabSheet = AddSheet(PageControl, "Parameters");
  MidiTabSheet = AddSheet(PageControl, "MIDI");

  // ---- Plug-in page ----
  OpenFileButton = new QPushButton("Open", PlugInTabSheet);
  OpenFileButton->setGeometry(8, 8, 70, 24);
  ClearButton = new QPushButton("Close", PlugInTabSheet);
  ClearButton->setGeometry(84, 8, 70, 24);
  EffectValLabel = AddLabel(PlugInTabSheet, "No plug-in selected ", 10, 42);
  EffectValLabel->setToolTip("Product/ effect name");
  QFont italic = EffectValLabel->font();
  italic.setItalic(true);
  EffectValLabel->setFont(italic);
  EffectValLabel->setFixedWidth(kVstWidth - 40);
  struct Row {
    const char* caption;
    const char* initial;
    QLabel** value;
  };
  const Row rows[] = {{"Version", kNone, &VendorVerValLabel},     {"Vendor", kNone, &VendorValLabel},
                      {"Num inputs", kNone, &NumInputsValLabel},  {"Num outputs", kNone, &NumOutputsValLabel},
                      {"Is synth?", kNone, &IsSynthValLabel},     {"Takes MIDI?", kNone, &TakesMidiValLabel},
                      {"Has editor?", " -", &HasEditorLabel}};
  int y = 66;
  for (const Row& row : rows) {
    AddLabel(PlugInTabSheet, row.caption, 10, y);
    *row.value = AddLabel(PlugInTabSheet, row.initial, 110, y);
    (*row.value)->setFixedWidth(kVstWidth - 130);
    y += 18;
  }
  ShowEditorChkBox = new QCheckBox("show editor   ", PlugInTabSheet);
  ShowEditorChkBox->move(10, y + 2);
  ShowEditorChkBox->adjustSize();
  ShowEditorChkBox->setEnabled(false);
  NoEmbedLabel = AddLabel(PlugInTabSheet, kNoPlugInEditorMessage, 10, y + 24);
  NoEmbedLabel->setWordWrap(true);
  NoEmbedLabel->setFixedWidth(kVstWidth - 40);
  NoEmbedLabel->hide();
  connect(OpenFileButton, &QPushButton::clicked, this, [this] { OpenFileButtonClick(); });
  connect(ClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
  connect(ShowEditorChkBox, &QCheckBox::clicked, this, [this] { ShowEditorChkBoxClick(); });

  // ---- Parameters page ----
  Label5 = AddLabel(ParamsTabSheet, "Program", 8, 10);
  ProgramComboBox = new QComboBox(ParamsTabSheet);
  ProgramComboBox->setGeometry(70, 6, 200, 24);
  HighLightCheckBox = new QCheckBox("Highlight modified parameters", ParamsTabSheet);
  HighLightCheckBox->setChecked(true);
  HighLightCheckBox->setToolTip(
      "highlight the parameters whose values are different to the default values for this program");
  HighLightCheckBox->move(8, 34);
  HighLightCheckBox->adjustSize();
  Label12 = AddLabel(ParamsTabSheet, "Parameters", 8, 58);
  HowToEditBtn = new QPushButton("How to modify?", ParamsTabSheet);
  HowToEditBtn->setGeometry(kVstWidth - 130, 52, 110, 22);
  HowToEditBtn->setToolTip("Click a value to type it (arrow and page keys step it); right-click it for a MIDI controller");
  ParamScrollBox = new QScrollArea(ParamsTabSheet);
  ParamScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ParamScrollBox->setWidgetResizable(false);
  ParamHolder = new QWidget;
  ParamNamesDrawingPanel = new TParamPanel(this, 0, ParamHolder);
  ParamDisplayDrawingPanel = new TParamPanel(this, 1, ParamHolder);
  ValuesDrawingPanel = new TParamPanel(this, 2, ParamHolder);
  ParamScrollBox->setWidget(ParamHolder);
  DummyLabel = new QLabel(ParamHolder);
  DummyLabel->hide();
  connect(ProgramComboBox, &QComboBox::activated, this, [this](int index) { ProgramComboBoxChange(index); });
  connect(HighLightCheckBox, &QCheckBox::clicked, this, [this] { RepaintParamPanels(); });
  connect(HowToEditBtn, &QPushButton::clicked, this, [this] {
    if (CEditorHost* host = Host()) host->ShowHelp(kHowToModifyHelp);
  });
  connect(ParamScrollBox->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { RepaintParamPanels(); });

  // ---- MIDI page ----
  NotUseMidiLabel = AddLabel(MidiTabSheet, "Note: the selected plug-in does not use MIDI", 8, 4);
  NotUseMidiLabel->hide();
  MidiKeybrdCheckBox = new QCheckBox("Use MIDI device", MidiTabSheet);
  MidiKeybrdCheckBox->move(8, 22);
  MidiKeybrdCheckBox->adjustSize();
  AddLabel(MidiTabSheet, "MIDI file", 8, 50);
  MidiFileValLabel = AddLabel(MidiTabSheet, kNone, 70, 50);
  MidiFileValLabel->setFixedWidth(kVstWidth - 240);
  OpenMidiFileButton = new QPushButton("Open", MidiTabSheet);
  OpenMidiFileButton->setGeometry(kVstWidth - 160, 46, 65, 24);
  CloseMidiFileButton = new QPushButton("Close", MidiTabSheet);
  CloseMidiFileButton->setGeometry(kVstWidth - 90, 46, 65, 24);
  CloseMidiFileButton->setEnabled(false);
  Label16 = AddLabel(MidiTabSheet, "Time (current/ total):", 8, 76);
  CurTimeValLabel = AddLabel(MidiTabSheet, "-", 150, 76);
  Label18 = AddLabel(MidiTabSheet, "/", 200, 76);
  TotalTimeValLabel = AddLabel(MidiTabSheet, kNone, 212, 76);
  CurTimeValLabel->setFixedWidth(48);
  TotalTimeValLabel->setFixedWidth(70);
  PauseCheckBox = new QCheckBox("Paused", MidiTabSheet);
  PauseCheckBox->move(8, 98);
  PauseCheckBox->adjustSize();
  LoopCheckBox = new QCheckBox("Loop", MidiTabSheet);
  LoopCheckBox->move(100, 98);
  LoopCheckBox->adjustSize();
  Panel1 = AddLabel(MidiTabSheet, "tracks", 8, 122);
  TrackScrollBox = new QScrollArea(MidiTabSheet);
  TrackScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TrackSelectPanel = new QWidget;
  TrackScrollBox->setWidget(TrackSelectPanel);
  connect(MidiKeybrdCheckBox, &QCheckBox::clicked, this,
          [this] { RecordCheckBox(MidiKeybrdCheckBox, "Input from MIDI device"); });
  connect(PauseCheckBox, &QCheckBox::clicked, this, [this] { RecordCheckBox(PauseCheckBox, "Paused"); });
  connect(LoopCheckBox, &QCheckBox::clicked, this, [this] { RecordCheckBox(LoopCheckBox, "Loop"); });
  connect(OpenMidiFileButton, &QPushButton::clicked, this, [this] {
    const std::string path = ChooseFile("Open MIDI file", "midi files (*.mid)", Folders().MidiFolder);
    if (path.empty() || !FileNameFits(path.c_str())) return;
    Folders().MidiFolder = FolderOfFile(path);
    RecordMidiFileChange(OpenMidiFileButton, path.c_str());
  });
  connect(CloseMidiFileButton, &QPushButton::clicked, this,
          [this] { RecordMidiFileChange(CloseMidiFileButton, ""); });

  Edit1->installEventFilter(this);
  m_PlugInPageHeight = 250 + 8;
  resize(kVstWidth, m_PlugInPageHeight);
  setMinimumSize(kVstWidth * 5 / 6, 180);
  setMaximumHeight(MaxWindowHeight());
  // The pages follow the window's size.
  PageControl->installEventFilter(this);
  ParamsTabSheet->installEventFilter(this);
  ParamScrollBox->viewport()->installEventFilter(this);
  MidiTabSheet->installEventFilter(this);
}

TVstForm::~TVstForm() {
  if (CurrentVstForm() == this) CurrentVstForm() = nullptr;
}

CBaseSettingInfo* TVstForm::Info(const char* name) const {
  return m_pSettings != nullptr ? m_pSettings->FindInfo(name) : nullptr;
}

std::string TVstForm::ChooseFile(const char* caption, const char* filter, const std::string& folder) {
  if (Seams().s_ChooseFile) return Seams().s_ChooseFile(caption, filter, folder);
  return QFileDialog::getOpenFileName(this, caption, QString::fromStdString(folder), filter).toStdString();
}

bool TVstForm::FileNameFits(const char* path) {
  if (std::strlen(path) < static_cast<std::size_t>(CVstSettings::kFileNameLength)) return true;
  MessageBox(this, "The file name is too long: a file name can have at most 255 characters.", " Warning",
             MB_OK | MB_ICONWARNING);
  return false;
}

// ---- Binding and display of the settings ----

void TVstForm::BindSettings(CSettings* settings) {
  m_pVstSettings = dynamic_cast<CVstSettings*>(settings);
  TComponentForm::BindSettings(settings);
  // "Mod params" is bound to the hidden sliders and labels alone (made for MIDI controllers).
  CBaseSettingInfo* mod = Info("Mod params");
  if (mod == nullptr) return;
  BindControl(mod, 0, nullptr, nullptr, nullptr, 1.0f);
  m_ppHiddenSliders = static_cast<TMyTrackBar**>(mod->m_pSliders);
  m_ppHiddenLabels = static_cast<QLabel**>(mod->m_pValueLabels);
}

void TVstForm::UpdateControl(CBaseSettingInfo* info) {
  if (m_pVstSettings == nullptr) return;
  TUpdating guard(this);
  const std::string name = info != nullptr ? info->Name() : "";
  const float* mod = m_pVstSettings->m_ModParams;
  if (name == "VST File name") {
    m_bModParamsShown = false;
    std::copy_n(mod, m_ParamCount, m_pProgramValues.begin());
    m_PlugInFile.assign(m_pVstSettings->m_VstFileName, strnlen(m_pVstSettings->m_VstFileName, CVstSettings::kFileNameLength));
    if (!m_PlugInFile.empty()) Folders().VstFolder = FolderOfFile(m_PlugInFile);
    UpdateControlStates();
  }
  if (name == "MIDI File name") RebuildMidiPage();
  MidiKeybrdCheckBox->setChecked(m_pVstSettings->m_bMidiInput);
  LoopCheckBox->setChecked(m_pVstSettings->m_bLoop);
  PauseCheckBox->setChecked(m_pVstSettings->m_bPaused);
  if (name == "Program index") {
    m_bModParamsShown = false;
    std::copy_n(mod, m_ParamCount, m_pProgramValues.begin());
    ProgramComboBox->setCurrentIndex(m_pVstSettings->m_ProgramIndex);
    m_ProgramToShow = m_pVstSettings->m_ProgramIndex;
  }
  m_bModParamsShown = name == "Mod params";
  if (m_bModParamsShown && m_ppHiddenSliders != nullptr)
    for (int i = 0; i < m_ParamCount; ++i)
      if (TMyTrackBar* slider = m_ppHiddenSliders[i]; slider != nullptr && !CVstSettings::FollowsProgram(mod[i]))
        slider->SetPosition(static_cast<int>(std::lround(mod[i] * 100.0f)));
  if (name == "Selected tracks")
    for (std::size_t k = 0; k < m_ppTrackBoxes.size(); ++k) m_ppTrackBoxes[k]->setChecked(IsTrackSelected(static_cast<int>(k)));
}

void TVstForm::UpdateControlStates() {
  const bool loaded = m_pVstSettings != nullptr && m_pVstSettings->m_VstFileName[0] != 0;
  for (QWidget* w : PlugInTabSheet->findChildren<QWidget*>())
    if (w != OpenFileButton && w != NoEmbedLabel) w->setEnabled(loaded);
  // The box stays as the plug-in last shown allows, whatever enabled the window's controls.
  ShowEditorChkBox->setEnabled(loaded && m_bEditorOffered);
  ClearButton->setEnabled(loaded);
  OpenFileButton->setEnabled(true);
  if (!loaded && isVisible()) OpenFileButton->setFocus();
  for (QWidget* w : std::initializer_list<QWidget*>{ProgramComboBox, HowToEditBtn, Label5, Label12}) w->setEnabled(loaded);
  if (!loaded) NotUseMidiLabel->hide();
  const bool file = m_pVstSettings != nullptr && m_pVstSettings->m_MidiFileName[0] != 0;
  for (QWidget* w : std::initializer_list<QWidget*>{CloseMidiFileButton, Label16, CurTimeValLabel, Label18, TotalTimeValLabel})
    w->setEnabled(file);
}

int TVstForm::MaxWindowHeight() const { return std::max({m_PlugInPageHeight, m_MidiPageHeight, m_ParamsPageHeight}); }

// ---- The display record ----

void TVstForm::ShowInfoForDisplay(CInfoForDisplay* info) {
  auto* record = dynamic_cast<CVstInfoForDisplay*>(info);
  if (record == nullptr) return;
  m_pInfo = record;
  try {
    bool shownLoaded = false;
    const bool loadedFlag = record->m_bPlugInLoaded.load();
    if (loadedFlag) {
      m_ModFirst = kMaxValues;
      m_ModLast = 0;
      m_pParamNames.clear();
      m_pParamTexts.clear();
      m_ParamCount = 0;
      ProgramComboBox->clear();
      m_bQuietEditorBox = true;
      if (record->m_bValid) {
        ShowPlugIn(*record);
        shownLoaded = true;
      } else {
        ShowNoPlugIn();
      }
      m_ParamsPageHeight = height() + ParamsTabSheet->mapTo(this, QPoint(0, 0)).y() + 82 + ParamHolder->height() + 14 - PageControl->height();
      setMaximumHeight(std::max(MaxWindowHeight(), minimumHeight()));
      m_bQuietEditorBox = false;
    }
    const bool programChanged = record->m_bProgramChanged.load();
    if (record->m_bValid && (loadedFlag || programChanged)) TakeProgramValues(*record);
    const bool automated = record->m_bAutomated.load();
    if (automated || record->m_bStringsRefreshed) ShowChangedRows(*record);
    if (record->m_bProgramChangedByPlugIn) {
      RecordModifiedReset();
      if (!IsUpdating() && m_pVstSettings != nullptr) {
        CBaseSettingInfo* program = Info("Program index");
        const auto reported = static_cast<short>(record->m_ReportedProgram.load());
        if (auto change = program->CreateChange(reported, 0)) {
          m_pVstSettings->m_ProgramIndex = reported;
          RecordSettingChange(ProgramComboBox, false, std::move(change));
        }
      }
    }
    // Moves in the plug-in's own editor: a gesture that the plug-in brackets with begin and end
    // edit is recorded when it ends; moves without brackets once the editor has been quiet.
    const std::int64_t now = NowMs();
    if (automated) {
      m_EditorChangeCount = static_cast<short>(m_EditorChangeCount + record->m_AutomateCount.load());
      m_LastEditorMove = now;
    }
    const bool ended = record->m_bEditEnded.exchange(false);
    if (m_EditorChangeCount != 0 && !m_bEditorMouseDown && record->m_OpenEdits.load() == 0 &&
        (ended || now - m_LastEditorMove >= Seams().s_EditorQuietMs))
      CommitEditorParamChanges();
    bool modShown = false;
    if (m_bModParamsShown) {
      m_bModParamsShown = false;
      modShown = true;
      TakeExecutedParams();
    }
    if ((m_ParamCount != 0 && loadedFlag) || shownLoaded || programChanged || modShown) RepaintParamPanels();
    // Time labels.
    if (record->m_MidiFileTime == -1.0f) {
      CurTimeValLabel->setText(kNone);
      TotalTimeValLabel->setText(kNone);
    } else {
      CurTimeValLabel->setText(FormatCurrentTime(record->m_MidiFileTime));
    }
    if (ShowEditorChkBox->isChecked() && !Devices().PlugInEditorVisible.load()) {
      m_bQuietEditorBox = true;
      ShowEditorChkBox->setChecked(false);
      ShowEditorChkBoxClick();
      m_bQuietEditorBox = false;
    }
  } catch (...) {
    // The window keeps what it showed.
  }
}

void TVstForm::ShowPlugIn(const CVstInfoForDisplay& record) {
  QFont plain = EffectValLabel->font();
  plain.setItalic(false);
  EffectValLabel->setFont(plain);
  const QString effect = Bounded(record.m_EffectName, sizeof record.m_EffectName);
  const QString product = Bounded(record.m_Product, sizeof record.m_Product);
  EffectValLabel->setText(effect == product || product.isEmpty() ? effect
                          : effect.isEmpty()                     ? product
                                                                 : effect + "  -  " + product);
  VendorValLabel->setText(Bounded(record.m_Vendor, sizeof record.m_Vendor));
  VendorVerValLabel->setText(QString::number(record.m_VendorVersion));
  NumInputsValLabel->setText(QString::number(record.m_NumInputs));
  NumOutputsValLabel->setText(QString::number(record.m_NumOutputs));
  if (record.m_pProgramNames != nullptr)
    for (int p = 0; p < std::min<int>(record.m_NumPrograms, kMaxValues); ++p)
      ProgramComboBox->addItem(Bounded(record.m_pProgramNames[p], sizeof record.m_pProgramNames[p]));
  ProgramComboBox->setCurrentIndex(m_ProgramToShow);
  m_ProgramToShow = 0;
  const auto yesNo = [](bool b) { return b ? "yes" : "no"; };
  IsSynthValLabel->setText(yesNo(record.m_bIsSynth));
  TakesMidiValLabel->setText(yesNo(record.m_bReceivesMidi));
  HasEditorLabel->setText(yesNo(record.m_bHasEditor));
  NotUseMidiLabel->setVisible(!record.m_bReceivesMidi);
  const bool editor = record.m_bHasEditor && Devices().PlugInEditorFactory != nullptr;
  m_bEditorOffered = editor;
  ShowEditorChkBox->setEnabled(editor);
  // A plug-in loaded shows its editor, also after the person closed the one before.
  ShowEditorChkBox->setChecked(editor);
  Devices().PlugInEditorVisible = true;
  NoEmbedLabel->setVisible(record.m_bHasEditor && Devices().PlugInEditorFactory == nullptr);
  // The window shows as many parameters as the setting holds values for.
  m_ParamCount = static_cast<short>(std::min<int>(record.m_NumParams, kMaxHidden));
  m_pParamNames.assign(static_cast<std::size_t>(m_ParamCount), {});
  m_pParamTexts.assign(static_cast<std::size_t>(m_ParamCount), {});
  for (int i = 0; i < m_ParamCount; ++i) {
    if (record.m_pParamNames != nullptr) strncpy(m_pParamNames[i].data(), record.m_pParamNames[i], kNameChars);
    if (record.m_pParamTexts != nullptr) strncpy(m_pParamTexts[i].data(), record.m_pParamTexts[i], kTextChars);
  }
  SizeParamPanels();
}

void TVstForm::ShowNoPlugIn() {
  QFont italic("Arial");
  italic.setItalic(true);
  EffectValLabel->setFont(italic);
  EffectValLabel->setText("No plug-in selected ");
  for (QLabel* l : {VendorValLabel, VendorVerValLabel, NumInputsValLabel, NumOutputsValLabel, TakesMidiValLabel,
                    HasEditorLabel, IsSynthValLabel, CurTimeValLabel})
    l->setText(kNone);
  m_bEditorOffered = false;
  ShowEditorChkBox->setEnabled(false);
  ShowEditorChkBox->setChecked(false);
  NoEmbedLabel->hide();
  SizeParamPanels();
}

void TVstForm::ShowEditorChkBoxClick() {
  ShowEditorChkBox->setStyleSheet(ShowEditorChkBox->isChecked() ? "background: white" : "");
  if (!m_bQuietEditorBox) Devices().PlugInEditorVisible = ShowEditorChkBox->isChecked();
}

// ---- Plug-in file ----

void TVstForm::RecordFileName(QObject* sender, const char* setting, const char* path) {
  auto* info = dynamic_cast<CTemplateSettingInfo<char>*>(Info(setting));
  if (info == nullptr) return;
  const int length = static_cast<int>(std::strlen(path));
  const int oldLength = static_cast<int>(strnlen(info->m_pValues, static_cast<std::size_t>(info->m_nElements)));
  const int n = std::min(std::max(length + 1, oldLength), info->m_nElements);
  std::unique_ptr<CBaseSettingInfo> record = info->CloneChange();
  auto* typed = static_cast<CTemplateSettingInfo<char>*>(record.get());
  typed->SetRange(0, n);
  typed->AllocPrev();
  for (int k = 0; k < n; ++k) {
    typed->m_pPrevValues[k] = info->m_pValues[k];
    const char c = k < length ? path[k] : '\0';
    typed->m_pValues[k] = c;
    info->m_pValues[k] = c;
  }
  RecordSettingChange(sender, false, std::move(record));
}

void TVstForm::RecordPlugInFileChange(const char* fileName) {
  if (m_pVstSettings == nullptr || !FileNameFits(fileName)) return;
  RecordModifiedReset();
  if (m_pVstSettings->m_ProgramIndex != 0 && !IsUpdating()) {
    if (auto change = Info("Program index")->CreateChange(0.0f, 0)) {
      m_pVstSettings->m_ProgramIndex = 0;
      RecordSettingChange(OpenFileButton, true, std::move(change));
    }
  }
  RecordFileName(OpenFileButton, "VST File name", fileName);
}

CUserFolders& TVstForm::Folders() {
  if (CEditorHost* host = Host()) return host->Folders();
  return m_OwnFolders;
}

void TVstForm::OpenFileButtonClick() {
  static constexpr const char* kCaption = "Open plug-in";
  static constexpr const char* kFilter = "plug-in libraries (*.so)";
  const std::string path =
      Seams().s_ChooseFile ? Seams().s_ChooseFile(kCaption, kFilter, Folders().VstFolder) : ChoosePlugInFile(this, kCaption, kFilter, Folders().VstFolder);
  if (!path.empty()) RecordPlugInFileChange(path.c_str());
}

void TVstForm::ClearButtonClick() { RecordPlugInFileChange(""); }

// ---- Parameters ----

bool TVstForm::FindChangedParamRange(const float* values, short* first, short* last) const {
  *first = kMaxValues;
  for (int i = 0; i < m_ParamCount; ++i)
    if (values[i] != m_pReferenceValues[i]) {
      *first = static_cast<short>(i);
      int j = m_ParamCount - 1;
      while (values[j] == m_pReferenceValues[j]) --j;
      *last = static_cast<short>(j);
      return true;
    }
  return false;
}

void TVstForm::TakeProgramValues(const CVstInfoForDisplay& record) {
  const float* snapshot = record.m_pCurSnapshot.load();
  if (snapshot == nullptr) return;
  std::copy_n(snapshot, m_ParamCount, m_pProgramValues.begin());
  std::copy_n(snapshot, m_ParamCount, m_pReferenceValues.begin());
  // The program's values become the defaults, so that a chart stores only what differs from
  // them. A value the person set (one that differs from the old default: a chart's value, an
  // edit undone) stays, and the plug-in holds it: it is the reference, and modified.
  if (auto* mod = dynamic_cast<CTemplateSettingInfo<float>*>(Info("Mod params"))) {
    for (int i = 0; i < mod->m_nElements; ++i) {
      const float value = mod->m_pValues[i];
      const bool set = !ElementTraits<float>::Equal(value, mod->m_pDefaults[i]) && !CVstSettings::FollowsProgram(value);
      const float program = i < m_ParamCount ? snapshot[i] : CVstSettings::kProgramValue;
      mod->m_pDefaults[i] = program;
      mod->m_pValues[i] = set ? value : program;
      if (set && i < m_ParamCount) m_pReferenceValues[i] = value;
    }
  }
  std::copy_n(m_pReferenceValues.begin(), m_ParamCount, m_pCurrentValues.begin());
  short first = 0, last = 0;
  if (FindChangedParamRange(m_pProgramValues.data(), &first, &last)) {
    m_ModFirst = first;
    m_ModLast = last;
  } else {
    m_ModFirst = 1000;
    m_ModLast = 0;
  }
}

void TVstForm::TakeExecutedParams() {
  // A value the person set is what the engine holds and gives the plug-in, which may report it
  // only a refresh later: the window takes it from the setting and never writes the setting
  // back from the plug-in's report. A parameter that follows the program keeps the report.
  for (int i = 0; i < m_ParamCount; ++i) {
    const float set = m_pVstSettings != nullptr ? m_pVstSettings->m_ModParams[i] : CVstSettings::kProgramValue;
    if (!CVstSettings::FollowsProgram(set)) m_pCurrentValues[i] = set;
    m_pReferenceValues[i] = m_pCurrentValues[i];
  }
  short first = 0, last = 0;
  if (FindChangedParamRange(m_pProgramValues.data(), &first, &last)) {
    m_ModFirst = first;
    m_ModLast = last;
  }
}

void TVstForm::ShowChangedRows(const CVstInfoForDisplay& record) {
  if (record.m_pParamValues == nullptr) return;
  float values[kMaxHidden];
  for (int i = 0; i < m_ParamCount; ++i) values[i] = record.m_pParamValues[i].load(std::memory_order_relaxed);
  // The rows differing from the values last shown.
  short first = kMaxValues, last = -1;
  for (int i = 0; i < m_ParamCount; ++i)
    if (values[i] != m_pCurrentValues[i]) {
      if (first == kMaxValues) first = static_cast<short>(i);
      last = static_cast<short>(i);
    }
  if (record.m_pParamTexts != nullptr)
    for (int i = 0; i < m_ParamCount; ++i) {
      m_pParamTexts[i].fill(0);
      strncpy(m_pParamTexts[i].data(), record.m_pParamTexts[i], kTextChars);
    }
  for (int i = first; i <= last; ++i) m_pCurrentValues[i] = values[i];
  RepaintParamPanels();
}

void TVstForm::RecordParamRange(QObject* sender, bool continued, const float* values, int first, int last) {
  auto* info = dynamic_cast<CTemplateSettingInfo<float>*>(Info("Mod params"));
  if (info == nullptr || first < 0 || last < first || last >= info->m_nElements) return;
  std::unique_ptr<CBaseSettingInfo> record = info->CloneChange();
  auto* typed = static_cast<CTemplateSettingInfo<float>*>(record.get());
  typed->SetRange(first, last - first + 1);
  typed->AllocPrev();
  for (int i = first; i <= last; ++i) {
    typed->m_pPrevValues[i - first] = info->m_pValues[i];
    typed->m_pValues[i] = values[i];
    info->m_pValues[i] = values[i];
  }
  RecordSettingChange(sender, continued, std::move(record));
}

void TVstForm::RecordModifiedReset() {
  if (m_ModFirst > m_ModLast) return;
  RecordParamRange(ParamScrollBox, true, m_pProgramValues.data(), m_ModFirst, m_ModLast);
}

void TVstForm::ProgramComboBoxChange(int index) {
  if (IsUpdating() || m_pVstSettings == nullptr) return;
  RecordModifiedReset();
  if (auto change = Info("Program index")->CreateChange(static_cast<float>(index), 0)) {
    m_pVstSettings->m_ProgramIndex = static_cast<short>(index);
    RecordSettingChange(ProgramComboBox, false, std::move(change));
  }
}

void TVstForm::CommitEditorParamChanges() {
  short first = 0, last = 0;
  if (m_EditorChangeCount != 0 && m_pVstSettings != nullptr &&
      FindChangedParamRange(m_pCurrentValues.data(), &first, &last) &&
      !std::equal(m_pCurrentValues.begin() + first, m_pCurrentValues.begin() + last + 1,
                  m_pVstSettings->m_ModParams + first)) {
    std::copy(m_pReferenceValues.begin() + first, m_pReferenceValues.begin() + last + 1,
              m_pVstSettings->m_ModParams + first);
    RecordParamRange(ParamScrollBox, false, m_pCurrentValues.data(), first, last);
    LastRecorded().m_bGradualPossible = m_EditorChangeCount > 1;
  }
  m_EditorChangeCount = 0;
  m_bEditorMouseDown = false;
}

void TVstForm::StepEditedValue(float step) {
  if (EditBox() == nullptr || m_pEditInfo == nullptr) return;
  double v = m_pEditInfo->GetScaledValue(m_EditElement) + step;
  v = std::trunc(v * 1000.0 + 0.49999999) * 0.001 + 0.00000001;
  v = std::clamp(v, 0.0, 1.0);
  std::unique_ptr<CBaseSettingInfo> record = m_pEditInfo->CreateChange(static_cast<float>(v), m_EditElement);
  if (!record) return;
  m_pEditInfo->SetValue(m_EditElement, record->GetValue(m_EditElement));
  RecordSettingChange(Edit1, false, std::move(record));
  Edit1->setText(QString::number(v, 'g', 6));
}

void TVstForm::ValuesDrawingPanelMouseDown(Qt::MouseButton button, int y) {
  if (m_PlugInFile.empty() || m_ParamCount == 0) return;
  const int row = (y - 4) / kRowHeight;
  if (y < 4 || row >= m_ParamCount) return;
  CBaseSettingInfo* mod = Info("Mod params");
  if (button == Qt::LeftButton) {
    DummyLabel->setGeometry(ValuesDrawingPanel->x() - 3, ValuesDrawingPanel->y() + kRowHeight * row + 4, kValuesWidth,
                            kRowHeight);
    DummyLabel->setText(QString::number(m_pReferenceValues[row], 'f', 3));
    OpenEditBox(mod, row, DummyLabel, 0.0f, 1.0f, nullptr, ParamHolder);
  } else if (button == Qt::RightButton) {
    TMyTrackBar* slider = m_ppHiddenSliders != nullptr ? m_ppHiddenSliders[row] : nullptr;
    if (slider == nullptr) slider = CreateParamTrackBar(row);
    if (slider != nullptr) MyTBarMouseDown(slider, Qt::RightButton);
  }
}

TMyTrackBar* TVstForm::CreateParamTrackBar(int index) {
  CBaseSettingInfo* mod = Info("Mod params");
  if (mod == nullptr || index < 0 || index >= kMaxHidden) return nullptr;
  auto* slider = new TMyTrackBar(Qt::Horizontal, ParamsTabSheet);
  slider->hide();
  slider->SetRange(0, 100);
  slider->SetPosition(static_cast<int>(std::lround(mod->GetValue(index) * 100.0)));
  auto* label = new QLabel(ParamsTabSheet);
  label->hide();
  BindControl(mod, index, slider, label, nullptr, 1.0f);
  slider->OnChange = [this](TMyTrackBar* s) { ParamTrackBarChange(s); };
  return slider;
}

TMyTrackBar* TVstForm::GetMidiTrackBar(const CMidiControlInfo* record, int element) {
  if (m_ppHiddenSliders == nullptr || element < 0 || element >= kMaxHidden) return nullptr;
  if (record != nullptr && (record->m_Status != 0 || record->m_Controller != 0)) {
    if (m_ppHiddenSliders[element] == nullptr) CreateParamTrackBar(element);
    return nullptr;
  }
  return m_ppHiddenSliders[element];
}

void TVstForm::MidiControlChanged(int element, bool assigned) {
  if (m_ppHiddenSliders == nullptr || element < 0 || element >= kMaxHidden) return;
  if (!assigned) {
    if (TMyTrackBar* slider = m_ppHiddenSliders[element]) slider->deleteLater();
    if (QLabel* label = m_ppHiddenLabels[element]) label->deleteLater();
    m_ppHiddenSliders[element] = nullptr;
    m_ppHiddenLabels[element] = nullptr;
  }
  ValuesDrawingPanel->update();
}

void TVstForm::ParamTrackBarChange(TMyTrackBar* sender) {
  if (IsUpdating() || m_pVstSettings == nullptr) return;
  const float v = 0.01f * static_cast<float>(sender->GetPosition());
  CBaseSettingInfo* mod = Info("Mod params");
  if (auto change = mod->CreateChange(v, sender->Tag)) {
    m_pVstSettings->m_ModParams[sender->Tag] = v;
    RecordSettingChange(sender, false, std::move(change));
  }
}

// ---- Painting ----

QRgb TVstForm::ParamColour(int i) const {
  return HighLightCheckBox->isChecked() && m_pCurrentValues[i] != m_pProgramValues[i] ? kModifiedColour : kValuesColour;
}

QString TVstForm::RowText(int i, int column) const {
  switch (column) {
    case 0: {
      const QString name = i < static_cast<int>(m_pParamNames.size()) ? QString::fromLocal8Bit(m_pParamNames[i].data()) : "";
      const bool bold = i == m_HoverRow;
      return QString::number(i) + QString(i < 10 ? (bold ? 3 : 4) : 2, ' ') + name;
    }
    case 1:
      return i < static_cast<int>(m_pParamTexts.size()) ? QString::fromLocal8Bit(m_pParamTexts[i].data()) : "";
    default:
      return QString::number(m_pCurrentValues[i], 'g', 3);
  }
}

std::pair<int, int> TVstForm::VisibleRows() const {
  const int scroll = ParamScrollBox->verticalScrollBar()->value();
  const int from = std::max(0, (scroll - 4) / kRowHeight);
  const int to = std::min((ParamScrollBox->viewport()->height() + scroll + 6) / kRowHeight, static_cast<int>(m_ParamCount));
  return {from, to};
}

void TVstForm::PaintParamPanel(QWidget* panel, int column) {
  QPainter painter(panel);
  painter.fillRect(panel->rect(), QColor(column == 2 ? kValuesColour : kPanelColour));
  if (m_ParamCount == 0) return;
  const auto [from, to] = VisibleRows();
  for (int i = from; i < to; ++i) {
    const QRect row(0, kRowHeight * i + 4, panel->width(), kRowHeight);
    const bool midi = column == 2 && m_ppHiddenSliders != nullptr && m_ppHiddenSliders[i] != nullptr &&
                      m_ppHiddenSliders[i]->HasController();
    painter.fillRect(row, QColor(midi ? kMidiSliderColour : ParamColour(i)));
    QFont font = panel->font();
    font.setBold(i == m_HoverRow);
    painter.setFont(font);
    painter.setPen(i == m_HoverRow ? QColor(0, 0, 255) : QColor(Qt::black));
    painter.drawText(row.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, RowText(i, column));
  }
}

void TVstForm::RepaintParamPanels() {
  ParamNamesDrawingPanel->update();
  ParamDisplayDrawingPanel->update();
  ValuesDrawingPanel->update();
}

void TVstForm::SizeParamPanels() {
  const int height = m_ParamCount > 0 ? kRowHeight * m_ParamCount + 4 : 0;
  const QFontMetrics metrics(ParamNamesDrawingPanel->font());
  m_NameWidth = 0;
  m_TextWidth = 0;
  for (int i = 0; i < m_ParamCount; ++i) {
    m_NameWidth = std::max(m_NameWidth, metrics.horizontalAdvance(QString::number(i) + "   " + m_pParamNames[i].data()));
    m_TextWidth = std::max(m_TextWidth, metrics.horizontalAdvance(QString(" ") + m_pParamTexts[i].data()));
  }
  ParamHolder->resize(ParamScrollBox->viewport()->width(), height);
  LayoutParamPanels();
}

void TVstForm::LayoutParamPanels() {
  const int width = ParamHolder->width();
  const int h = ParamHolder->height();
  const int valuesLeft = width - kValuesWidth;
  ValuesDrawingPanel->setGeometry(valuesLeft, 0, kValuesWidth, h);
  const int split = std::clamp((valuesLeft + m_NameWidth) / 2 - m_TextWidth / 2, 0, std::max(valuesLeft, 0));
  ParamDisplayDrawingPanel->setGeometry(split, 0, valuesLeft + 1 - split, h);
  ParamNamesDrawingPanel->setGeometry(0, 0, split + 1, h);
  ParamDisplayDrawingPanel->raise();
  ValuesDrawingPanel->raise();
}

void TVstForm::DrawingPanelMouseMove(int y) {
  if (m_PlugInFile.empty() || m_ParamCount == 0) return;
  const int row = (y - 4) / kRowHeight;
  if (row == m_HoverRow || Edit1->isVisible()) return;
  ClearHoverRow();
  m_HoverRow = row < m_ParamCount ? row : -1;
  RepaintParamPanels();
}

void TVstForm::ClearHoverRow() {
  if (m_HoverRow == -1) return;
  m_HoverRow = -1;
  RepaintParamPanels();
}

// ---- MIDI page ----

bool TVstForm::IsTrackSelected(int k) const {
  if (m_pVstSettings == nullptr || k < 0 || k >= kMaxTrackBoxes) return false;
  return (static_cast<unsigned char>(m_pVstSettings->m_SelectedTracks[k / 8]) >> (k % 8)) & 1;
}

unsigned char TVstForm::TrackSelectionByte(int k, bool selected) const {
  auto b = static_cast<unsigned char>(m_pVstSettings->m_SelectedTracks[k / 8]);
  const auto bit = static_cast<unsigned char>(1u << (k % 8));
  return selected ? static_cast<unsigned char>(b | bit) : static_cast<unsigned char>(b & ~bit);
}

void TVstForm::RecordCheckBox(QCheckBox* box, const char* setting) {
  if (IsUpdating() || m_pVstSettings == nullptr) return;
  RecordValue(box, Info(setting), 0, box->isChecked() ? 1.0 : 0.0, false);
}

void TVstForm::MuteTrackCheckBox(QCheckBox* box) {
  if (IsUpdating() || m_pVstSettings == nullptr) return;
  const int k = box->property("Tag").toInt();
  const unsigned char b = TrackSelectionByte(k, box->isChecked());
  CBaseSettingInfo* tracks = Info("Selected tracks");
  if (auto change = tracks->CreateChange(static_cast<float>(static_cast<signed char>(b)), k / 8)) {
    m_pVstSettings->m_SelectedTracks[k / 8] = static_cast<char>(b);
    RecordSettingChange(box, false, std::move(change));
  }
}

void TVstForm::RecordClearTrackSelection(QObject* sender) {
  auto* info = dynamic_cast<CTemplateSettingInfo<char>*>(Info("Selected tracks"));
  if (info == nullptr || std::all_of(info->m_pValues, info->m_pValues + info->m_nElements, [](char c) { return c == 0; }))
    return;
  std::unique_ptr<CBaseSettingInfo> record = info->CloneChange();
  auto* typed = static_cast<CTemplateSettingInfo<char>*>(record.get());
  typed->SetRange(0, info->m_nElements);
  typed->AllocPrev();
  for (int k = 0; k < info->m_nElements; ++k) {
    typed->m_pPrevValues[k] = info->m_pValues[k];
    typed->m_pValues[k] = 0;
    info->m_pValues[k] = 0;
  }
  RecordSettingChange(sender, true, std::move(record));
}

void TVstForm::RecordMidiFileChange(QObject* sender, const char* path) {
  if (m_pVstSettings == nullptr || IsUpdating()) return;
  RecordClearTrackSelection(sender);
  RecordFileName(sender, "MIDI File name", path);
}

void TVstForm::ReadMidiFileToEnd(CMidiFile* file) {
  CEventInfo event;
  while (!file->m_bAllEnded && file->ReadEvent(event)) {
  }
  file->m_EndTime = file->m_TempoTime;
}

QString TVstForm::FormatTotalTime(float seconds) { return QString::number(seconds, 'f', 2); }

QString TVstForm::FormatCurrentTime(float seconds) {
  return QString::number(std::trunc(static_cast<double>(seconds) * 100.0) / 100.0, 'g', 15);
}

void TVstForm::RebuildMidiPage() {
  m_MidiFileName.assign(m_pVstSettings->m_MidiFileName,
                        strnlen(m_pVstSettings->m_MidiFileName, CVstSettings::kFileNameLength));
  // A box may be the sender of the change being shown: it goes once its event is over.
  for (QCheckBox* box : m_ppTrackBoxes) {
    box->hide();
    box->deleteLater();
  }
  m_ppTrackBoxes.clear();
  m_TrackCount = 0;
  MidiFileValLabel->setToolTip(QString::fromStdString(m_MidiFileName));
  MidiFileValLabel->setText(m_MidiFileName.empty() ? QString(kNone) : FileNamePart(m_MidiFileName));
  CloseMidiFileButton->setEnabled(!m_MidiFileName.empty());
  if (!m_MidiFileName.empty()) {
    Panel1->setStyleSheet("");
    auto file = std::make_unique<CMidiFile>(m_MidiFileName.c_str(), 0, false);
    ReadMidiFileToEnd(file.get());
    TotalTimeValLabel->setText(FormatTotalTime(file->m_TempoTime));
    m_TrackCount = file->m_NumTracks;
    // One box per selectable track: the tracks after the tempo track, or a format 0 file's one.
    for (int k = 0; k < file->SelectableTrackCount() && k < kMaxTrackBoxes; ++k) {
      const auto index = static_cast<std::size_t>(file->SelectableTrack(k));
      const CTrackInfo* track = file->m_ppTracks ? file->m_ppTracks[index].get() : nullptr;
      auto* box = new QCheckBox(track != nullptr ? Bounded(track->m_Name, sizeof track->m_Name) : QString(),
                                TrackSelectPanel);
      box->setProperty("Tag", k);
      box->move(3, kRowHeight * k + 4);
      box->adjustSize();
      box->setChecked(IsTrackSelected(k));
      box->show();
      connect(box, &QCheckBox::clicked, this, [this, box] { MuteTrackCheckBox(box); });
      m_ppTrackBoxes.push_back(box);
    }
  } else {
    if (isVisible()) OpenMidiFileButton->setFocus();
    CurTimeValLabel->setText(kNone);
    TotalTimeValLabel->setText(kNone);
    Panel1->setStyleSheet("color: grey");
  }
  const int boxes = static_cast<int>(m_ppTrackBoxes.size());
  TrackSelectPanel->resize(std::max(TrackScrollBox->viewport()->width(), 100), std::max(kRowHeight * boxes + 8, 0));
  m_MidiPageHeight = 140 + TrackSelectPanel->height() + 14 + 40;
  setMaximumHeight(std::max(MaxWindowHeight(), minimumHeight()));
  UpdateControlStates();
}

// ---- Window events ----

bool TVstForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress && EditBox() != nullptr) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const float step = key == Qt::Key_PageUp ? 0.1f : key == Qt::Key_PageDown ? -0.1f : key == Qt::Key_Up ? 0.01f
                     : key == Qt::Key_Down ? -0.01f : 0.0f;
    if (step != 0.0f) {
      StepEditedValue(step);
      return true;
    }
  }
  // A click on the page beside the rows ends the value entry.
  if (event->type() == QEvent::MouseButtonPress && (watched == ParamsTabSheet || watched == ParamScrollBox->viewport()))
    CloseEditBox();
  // The list's rows span the scroll box's viewport, whose size a hidden page learns only when
  // it shows (and a scroll bar that comes or goes changes it too).
  if (event->type() == QEvent::Resize && watched == ParamScrollBox->viewport()) {
    ParamHolder->resize(ParamScrollBox->viewport()->width(), ParamHolder->height());
    LayoutParamPanels();
  }
  if (event->type() == QEvent::Resize && (watched == PageControl || watched == ParamsTabSheet || watched == MidiTabSheet)) {
    const int w = ParamsTabSheet->width();
    const int h = ParamsTabSheet->height();
    ParamScrollBox->setGeometry(0, 82, w, std::max(h - 82, 20));
    HowToEditBtn->move(w - HowToEditBtn->width() - 10, HowToEditBtn->y());
    TrackScrollBox->setGeometry(8, 138, std::max(MidiTabSheet->width() - 72, 60), std::max(MidiTabSheet->height() - 143, 20));
    TrackSelectPanel->resize(std::max(TrackScrollBox->viewport()->width(), 100), TrackSelectPanel->height());
  }
  return TComponentForm::eventFilter(watched, event);
}

void TVstForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) CurrentVstForm() = this;
  TComponentForm::changeEvent(event);
}

void TVstForm::closeEvent(QCloseEvent* event) {
  if (CurrentVstForm() == this) CurrentVstForm() = nullptr;
  TComponentForm::closeEvent(event);
}

void TVstForm::resizeEvent(QResizeEvent* event) {
  PageControl->setGeometry(0, 0, width(), height());
  TComponentForm::resizeEvent(event);
}

bool VstFormOpen() { return CurrentVstForm() != nullptr; }

void VstEditorMouseDown() {
  if (CurrentVstForm()) CurrentVstForm()->EditorMouseDown();
}

void CommitVstEditorChanges() {
  if (CurrentVstForm()) CurrentVstForm()->CommitEditorParamChanges();
}

std::vector<CPlugInEditorOnScreen> ShownPlugInEditors() {
  std::vector<CPlugInEditorOnScreen> shown;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (dynamic_cast<CPlugInEditorWindow*>(top) != nullptr && top->isVisible()) shown.push_back({top, nullptr});
  if (shown.empty()) return shown;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* form = qobject_cast<TVstForm*>(top);
    if (form == nullptr || !form->isVisible() || form->m_pVstSettings == nullptr) continue;
    const auto* vst = dynamic_cast<const CVst*>(form->m_pVstSettings->m_pComponent);
    const CPlugInHolder* holder = vst != nullptr ? vst->Holder() : nullptr;
    auto* editor = holder != nullptr ? dynamic_cast<QWidget*>(holder->EditorWindow()) : nullptr;
    for (CPlugInEditorOnScreen& e : shown)
      if (e.m_pEditor == editor) e.m_pPlugInWindow = form;
  }
  return shown;
}

std::vector<QRect> VstFormFrames() {
  std::vector<QRect> frames;
  TVstForm* current = CurrentVstForm();
  if (current != nullptr && current->isVisible()) frames.push_back(current->frameGeometry());
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TVstForm*>(top); form != nullptr && form != current && form->isVisible())
      frames.push_back(form->frameGeometry());
  return frames;
}

}  // namespace tarvex
