#include "componentwindows/TVolume_Form.h"

#include <cmath>
#include <string>

#include "chart/CHistory.h"
#include "chart/CModifySRate.h"
#include "chart/CVolSettings.h"

namespace tarvex {

TVolume_Form::TVolume_Form(QWidget* owner) : TComponentForm(owner, true) {
  resize(280, 96);
  LevelNumLabel = new TValueLabel(this);
  LevelNumLabel->setGeometry(12, 10, 50, 18);
  UnitsLabel = new QLabel("%", this);
  UnitsLabel->move(70, 10);
  LevelMyTBar = new TMyTrackBar(Qt::Horizontal, this);
  LevelMyTBar->setGeometry(8, 32, 264, 32);
  LevelMyTBar->setRange(0, 200);
  LevelMyTBar->SetPageSize(10);
  LevelMyTBar->SetFrequency(10);
  LogChBox = new QCheckBox("log scale", this);
  LogChBox->move(12, 68);
  LogChBox->adjustSize();
  MinTextLabel = new QLabel("Min.", this);
  MinTextLabel->move(130, 70);
  LogMinNumLabel = new QLabel(this);
  LogMinNumLabel->setGeometry(160, 70, 40, 18);
  LogMinUpDown = new TEnterLeaveUpDown(Qt::Vertical, this);
  LogMinUpDown->setGeometry(204, 64, 20, 28);
  LogMinUpDown->Min = -120;
  LogMinUpDown->Max = -24;
  LogMinUpDown->Increment = 12;
  LogMinUpDown->Position = -60;

  LevelMyTBar->OnChange = [this](TMyTrackBar*) { LevelMyTBarChange(); };
  LogMinUpDown->OnClick = [this](QObject*, TEnterLeaveUpDown::TUDBtnType) { LogMinUpDownClick(); };
  connect(LogChBox, &QCheckBox::clicked, this, [this] { LogChBoxClick(); });
  LevelNumLabel->OnClick = [this](TValueLabel*) { LevelNumLabelClick(); };
}

CBaseSettingInfo* TVolume_Form::LevelInfo() const {
  return m_pSettings != nullptr && m_pLevel != nullptr ? m_pSettings->GetInfo(&m_pLevel->m_Level) : nullptr;
}
CBaseSettingInfo* TVolume_Form::LogScaleInfo() const {
  return m_pSettings != nullptr && m_pLevel != nullptr ? m_pSettings->GetInfo(&m_pLevel->m_bLogScale) : nullptr;
}
CBaseSettingInfo* TVolume_Form::LogMinInfo() const {
  return m_pSettings != nullptr && m_pLevel != nullptr ? m_pSettings->GetInfo(&m_pLevel->m_LogMin) : nullptr;
}

void TVolume_Form::BindLevel(TComponentForm* host, CVolSettings* block, CSettings* settings, const char* name) {
  m_pSettings = settings;
  m_pLevel = block;
  m_bLogShown = block != nullptr && block->m_bLogScale;
  if (settings != nullptr) {
    BindControl(LevelInfo(), 0, LevelMyTBar, LevelNumLabel, nullptr, 1.0f);
    LevelMyTBar->m_InfoIndex = GetInfoIndex(name != nullptr ? name : "Level");
  }
  SetComponent(host->m_pLocation);
  if (QWidget* owner = parentWidget()) setGeometry(0, 0, owner->width(), std::max(height(), owner->height()));
  show();
}

void TVolume_Form::UpdateControl(CBaseSettingInfo*) {
  if (m_pLevel == nullptr) return;
  TUpdating guard(this);
  const bool log = m_pLevel->m_bLogScale;
  LevelNumLabel->setText(QString::number(static_cast<double>(m_pLevel->m_Level), 'g', 5));
  LevelNumLabel->adjustSize();
  UnitsLabel->move(LevelNumLabel->x() + LevelNumLabel->width() + 8, UnitsLabel->y());
  MinTextLabel->setVisible(log);
  LogMinNumLabel->setVisible(log);
  LogMinUpDown->setVisible(log);
  LogChBox->setChecked(log);
  if (log) {
    LogMinNumLabel->setText(QString::number(m_pLevel->m_LogMin));
    UnitsLabel->setText("dB");
    LevelMyTBar->SetRange(m_pLevel->m_LogMin, m_LogMax);
    LevelMyTBar->SetPageSize(6);
    LevelMyTBar->SetFrequency(12);
    // The log minimum stays below the level.
    int max = -24;
    while (max > m_pLevel->m_Level && max - LogMinUpDown->Increment >= LogMinUpDown->Min) max -= LogMinUpDown->Increment;
    LogMinUpDown->Max = max;
    LogMinUpDown->setEnabled(LogMinUpDown->Max > LogMinUpDown->Min);
  } else {
    UnitsLabel->setText("%");
    LevelMyTBar->SetRange(m_LinMin, m_LinMax);
    LevelMyTBar->SetPageSize(10);
    LevelMyTBar->SetFrequency(std::max(1, m_LinMax / 10));
  }
  UnitsLabel->adjustSize();
  // A scale switched back by Undo gives back the MIDI range its assignment undone just before had
  // to narrow to the other scale's range.
  if (LevelMyTBar->HasController() && log != m_bLogShown) {
    LevelMyTBar->SetMidiMin(std::to_string(LevelMyTBar->m_AssignedMidiMin).c_str());
    LevelMyTBar->SetMidiMax(std::to_string(LevelMyTBar->m_AssignedMidiMax).c_str());
  }
  LevelMyTBar->SetPosition(static_cast<int>(m_pLevel->m_Level));
  if (log) LogMinUpDown->Position = m_pLevel->m_LogMin;
  m_bLogShown = log;
}

void TVolume_Form::LevelMyTBarChange() {
  if (IsUpdating()) return;
  RecordValue(LevelMyTBar, LevelInfo(), 0, LevelMyTBar->GetPosition(), false);
  LevelNumLabel->setText(QString::number(static_cast<double>(m_pLevel->m_Level), 'g', 5));
}

void TVolume_Form::LogMinUpDownClick() {
  CloseEditBox();
  if (IsUpdating()) return;
  RecordValue(LogMinUpDown, LogMinInfo(), 0, LogMinUpDown->Position, false);
  LogMinNumLabel->setText(QString::number(m_pLevel->m_LogMin));
}

void TVolume_Form::LogChBoxClick() {
  if (IsUpdating() || m_pLevel == nullptr) return;
  const bool toLog = LogChBox->isChecked();
  int m = m_pLevel->m_LogMin;
  const double level = m_pLevel->m_Level;
  double newLevel;
  int midiMin;
  int midiMax;
  if (toLog) {
    if (level != 0.0) {
      newLevel = 20.0 * std::log10(0.01 * level);
      while (m > newLevel) m -= LogMinUpDown->Increment;
    } else {
      newLevel = LogMinUpDown->Min;
    }
    midiMin = m;
    midiMax = m_LogMax;
  } else {
    newLevel = 100.0 * std::pow(10.0, 0.05 * level);
    if (newLevel < m_LinMin) newLevel = m_LinMin;
    // The whole linear range; the slider narrows it to its own when the change is applied.
    midiMin = m_LinMin;
    midiMax = 200;
  }
  // One undo step: every change but the last is continued.
  RecordValue(LogChBox, LogScaleInfo(), 0, toLog ? 1.0 : 0.0, true);
  if (m != m_pLevel->m_LogMin) RecordValue(LogChBox, LogMinInfo(), 0, m, true);
  if (LevelMyTBar->HasController() && m_pLocation != nullptr) {
    CMidiControlInfo oldInfo;
    oldInfo.m_Min = static_cast<float>(LevelMyTBar->MidiMin());
    oldInfo.m_Max = static_cast<float>(LevelMyTBar->MidiMax());
    CMidiControlInfo newInfo;
    newInfo.m_Min = static_cast<float>(midiMin);
    newInfo.m_Max = static_cast<float>(midiMax);
    UpdateChangeList(std::make_unique<CModMidi>(m_pLocation, oldInfo, newInfo, LevelMyTBar->m_InfoIndex, 0,
                                                CModMidi::kMin | CModMidi::kMax, 1, 0),
                     false, false, {}, LocateAtTarget());
  }
  RecordValue(LogChBox, LevelInfo(), 0, newLevel, false);
  // The controls follow the switch at once; the reflected changes show the same again.
  UpdateControls(nullptr);
}

void TVolume_Form::LevelNumLabelClick() {
  CloseEditBox();
  const bool log = m_pLevel != nullptr && m_pLevel->m_bLogScale;
  OpenEditBox(LevelInfo(), 0, LevelNumLabel, log ? -300.0f : static_cast<float>(m_LinMin),
              static_cast<float>(LevelMyTBar->Max()), UnitsLabel, this);
}

}  // namespace tarvex
