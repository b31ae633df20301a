#pragma once
// The editor window of the read-file component: chooses or closes the WAV file (a file of another
// rate changes the sub-group's rate in the same undo step, after the main timer's rate check),
// shows its format and length, sets the level, moves the play position with a slider, a start
// button, pause and two held scrub buttons, switches loop mode, and follows the component's live
// position. GUI thread.

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <string>

#include "componentwindows/TComponentForm.h"

namespace tarvex {

class CReadFileSettings;
class TVolume_Form;

// A non-native file dialog of the WAV files whose accept asks a can-close check first (a refused
// name keeps it open).
class TCheckedFileDialog final : public QFileDialog {
  Q_OBJECT
 public:
  TCheckedFileDialog(QWidget* parent, std::function<bool(const std::string&)> canClose, AcceptMode mode,
                     const QString& filter, const std::string& folder);
  void accept() override;

 private:
  std::function<bool(const std::string&)> m_CanClose;
};

class TReadFileForm : public TComponentForm {
  Q_OBJECT
 public:
  explicit TReadFileForm(QWidget* owner);

  void UpdateControlStates() override;
  void ShowInfoForDisplay(CInfoForDisplay* info) override;
  void SetupControls() override;
  void BindSettings(CSettings* settings) override;
  void UpdateControl(CBaseSettingInfo* info) override;
  void SampleRateChanged() override { ShowFileInfo(); }

  void OpenFileButtonClick();
  void ClearButtonClick();
  // Whether the dialog may close with the named file; shows why not.
  bool OpenDialogCanClose(const std::string& name);
  void SpdBtnMouseDown(QToolButton* sender);
  void SpdButtonMouseUp(QToolButton* sender);
  void StartSpeedBtnClick() { RecordPositionChange(StartSpeedBtn, 0); }
  void PauseSpeedBtnClick();
  void PositionMyTBarChange();
  void LoopSpdButtonClick();

  void RecordFileChange(const std::string& name);
  // Records "Position" at the frame that holds the byte position (clamped to the setting's range).
  void RecordPositionChange(QObject* sender, std::int64_t position);
  void ScrubStep();
  void ShowFileInfo();
  static void ShowSeconds(QLabel* label, double seconds);

  QTabWidget* PageControl1 = nullptr;
  QWidget* FileTabSheet = nullptr;
  QWidget* LevelTabSheet = nullptr;
  QWidget* PositionTabSheet = nullptr;
  QWidget* LoopTabSheet = nullptr;
  QPushButton* OpenFileButton = nullptr;
  QPushButton* ClearButton = nullptr;
  QLabel* F_NameLabel = nullptr;
  QLabel* LengthNumLabel = nullptr;
  QLabel* SRateLevelLabel = nullptr;
  QLabel* NumChnlsLabel = nullptr;
  QLabel* NumBitsLabel = nullptr;
  QLabel* StartPosNumLabel = nullptr;
  QLabel* EndPosNumLabel = nullptr;
  TMyTrackBar* PositionMyTBar = nullptr;
  QToolButton* StartSpeedBtn = nullptr;
  QToolButton* RewindSpeedBtn = nullptr;
  QToolButton* PauseSpeedBtn = nullptr;
  QToolButton* FFSpeedBtn = nullptr;
  QCheckBox* LoopCheckBox = nullptr;
  // The open dialog's folder: the program's WAV folder, then the folder of the file shown.
  std::string m_DialogFolder;

  bool m_bRewindHeld = false;
  bool m_bSliderHeld = false;  // the left button holds the position slider
  bool m_bForwardHeld = false;
  std::string m_ChosenFile;
  TVolume_Form* m_pLevelPage = nullptr;
  CReadFileSettings* m_pReadSettings = nullptr;
  std::uint32_t m_BytesPerSecond = 0;
  std::uint32_t m_DisplayedPosition = 0;

 private:
  std::uint32_t SubGroupRate() const;
  // The user is dragging or key-stepping the position slider.
  bool SliderHeld() const;
  // "Position" of slider position p: data length x p / 100, in 64 bits.
  std::int64_t SliderBytes(int p) const;
  void RecordInt(QObject* sender, const char* name, double value, bool continued);
};

}  // namespace tarvex
