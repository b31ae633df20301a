#pragma once
// The editor window of both sound-card components (input: Tag 1, output: Tag 0): the sample-rate
// and level pages, the driver type and on/off switch, the ALSA device list with the format, and
// the JACK page with the server's ports as a channel grid; it keeps the input's and the output's
// driver types compatible with the other direction's window. GUI thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <array>
#include <cstdint>

#include "chart/SettingElementTypes.h"
#include "componentwindows/TComponentForm.h"

namespace tarvex {

class CAsioInfoForDisplay;
class CCardSettings;
class CDevice_Info;

class TCardInputForm;
// How long a card window waits for the other direction's window to follow a paired change.
constexpr int kCardPairedWaitMs = 3000;

// The part of TCardInputForm its windows share, kept with the application (the reason is at its
// accessor).
struct CCardWindowPair {
  // How long a window waits for the other direction's window to follow a paired change.
  int PairedWaitMs = kCardPairedWaitMs;  // tests shorten it
  // The registered window of each direction, null when none.
  TCardInputForm* CardInputWindow = nullptr;
  TCardInputForm* CardOutputWindow = nullptr;
  // Requests to the other window; raised by a waiting window, taken by the other one.
  bool PairedTypeRequest = false;
  bool PairedBufferRequest = false;
  bool PairedDriverRequest = false;
  std::uint32_t LastAsioBufferSize = 0;
  std::uint32_t NewAsioBufferSize = 0;
};

class TCardInputForm : public TComponentForm {
  Q_OBJECT
 public:
  // The channel grid's rows: the channel mask covers 32 channels.
  static constexpr int kMaxRows = 32;
  // How long a window waits for the other direction's window to follow a paired change.
  static constexpr int kPairedWaitMs = kCardPairedWaitMs;
  // The driver box's items, in the order of the driver codes 37, 38, 39.
  static constexpr const char* kDriverNames[3] = {"ALSA", "ALSA (polled)", "JACK"};

  explicit TCardInputForm(QWidget* owner);
  ~TCardInputForm() override;

  void PrepareForComponent() override;
  void BindSettings(CSettings* settings) override;
  void SetupControls() override;
  void UpdateControl(CBaseSettingInfo* info) override;
  void SampleRateChanged() override;
  void ShowSampleRatePage() override;
  // A card whose device or driver failed is mended by choosing another: the driver and device
  // lists stay usable beside the failure panel.
  void FailureShown() override;
  // The main timer's refresh: a dropped card's JACK hand-over, the other window's paired
  // requests, then the JACK page from the card's display record (null: none).
  void ShowInfoForDisplay(CInfoForDisplay* info) override;

  // Both windows' shown driver types are ALSA kinds, or both JACK (or either is unknown).
  bool DriverTypesCompatible() const;
  // Tells the user the other card follows, raises the requests and waits (painting) until the
  // other window has taken them, at most Pair().PairedWaitMs; false (with a message, the requests
  // withdrawn) when the wait expired.
  bool ConfirmPairedChange(bool onOff, bool bufferSize, bool asioDriver);

  // Handlers of the controls.
  void DriverComboBoxChange();
  void OnOffSpeedBtnClick();
  void ProdCBoxChange();
  void BufferSizeComboBoxChange();
  void ASIOdriverComboBoxChange();
  void AsioChnlChkBoxClick(QCheckBox* box);
  void Button1Click();
  // The rates pop-up hides when it loses the focus.
  void FormDeactivate(QObject* sender);
  // Lays the pages out for the window's width: the lists, the JACK channel grid and its columns
  // take the width, the grid the height the page leaves below its heads.
  void FormResize();

  // The device index a position of the device list stands for (-1: none).
  int DeviceIndexAt(int position) const;

  // The JACK page.
  void BuildAsioChannelGrid(const CAsioInfoForDisplay& record);
  void ClearAsioChannelGrid();
  void ShowAsioChannelChecks();
  void ShowAsioBufferInfo(const CAsioInfoForDisplay& record);
  bool IsChannelSelected(int channel) const;
  void RecordChannelMaskChange(int channel, bool selected);

  // The pair of card windows (one per direction), kept with the application as the devices are
  // one per program. GUI thread.
  static CCardWindowPair& Pair();

  // Designed controls.
  QTabWidget* PageControl = nullptr;
  QWidget* RateTabSheet = nullptr;
  QWidget* LevelTabSheet = nullptr;
  QWidget* DriverTabSheet = nullptr;
  QWidget* SamplesTabSheet = nullptr;
  QWidget* AsioTabSheet = nullptr;
  QComboBox* DriverCBox = nullptr;
  QToolButton* OnOffSpeedBtn = nullptr;
  QLabel* MMEorDSLabel = nullptr;
  QComboBox* ProdCBox = nullptr;
  QLabel* ManfrLabel = nullptr;
  QComboBox* ChnlsCBox = nullptr;
  QComboBox* BitsCBox = nullptr;
  QComboBox* ASIOdriverComboBox = nullptr;
  QLabel* ASIOnotSelectedLabel = nullptr;
  QLabel* DriverInfoLabel = nullptr;
  QComboBox* BufferSizeComboBox = nullptr;
  QLabel* Label12 = nullptr;  // buffer duration, ms
  QLabel* Label14 = nullptr;  // latency, ms
  QLabel* IOtypeLabel = nullptr;
  QScrollArea* AsioChnlScrollBox = nullptr;
  QWidget* AsioChnlPanel = nullptr;
  QLabel* ChnlRowLabel = nullptr;
  QLabel* SampleTypeRowLabel = nullptr;
  QPushButton* ShowAllButton = nullptr;
  QLabel* RatesLabel = nullptr;
  QScrollArea* RatesPopup = nullptr;

  // Fields.
  bool m_bInput = false;
  bool m_bWaiting = false;
  const CDevice_Info* m_pDeviceInfo = nullptr;
  Driver m_ShownDriverType = Driver::None;
  TCardInputForm* m_pPaired = nullptr;
  int m_AsioRowCount = 0;
  bool m_bGridBuilt = false;
  // Changes the card's display record announced that the JACK page has yet to show.
  bool m_bListDue = false;
  bool m_bSelectionDue = false;
  bool m_bBufferInfoDue = false;
  TVolume_Form* m_pLevelPage = nullptr;
  CCardSettings* m_pCardSettings = nullptr;
  bool m_bFirstRefreshDone = false;
  std::array<QCheckBox*, kMaxRows> m_AsioChecks{};
  std::array<QLabel*, kMaxRows> m_AsioTypes{};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Fills the device list and the rates list for the card's driver type.
  void RebuildDriverPages();
  void UpdateControlStates() override;
  // Records one card setting with the driver box (or control) as sender.
  void Record(QObject* sender, const char* name, double value, bool continued, int element = 0);
  // Records "ASIO Buffer size" from Pair().LastAsioBufferSize to size; nothing while the guard is set.
  void RecordBufferSize(QObject* sender, std::uint32_t size, bool continued);
  // The same whatever the guard (the other window's request).
  void RecordBufferSizeChange(QObject* sender, std::uint32_t size, bool continued);
  // Takes the other window's requests (the guard lifted), all continued.
  void TakePairedRequests();
  const char* OtherName(bool capital) const;
  std::vector<int> m_DeviceIndexes;  // per position of ProdCBox
};

}  // namespace tarvex
