#pragma once
// The sample-rate page of the windows of rate-fixing components: shows the sub-group's rate as
// one of the standard buttons or as "other" with a list of the other supported rates, and
// records a chosen rate once the main timer's check of the sub-group accepted it. GUI thread.

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <cstdint>

#include "componentwindows/TComponentForm.h"

namespace tarvex {

class TSampleRateForm : public TComponentForm {
  Q_OBJECT
 public:
  static constexpr QRgb kButtonColour = 0xE4E0D4;  // 13951204 as RGB
  static constexpr QRgb kChosenColour = 0xFCFCFC;
  // Longest wait for the timer's answer; no answer refuses the rate.

  explicit TSampleRateForm(QWidget* owner);

  void Attach(std::atomic<std::int32_t>* rate, CLocation* location, const TRateTable* supported, QWidget* parent, int width, int height,
              int left, int top);
  void FillRates();
  void ShowRate();
  void SRateRButtonClick(QRadioButton* sender);
  void ComboBox1Change();
  void ApplyRate(bool accepted);
  void BindSettings(CSettings* settings) override { (void)settings; }
  void UpdateControl(CBaseSettingInfo* info) override { (void)info; }
  // Only the supported standard rates, and the list and "other" while the list has rates, are
  // enabled (also after the host window enabled all its controls).
  void UpdateControlStates() override;

  QGroupBox* Frame = nullptr;
  QRadioButton* RButton11025 = nullptr;
  QRadioButton* RButton22050 = nullptr;
  QRadioButton* RButton44100 = nullptr;
  QRadioButton* NonStdRButton = nullptr;
  QComboBox* SRateCBox = nullptr;

  // Qt raises no click for a button checked by the program: no click needs ignoring.
  bool m_bIgnoreClick = false;
  std::uint32_t m_NonStdRate = 0;

 private:
  // Asks the main timer to check the rate against the sub-group, waiting for its answer while
  // the windows keep painting.
  bool CheckRate(std::uint32_t rate);
  void ColourButtons(QRadioButton* chosen);
  std::uint32_t ChosenRate() const;
};

}  // namespace tarvex
