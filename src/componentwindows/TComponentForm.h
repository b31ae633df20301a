#pragma once
// The base of every component's editor window: a small stay-on-top tool window bound to one icon
// of the drawn chart that edits the icon's settings copy and records every edit as a
// modification; it refreshes its controls from the settings through its binding table, shows the
// component's failure in a red panel, offers numeric entry over value labels and MIDI learn on
// its sliders, and only hides when closed while its icon exists. GUI thread only.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/CBaseSettingInfo.h"
#include "chart/CLocation.h"
#include "chart/CModifySRate.h"
#include "chart/CRates.h"
#include "chart/CSettings.h"
#include "chart/TTypedList.h"
#include "componentwindows/CControlBinding.h"
#include "componentwindows/TMyTrackBar.h"
#include "widgets/CEditorHost.h"

namespace tarvex {

// The "MIDI control of setting" dialog's result: the slider's control records before and after,
// and the change flags (0: nothing to record).
struct CMidiLearnResult {
  CMidiControlInfo MidiLearnOld;
  CMidiControlInfo MidiLearnNew;
  std::uint8_t MidiLearnFlags = 0;
};

class CEditBoxThing;
class CInfoForDisplay;
struct CRampedSetting;
class CVolSettings;
class TSampleRateForm;
class TVolume_Form;

// A sub-group's supported rates in candidate order, then zeros.
using TRateTable = std::array<std::uint32_t, CRates::kCount>;

// A label the user may click to type a value.
class TValueLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TValueLabel(QWidget* parent = nullptr);
  int Tag = 0;  // the element it shows
  std::function<void(TValueLabel*)> OnClick;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// The part of TComponentForm its windows share, kept with the application (the reason is at its
// accessor).
struct CEditorLastRecorded {
  // The previous slider change recorded came from a MIDI controller.
  bool m_bPrevChangeMidi = false;
  // The last recorded setting change came from a slider or from numeric entry.
  bool m_bGradualPossible = false;
};

class TComponentForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr QRgb kWindowColour = qRgb(228, 224, 212);
  static constexpr QRgb kMidiSliderColour = qRgb(255, 255, 128);
  static constexpr QRgb kValueLabelColour = qRgb(252, 252, 252);

  // page: an embedded page (level or sample-rate page) without border, closed with its host.
  explicit TComponentForm(QWidget* owner = nullptr, bool page = false);
  ~TComponentForm() override;

  // What every editor window knows of the last setting change recorded: one record kept with the
  // application, since all editor windows record into the one history the main window follows.
  // GUI thread.
  static CEditorLastRecorded& LastRecorded();
  // What the "MIDI control of setting" dialog left when it last closed.
  CMidiLearnResult m_MidiLearn;

  // ---- Hooks, in their order; the defaults do nothing or serve the binding table ----
  virtual bool UsesHiddenMidiSliders() { return false; }
  virtual void UpdateControlStates() {}
  virtual void MidiControlChanged(int element, bool assigned) { (void)element, (void)assigned; }
  virtual TMyTrackBar* GetMidiTrackBar(const CMidiControlInfo* record, int element) {
    (void)record, (void)element;
    return nullptr;
  }
  virtual void ShowInfoForDisplay(CInfoForDisplay* info) { (void)info; }
  virtual void SetupControls() {}
  virtual float ConvertEnteredValue(float value, const char* settingName) {
    (void)settingName;
    return value;
  }
  virtual void PrepareForComponent() {}
  // Stores the settings and binds the table's rows to their descriptors.
  virtual void BindSettings(CSettings* settings);
  // Shows one setting (its descriptor or a change record of it) in the rows bound to it.
  virtual void UpdateControl(CBaseSettingInfo* info);
  virtual void SampleRateChanged() {}
  virtual void ShowSampleRatePage() {}
  virtual void SampleRateChosen(int rate) { (void)rate; }
  virtual void ValueEntered() {}
  // The failure panel shows and the controls are disabled: a window whose remedy is one of its
  // own controls enables that control again.
  virtual void FailureShown() {}

  // ---- Binding to the icon ----
  // Attaches a new window to its icon in the order the window relies on: the icon's field, the
  // rate sources, help context, remembered place (top -1: none), then under the update guard
  // PrepareForComponent, BindSettings, SetComponent and SetupControls.
  void AttachToIcon(QPointer<QWidget>* iconField, CSettings* settings, CLocation* location,
                    const TRateTable* supportedRates, std::atomic<std::int32_t>* subGroupRate, int helpContext,
                    int top, int left);
  void SetComponent(CLocation* location);
  void SetRateSources(const TRateTable* supported, std::atomic<std::int32_t>* rate);
  void AttachSampleRatePage(QWidget* parent, int left, int top, int width, int height);
  void FillSampleRates();
  // Binds a level page to a level block of this window's settings (name: the level's setting
  // name for the slider's MIDI link; "Level" when null) and lets it close with this window.
  void AttachLevelPanel(TVolume_Form* page, CVolSettings* block, const char* name);

  // ---- Refresh ----
  // info null: every descriptor under the update guard; info given: that one (the guard is the
  // caller's). Then the failure panel follows the component's error text.
  void UpdateControls(CBaseSettingInfo* info);
  // An executed or undone setting change of this component: its page shows, its controls follow.
  void ShowChange(CBaseSettingInfo* record);
  // Settings that running ramps moved in the settings copy (index, page of the recording control),
  // in record order: their controls follow, and the page of the last one shows.
  void ShowRamped(const std::vector<CRampedSetting>& moved);
  // Shows the page a setting's control lies on (kept for the window's next opening).
  void ShowSettingPage(std::uint8_t page);
  void EnableControls(bool enable);
  void ShowError();
  // Shows the failure panel again when the component's error text changed (the timer's refresh).
  void FollowErrorText() {
    if (!m_bPage && ComponentErrorText() != m_ErrorShown) ShowError();
  }
  // The error text the failure panel shows (set through the settings of the live component).
  const std::string& ErrorShown() const { return m_ErrorShown; }
  int GetInfoIndex(const char* name) const;

  // The nesting-safe update guard, shared with embedded pages: while any holder is alive,
  // every change handler returns at once and records nothing.
  bool IsUpdating() const { return *m_pUpdating > 0; }
  class TUpdating {
   public:
    explicit TUpdating(TComponentForm* form) : m_Count(*form->m_pUpdating) { ++m_Count; }
    ~TUpdating() { --m_Count; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

   private:
    int& m_Count;
  };
  void BeginUpdate() { ++*m_pUpdating; }
  void EndUpdate() { --*m_pUpdating; }

  // ---- Binding table ----
  void AddBindings(std::vector<CControlBinding> rows);
  const std::vector<CControlBinding>& Bindings() const { return m_Bindings; }
  // Binds one control of one setting element in the descriptor's editor bindings (used by the
  // table and by pages that bind themselves).
  void BindControl(CBaseSettingInfo* info, int element, TMyTrackBar* slider, QLabel* valueLabel,
                   QLabel* unitsLabel, float scale);
  // Prepares a slider of this window: its mouse and key events go to the recording logic.
  void PrepareSlider(TMyTrackBar* slider);
  // The slider bound to an element of a descriptor of the settings, or null.
  TMyTrackBar* BoundSlider(const CBaseSettingInfo* info, int element) const;
  QLabel* BoundLabel(const CBaseSettingInfo* info, int element) const;
  // The one change handler of the table's rows.
  void BoundControlChanged(int row);
  // A value with a row's number format.
  static QString FormatValue(double value, const CNumberFormat& format);

  // ---- Recording ----
  // Records a setting change made with sender (it takes the record). Refused by the history, at
  // once or after waiting behind a history command, the change goes back (PutBackRefused).
  void RecordSettingChange(QObject* sender, bool continued, std::unique_ptr<CBaseSettingInfo> record);
  // False when the history refused it (Pause holds the engine beyond the target, or the component
  // is not in the chart at the target).
  bool RecordSampleRateChange(std::uint32_t oldRate, std::uint32_t newRate, bool continued);
  // Records element's new value v of a setting (stored value, not display-scaled) and stores it
  // in the settings copy; the previous value is the one the copy holds.
  void RecordValue(QObject* sender, CBaseSettingInfo* info, int element, double v, bool continued);
  // Records a text setting's new text (it must fit the setting with its terminator) as a change
  // of characters 0 to n - 1, n covering the old text too, and stores it in the settings copy.
  void RecordText(QObject* sender, CBaseSettingInfo* info, const std::string& text, bool continued);
  // Asks the host's timer about m_RateCheck (its rate set by the caller) and waits, painting,
  // until the timer answers; the answer, false when the window went or no answer came within
  // timeoutMs (the request is then withdrawn).
  static constexpr int kRateCheckTimeoutMs = 10000;
  bool AwaitRateCheck(int timeoutMs = kRateCheckTimeoutMs);
  void MyTBarMouseUp(TMyTrackBar* slider);
  void MyTBarKeyUp(TMyTrackBar* slider);
  void MyTBarMouseDown(TMyTrackBar* slider, Qt::MouseButton button);
  void ApplyMidiAssignment(const CMidiControlInfo* record, int infoIndex, int element, std::uint8_t flags);
  void RecordMidiMaxChange(int newMax, TMyTrackBar* slider);
  // What puts into a change the place this window's component has at the target when the change
  // is recorded (LocationAtTarget); false when the window or its component went.
  std::function<bool(CChange&)> LocateAtTarget();
  const TTypedList<TMyTrackBar>& MidiSliders() const { return *m_pMidiSliders; }

  // ---- Numeric entry ----
  void NumLabelClick(QLabel* label);
  // Opens the edit box over a label with its own range (for windows whose values do not map
  // one to one onto a slider).
  void OpenEditBox(CBaseSettingInfo* info, int element, QLabel* label, float minimum, float maximum,
                   QLabel* unitsLabel, QWidget* parent);
  CBaseSettingInfo* FindInfoByLabel(const QLabel* label) const;
  void Edit1KeyPress(int key);
  void CloseEditBox();
  void LeaveEditBox() { CloseEditBox(); }
  CEditBoxThing* EditBox() const { return m_pEditBox.get(); }

  void TryAgainButtonClick() { m_bTryAgain = true; }

  // Designed controls.
  QWidget* ErrorPanel = nullptr;
  QWidget* FailureBevel = nullptr;
  QLabel* FailTextLabel = nullptr;
  QLabel* TitleLabel = nullptr;
  QLabel* MessageLabel = nullptr;
  QPushButton* TryAgainButton = nullptr;
  QLineEdit* Edit1 = nullptr;

  // Fields.
  int m_SavedPage = 0;
  std::string m_ErrorShown;
  float m_EditValue = 0.0f;
  TMyTrackBar* m_pFocusSlider = nullptr;
  TTypedList<TComponentForm>* m_pPages = nullptr;
  TSampleRateForm* m_pRatePage = nullptr;
  QTabWidget* m_pPageControl = nullptr;
  CSettings* m_pSettings = nullptr;
  int m_EditElement = 0;
  CBaseSettingInfo* m_pEditInfo = nullptr;
  bool m_bHideOnClose = true;
  bool m_bTryAgain = false;
  // The window's rate check (AwaitRateCheck) and the host's answer.
  CRateCheckRequest m_RateCheck;
  // The window that hosts this one (the main window), set when the window is bound to its icon;
  // embedded pages ask their window's (Host).
  CEditorHost* m_pHost = nullptr;
  CEditorHost* Host() const;
  std::atomic<std::int32_t>* m_pSubGroupRate = nullptr;
  std::int32_t m_LiveValue = 0;
  // The icon's editor-window field, cleared when the window frees itself.
  QPointer<QWidget>* m_ppIconForm = nullptr;
  const TRateTable* m_pSupportedRates = nullptr;
  TTypedList<TMyTrackBar>* m_pMidiSliders = nullptr;
  CLocation* m_pLocation = nullptr;
  // Help context of the component type.
  int HelpContext = 0;
  // Window's Tag (sound-card direction, compressor or expander).
  int Tag = 0;

  // Shares the host's update guard (embedded pages).
  void ShareUpdateGuard(TComponentForm* host) { m_pUpdating = host->m_pUpdating; }

  // Where the main window last put this window (beside its icon), followed by the moves that keep
  // it on the screen: a window found elsewhere was moved by a person. GUI thread only.
  std::optional<QPoint> m_PlacedAt;
  // Whether the window's client, not its frame, stands at m_PlacedAt: the window manager framed it
  // there, no person moved it. GUI thread only.
  bool ClientAtPlace() const;
  // Whether the window stands where it was placed, its frame or its client at m_PlacedAt, by the
  // frame the window manager states for it while the window system has not reported one yet; one
  // a window manager is still mapping counts as placed (its passing places are no person's moves).
  // GUI thread only.
  bool AtPlace() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // GUI thread. Moves a shown editor window (not a page) left and up as far as needed for its
  // frame to lie wholly inside the available area of the screen it stands on (its owner's when
  // it stands on none); one larger than that area goes to the area's top-left corner. Done when
  // it shows, when its size changes and when the window system first reports its frame, never
  // for a move of the user's.
  void KeepOnScreen();
  QMargins m_KeptFrame;  // the frame's margins when the window was last kept on the screen
  // GUI thread. Links the window's focusable controls for Tab in reading order: top to bottom,
  // left to right along a line (embedded pages are created after the controls below them).
  void OrderTabChain();
  QTabWidget* m_pOrderedPages = nullptr;  // the page control whose page changes reorder the chain

  // The embedded pages, the rate page, the edit box and the MIDI links go; the window leaves
  // the main window's list and the icon's field.
  void FormClose();
  void ConnectRow(int row);
  // The component's error text, read while the engine is held off its changes.
  std::string ComponentErrorText() const;
  // A refused setting change leaves no modification: the settings copy takes the change's old
  // values back, unless something drawn since wrote the setting anew, and the controls show it.
  void PutBackRefused(const CBaseSettingInfo& refused);
  void SetSliderColour(TMyTrackBar* slider, bool midi);

  int m_OwnUpdating = 0;
  int* m_pUpdating = &m_OwnUpdating;
  bool m_bClosed = false;
  bool m_bPage = false;
  std::unique_ptr<CEditBoxThing> m_pEditBox;
  std::vector<CControlBinding> m_Bindings;
  // Per descriptor index: the bound sliders and labels of its elements, whose arrays the
  // descriptor's editor bindings point at.
  struct CBound {
    std::vector<TMyTrackBar*> sliders;
    std::vector<QLabel*> labels;
  };
  std::vector<CBound> m_Bound;
};


}  // namespace tarvex
