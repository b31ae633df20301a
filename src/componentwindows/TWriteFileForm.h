#pragma once
// The editor window of the write-file component: chooses and closes the WAV file it records into
// (a file of another rate changes the sub-group's rate, after the main timer's rate check), sets
// the bit depth and channel count of a new file, pause, continuous mode and the maximum length,
// and shows the writer's status, length, position and the progress of a copy or rearrangement.
// Also the modal "Write options" dialog that asks whether an existing file is erased or written
// after. GUI thread.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "componentwindows/TComponentForm.h"

namespace tarvex {

class CWriteFileComp;
class CWriteFileSettings;
class TBevelWithCanvas;
class TMainForm;

class TWriteFileForm : public TComponentForm {
  Q_OBJECT
 public:
  static constexpr float kInvalidNumber = -2147483648.0f;
  static constexpr std::uint32_t kEditReminderMs = 5000;
  static constexpr std::uint32_t kBlinkMs = 5000;
  static constexpr std::uint32_t kLengthPaintMs = 150;
  static constexpr std::uint32_t kCloseWaitMs = 1000;
  static constexpr std::int64_t kCloseWaitLimitMs = 30000;

  explicit TWriteFileForm(QWidget* owner);
  ~TWriteFileForm() override;

  void ShowInfoForDisplay(CInfoForDisplay* info) override;
  void SetupControls() override;
  void BindSettings(CSettings* settings) override;
  void UpdateControl(CBaseSettingInfo* info) override;
  void SampleRateChanged() override;

  void OpenFileButtonClick();
  // Whether the save dialog may close with the named file; shows why not.
  bool SaveDialog1CanClose(const std::string& name);
  void ClearButtonClick();
  void Edit2Change();
  void Edit2KeyPress(int key);
  void Edit2Click();
  void SetMaxLenButtonClick() { Edit2KeyPress(Qt::Key_Return); }

  void RecordFileChange(const std::string& name);
  bool CheckExistingFile(const std::string& name);
  static QString StatusText(int status);
  void ShowLengthValue(float length);
  void PaintNumberBevel(TBevelWithCanvas* bevel, float value);
  void SetProgress(int percent);
  void EndMaxLengthEdit(bool restore);
  static float ParseNumber(const QString& text);

  QTabWidget* PageControl1 = nullptr;
  QWidget* FileTabSheet = nullptr;
  QWidget* ModeTabSheet = nullptr;
  QPushButton* OpenFileButton = nullptr;
  QPushButton* ClearButton = nullptr;
  QLabel* FileNameLabel = nullptr;
  QComboBox* ChnlsCBox = nullptr;
  QComboBox* BitsCBox = nullptr;
  QLabel* StatusLabel = nullptr;
  TBevelWithCanvas* LengthNumBev = nullptr;
  QLabel* PosTextLabel = nullptr;
  TBevelWithCanvas* PosNumBev = nullptr;
  QCheckBox* PauseCheckBox = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* SetMaxLenButton = nullptr;
  QLabel* Label7 = nullptr;
  QCheckBox* LoopCheckBox = nullptr;
  QWidget* Bevel9 = nullptr;

  std::string m_ChosenName;
  CWriteFileSettings* m_pWriteSettings = nullptr;
  QProgressBar* m_pProgressBar = nullptr;
  std::uint8_t m_LastStatus = 3;
  std::string m_FileName;
  std::uint32_t m_ProgressTick = 0;
  std::uint32_t m_EditStartTick = 0;
  std::uint32_t m_BlinkStartTick = 0;
  std::uint8_t m_PendingBits = 0;
  std::uint8_t m_PendingChannels = 0;
  QString m_TypedText;
  float m_ShownPosition = 0.0f;
  float m_ShownLength = -1.0f;
  // The tick count the timing of the reminder, the paints and the close wait follow.
  std::function<std::uint32_t()> m_Tick;
  // The save dialog's folder: the program's WAV folder at first.
  std::string m_DialogFolder;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::uint32_t SubGroupRate() const;
  void RecordNumber(QObject* sender, const char* name, double value, bool continued);
  void RecordMaxLength();
  void BlinkReminder();
  void SelectNumber(QComboBox* box, int value);

  bool m_bInfoShowing = false;
  bool m_bFirstInfo = true;
  std::uint32_t m_LastLengthPaintTick = 0;
  std::uint32_t m_LastBlinkTick = 0;
};

// The modal "Write options" dialog: erase all existing contents (479) or write after the last
// sample (480); closing it by its close box returns the choice too.
class TWriteOptionsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TWriteOptionsForm(QWidget* owner);
  void reject() override { done(m_Result); }

  void OptionRadioGroupClick(QObject* sender);
  void OkButtonClick() { done(m_Result); }

  QRadioButton* EraseRadioBtn = nullptr;
  QRadioButton* WriteAfterRadioBtn = nullptr;
  QPushButton* OkButton = nullptr;
  int m_Result = 479;
};

// Shows the write-options dialog for the write-file component (installed as its question).
int ShowWriteOptionsDialog(TMainForm* mainForm, CWriteFileComp* component);
// Asks whether an existing file the writer cannot continue may be replaced. GUI thread.
bool AskReplaceFileDialog(TMainForm* mainForm, const char* path);

}  // namespace tarvex
