#pragma once
// The editor window of the VST plug-in component: a "Plug-in" page that chooses and closes the
// plug-in library and shows what it reports, a "Parameters" page with the program list and one
// drawn row per parameter, and a "MIDI" page with the MIDI input, the MIDI file and its tracks.
// It turns what the plug-in does by itself (program changes, gestures in its own editor) into
// recorded setting changes. GUI thread only.

#include <QCheckBox>
#include <QPointer>
#include <QScrollArea>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "componentwindows/TComponentForm.h"
#include "widgets/CEditorHost.h"

namespace tarvex {

class CMidiFile;
class CVstInfoForDisplay;
class CVstSettings;

// The part of TVstForm its windows share, kept with the application (the reason is at its
// accessor).
struct CVstFormSeams {
  // Moves of the plug-in's editor without a begin and end edit around them are recorded once
  // no further move came for this long (milliseconds).
  int s_EditorQuietMs = 400;
  // Chooses a file (caption, filter, start folder); empty when cancelled. Tests answer here.
  std::function<std::string(const char*, const char*, const std::string&)> s_ChooseFile;
};

class TVstForm : public TComponentForm {
  Q_OBJECT
 public:
  static constexpr int kMaxValues = 10000;
  static constexpr int kMaxHidden = 512;
  static constexpr int kMaxTrackBoxes = 64;
  static constexpr int kRowHeight = 15;
  static constexpr int kNameChars = 30;
  static constexpr int kTextChars = 20;
  static constexpr QRgb kPanelColour = qRgb(228, 224, 212);
  static constexpr QRgb kValuesColour = qRgb(222, 218, 203);
  static constexpr QRgb kModifiedColour = qRgb(252, 252, 252);
  // The window's seams, one set kept with the application (tests set them before a window
  // exists). GUI thread.
  static CVstFormSeams& Seams();

  explicit TVstForm(QWidget* owner);
  ~TVstForm() override;

  bool UsesHiddenMidiSliders() override { return true; }
  void UpdateControlStates() override;
  void MidiControlChanged(int element, bool assigned) override;
  TMyTrackBar* GetMidiTrackBar(const CMidiControlInfo* record, int element) override;
  void ShowInfoForDisplay(CInfoForDisplay* info) override;
  void BindSettings(CSettings* settings) override;
  void UpdateControl(CBaseSettingInfo* info) override;

  // ---- Plug-in page ----
  void RecordPlugInFileChange(const char* fileName);
  void OpenFileButtonClick();
  void ClearButtonClick();
  void ShowEditorChkBoxClick();
  int MaxWindowHeight() const;

  // ---- Parameters page ----
  // Records the moves made in the plug-in's own editor since the gesture began as one change.
  void CommitEditorParamChanges();
  // The application's left button went down while this window is current.
  void EditorMouseDown() {
    m_bEditorMouseDown = true;
    m_EditorChangeCount = 0;
  }
  bool FindChangedParamRange(const float* values, short* first, short* last) const;
  QRgb ParamColour(int i) const;
  void ProgramComboBoxChange(int index);
  void ValuesDrawingPanelMouseDown(Qt::MouseButton button, int y);
  void DrawingPanelMouseMove(int y);
  void ClearHoverRow();
  void ParamTrackBarChange(TMyTrackBar* sender);
  TMyTrackBar* CreateParamTrackBar(int index);
  // Steps the edited parameter by step (the arrow and page keys of the edit box).
  void StepEditedValue(float step);
  void LayoutParamPanels();
  // The rows of the visible part of the list: [first, last).
  std::pair<int, int> VisibleRows() const;
  void PaintParamPanel(QWidget* panel, int column);
  QString RowText(int i, int column) const;

  // ---- MIDI page ----
  void RebuildMidiPage();
  bool IsTrackSelected(int k) const;
  unsigned char TrackSelectionByte(int k, bool selected) const;
  void RecordClearTrackSelection(QObject* sender);
  void RecordMidiFileChange(QObject* sender, const char* path);
  static void ReadMidiFileToEnd(CMidiFile* file);
  void RecordCheckBox(QCheckBox* box, const char* setting);
  void MuteTrackCheckBox(QCheckBox* box);
  static QString FormatTotalTime(float seconds);
  static QString FormatCurrentTime(float seconds);

  // Pages and their controls.
  QTabWidget* PageControl = nullptr;
  QWidget* PlugInTabSheet = nullptr;
  QWidget* ParamsTabSheet = nullptr;
  QWidget* MidiTabSheet = nullptr;
  QPushButton* OpenFileButton = nullptr;
  QPushButton* ClearButton = nullptr;
  QLabel* EffectValLabel = nullptr;
  QLabel* VendorVerValLabel = nullptr;
  QLabel* VendorValLabel = nullptr;
  QLabel* NumInputsValLabel = nullptr;
  QLabel* NumOutputsValLabel = nullptr;
  QLabel* IsSynthValLabel = nullptr;
  QLabel* TakesMidiValLabel = nullptr;
  QLabel* HasEditorLabel = nullptr;
  QLabel* NoEmbedLabel = nullptr;
  QCheckBox* ShowEditorChkBox = nullptr;
  QLabel* Label5 = nullptr;
  QComboBox* ProgramComboBox = nullptr;
  QCheckBox* HighLightCheckBox = nullptr;
  QLabel* Label12 = nullptr;
  QPushButton* HowToEditBtn = nullptr;
  QScrollArea* ParamScrollBox = nullptr;
  QWidget* ParamHolder = nullptr;
  QWidget* ParamNamesDrawingPanel = nullptr;
  QWidget* ParamDisplayDrawingPanel = nullptr;
  QWidget* ValuesDrawingPanel = nullptr;
  QLabel* DummyLabel = nullptr;
  QLabel* NotUseMidiLabel = nullptr;
  QCheckBox* MidiKeybrdCheckBox = nullptr;
  QLabel* MidiFileValLabel = nullptr;
  QPushButton* OpenMidiFileButton = nullptr;
  QPushButton* CloseMidiFileButton = nullptr;
  QLabel* Label16 = nullptr;
  QLabel* CurTimeValLabel = nullptr;
  QLabel* Label18 = nullptr;
  QLabel* TotalTimeValLabel = nullptr;
  QCheckBox* PauseCheckBox = nullptr;
  QCheckBox* LoopCheckBox = nullptr;
  QLabel* Panel1 = nullptr;
  QScrollArea* TrackScrollBox = nullptr;
  QWidget* TrackSelectPanel = nullptr;

  // Fields.
  CVstSettings* m_pVstSettings = nullptr;
  bool m_bEditorMouseDown = false;
  bool m_bQuietEditorBox = false;
  bool m_bModParamsShown = false;
  // The plug-in shown has an editor that can be embedded here.
  bool m_bEditorOffered = false;
  short m_ModFirst = 1000;
  short m_ModLast = 0;
  short m_EditorChangeCount = 0;
  short m_ParamCount = 0;
  std::string m_PlugInFile;
  std::string m_MidiFileName;
  int m_PlugInPageHeight = 0;
  int m_ProgramToShow = 0;
  int m_TrackCount = 0;
  std::vector<float> m_pProgramValues, m_pReferenceValues, m_pCurrentValues;
  CVstInfoForDisplay* m_pInfo = nullptr;
  std::vector<std::array<char, kNameChars + 1>> m_pParamNames;
  std::vector<std::array<char, kTextChars + 1>> m_pParamTexts;
  TMyTrackBar** m_ppHiddenSliders = nullptr;
  QLabel** m_ppHiddenLabels = nullptr;
  std::vector<QCheckBox*> m_ppTrackBoxes;
  int m_NameWidth = 0;
  int m_TextWidth = 0;
  int m_HoverRow = -1;
  int m_ParamsPageHeight = 0;
  int m_MidiPageHeight = 0;
  // Milliseconds (steady clock) of the last move reported by the plug-in's editor.
  std::int64_t m_LastEditorMove = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowPlugIn(const CVstInfoForDisplay& record);
  void ShowNoPlugIn();
  void TakeProgramValues(const CVstInfoForDisplay& record);
  void ShowChangedRows(const CVstInfoForDisplay& record);
  // An executed "Mod params" change shown: the values it holds become the rows' known values.
  void TakeExecutedParams();
  void RecordModifiedReset();
  // A change record of "Mod params" whose elements [first, last] take values[first..last].
  void RecordParamRange(QObject* sender, bool continued, const float* values, int first, int last);
  // A text change of a file name setting (zeros after the terminator, up to the old length).
  void RecordFileName(QObject* sender, const char* setting, const char* path);
  bool FileNameFits(const char* path);
  void SizeParamPanels();
  void RepaintParamPanels();
  CBaseSettingInfo* Info(const char* name) const;
  std::string ChooseFile(const char* caption, const char* filter, const std::string& folder);
  // The host's plug-in and MIDI folders; a window without a host keeps its own.
  CUserFolders& Folders();
  CUserFolders m_OwnFolders;
};


}  // namespace tarvex
