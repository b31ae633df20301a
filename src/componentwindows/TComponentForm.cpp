#include "componentwindows/TComponentForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "widgets/FrameOnScreen.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "chart/CTemplateSettingInfo.h"
#include "chart/CComponent.h"
#include "chart/EngineState.h"
#include "componentwindows/CEditBoxThing.h"
#include "componentwindows/SliderMidiInput.h"
#include "widgets/TMyComboBox.h"
#include "componentwindows/TSampleRateForm.h"
#include "componentwindows/TVolume_Form.h"
#include "componentwindows/TWaitForMidiCC_Form.h"
#include "devices/CMidiIn.h"
#include "platform/gui/TApplication.h"
#include "platform/gui/ApplicationShared.h"
#include "platform/gui/WindowFrameExtents.h"

namespace tarvex {

CEditorLastRecorded& TComponentForm::LastRecorded() { return ApplicationShared<CEditorLastRecorded>(); }

TValueLabel::TValueLabel(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(TComponentForm::kValueLabelColour));
  setPalette(p);
}

void TValueLabel::keyPressEvent(QKeyEvent* event) {
  // Reached by Tab, the value opens for typing with Enter or Space, as a click opens it.
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && OnClick) {
    OnClick(this);
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void TValueLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TValueLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnClick) {
    OnClick(this);
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

// A tool window of its owner stays over the owner; it is not kept over every window, so that
// the dialogs it and the main window open come up above it.
TComponentForm::TComponentForm(QWidget* owner, bool page) : QWidget(owner, page ? Qt::Widget : Qt::Tool) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(kWindowColour));
  setPalette(p);
  resize(300, 120);
  // F1 in an editor window opens its component type's help page; an embedded page leaves the
  // key to the window that holds it.
  if (!page) {
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] {
      if (CEditorHost* host = Host(); host != nullptr && HelpContext > 0) host->ShowHelp(HelpContext);
    });
  }

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Box);
  panel->setAutoFillBackground(true);
  QPalette red = panel->palette();
  red.setColor(QPalette::Window, QColor(255, 0, 0));
  red.setColor(QPalette::WindowText, QColor(255, 255, 255));
  panel->setPalette(red);
  panel->setGeometry(0, height(), width(), 0);
  ErrorPanel = panel;
  auto* bevel = new QFrame(panel);
  bevel->setFrameShape(QFrame::StyledPanel);
  bevel->setGeometry(0, 0, width(), 24);
  FailureBevel = bevel;
  FailTextLabel = new QLabel("Component failure", panel);
  FailTextLabel->move(8, 4);
  TitleLabel = new QLabel(" - ", panel);
  TitleLabel->move(8, 28);
  MessageLabel = new QLabel(panel);
  MessageLabel->setWordWrap(true);
  MessageLabel->setGeometry(8, 46, width() - 18, 50);
  TryAgainButton = new QPushButton("Try again", panel);
  TryAgainButton->hide();
  connect(TryAgainButton, &QPushButton::clicked, this, [this] { TryAgainButtonClick(); });

  Edit1 = new QLineEdit(this);
  Edit1->setMaxLength(9);
  Edit1->setFixedWidth(64);
  Edit1->setToolTip("Press the Enter button to set new value");
  Edit1->hide();
  Edit1->installEventFilter(this);

  m_bHideOnClose = !page;
  m_bPage = page;
  LastRecorded().m_bPrevChangeMidi = false;
  m_pMidiSliders = new TTypedList<TMyTrackBar>(false);
  m_pPages = new TTypedList<TComponentForm>(false);
}

TComponentForm::~TComponentForm() {
  if (!m_bClosed) FormClose();
}

void TComponentForm::FormClose() {
  m_bClosed = true;
  if (m_pPages != nullptr) {
    for (TComponentForm* page : *m_pPages) page->FormClose();
    delete m_pPages;
    m_pPages = nullptr;
  }
  if (m_pRatePage != nullptr) {
    m_pRatePage->FormClose();
    m_pRatePage = nullptr;
  }
  m_pEditBox.reset();
  if (m_pMidiSliders != nullptr) {
    for (TMyTrackBar* slider : *m_pMidiSliders) ReleaseSliderFromMidiInput(slider);
    delete m_pMidiSliders;
    m_pMidiSliders = nullptr;
  }
  // The descriptors of the settings copy stop pointing at this window's controls.
  if (m_pSettings != nullptr) {
    for (CBaseSettingInfo* info : *m_pSettings->m_pInfos)
      for (const CBound& bound : m_Bound)
        if (!bound.sliders.empty() && info->m_pSliders == bound.sliders.data()) {
          info->m_pSliders = info->m_pValueLabels = info->m_pCompanion = nullptr;
          info->m_Scale = 1.0f;
        }
  }
  m_pSettings = nullptr;
  m_pLocation = nullptr;
  if (m_pHost != nullptr) m_pHost->EditorFormClosed(this);
  if (m_ppIconForm != nullptr && m_ppIconForm->data() == this) *m_ppIconForm = nullptr;
  m_ppIconForm = nullptr;
}

void TComponentForm::closeEvent(QCloseEvent* event) {
  // While the icon exists closing only hides: the window keeps its state, place and MIDI links.
  if (m_bHideOnClose) {
    event->ignore();
    hide();
    return;
  }
  if (!m_bClosed) FormClose();
  hide();
  event->accept();
  deleteLater();
}

// ---- Binding to the icon ----

void TComponentForm::AttachToIcon(QPointer<QWidget>* iconField, CSettings* settings, CLocation* location,
                                  const TRateTable* supportedRates, std::atomic<std::int32_t>* subGroupRate,
                                  int helpContext, int top, int left) {
  if (iconField != nullptr) *iconField = this;
  SetRateSources(supportedRates, subGroupRate);
  m_ppIconForm = iconField;
  HelpContext = helpContext;
  if (top != -1) move(left, top);
  // SetComponent refreshes before SetupControls has made the pages: the guard counts, so the
  // refresh's own guard leaves it set, and the windows' refreshes tolerate missing pages.
  TUpdating guard(this);
  PrepareForComponent();
  BindSettings(settings);
  SetComponent(location);
  SetupControls();
  // Every slider of the window, bound or not, offers MIDI learn and ends the merge window.
  for (TMyTrackBar* slider : findChildren<TMyTrackBar*>())
    if (!slider->OnMouseDown) PrepareSlider(slider);
}

void TComponentForm::BindSettings(CSettings* settings) {
  m_pSettings = settings;
  if (settings == nullptr) return;
  for (std::size_t row = 0; row < m_Bindings.size(); ++row) {
    CControlBinding& b = m_Bindings[row];
    CBaseSettingInfo* info = settings->FindInfo(b.setting);
    if (info == nullptr) continue;
    b.infoIndex = GetInfoIndex(b.setting);
    BindControl(info, b.element, b.kind == TControlKind::Slider ? static_cast<TMyTrackBar*>(b.control) : nullptr,
                b.valueLabel, b.unitsLabel, b.scale);
    ConnectRow(static_cast<int>(row));
  }
}

void TComponentForm::AddBindings(std::vector<CControlBinding> rows) {
  for (CControlBinding& row : rows) m_Bindings.push_back(std::move(row));
}

void TComponentForm::BindControl(CBaseSettingInfo* info, int element, TMyTrackBar* slider, QLabel* valueLabel,
                                 QLabel* unitsLabel, float scale) {
  if (m_pSettings == nullptr || info == nullptr || element < 0 || element >= info->m_nElements) return;
  if (m_Bound.empty()) m_Bound.resize(static_cast<std::size_t>(m_pSettings->Count()));
  const int index = m_pSettings->m_pInfos->IndexOf(info);
  if (index < 0 || index >= static_cast<int>(m_Bound.size())) return;
  CBound& bound = m_Bound[static_cast<std::size_t>(index)];
  if (bound.sliders.empty()) {
    // Sized once: the descriptor keeps pointing at these arrays.
    bound.sliders.assign(static_cast<std::size_t>(info->m_nElements), nullptr);
    bound.labels.assign(static_cast<std::size_t>(info->m_nElements), nullptr);
  }
  if (slider != nullptr) bound.sliders[static_cast<std::size_t>(element)] = slider;
  if (valueLabel != nullptr) bound.labels[static_cast<std::size_t>(element)] = valueLabel;
  info->m_pSliders = bound.sliders.data();
  info->m_pValueLabels = bound.labels.data();
  info->m_pCompanion = unitsLabel;
  info->m_Scale = scale;
  if (slider != nullptr) {
    slider->Tag = element;
    slider->m_InfoIndex = index;
    PrepareSlider(slider);
  }
  if (auto* clickable = dynamic_cast<TValueLabel*>(valueLabel)) {
    clickable->Tag = element;
    if (!clickable->OnClick) clickable->OnClick = [this](TValueLabel* l) { NumLabelClick(l); };
  }
}

void TComponentForm::PrepareSlider(TMyTrackBar* slider) {
  slider->OnMouseDown = [this](TMyTrackBar* s, Qt::MouseButton button) { MyTBarMouseDown(s, button); };
  slider->OnMouseUp = [this](TMyTrackBar* s) { MyTBarMouseUp(s); };
  slider->OnKeyUp = [this](TMyTrackBar* s) { MyTBarKeyUp(s); };
}

TMyTrackBar* TComponentForm::BoundSlider(const CBaseSettingInfo* info, int element) const {
  if (info == nullptr || info->m_pSliders == nullptr || element < 0 || element >= info->m_nElements) return nullptr;
  return static_cast<TMyTrackBar**>(info->m_pSliders)[element];
}

QLabel* TComponentForm::BoundLabel(const CBaseSettingInfo* info, int element) const {
  if (info == nullptr || info->m_pValueLabels == nullptr || element < 0 || element >= info->m_nElements)
    return nullptr;
  return static_cast<QLabel**>(info->m_pValueLabels)[element];
}

void TComponentForm::ConnectRow(int row) {
  CControlBinding& b = m_Bindings[static_cast<std::size_t>(row)];
  switch (b.kind) {
    case TControlKind::Slider:
      static_cast<TMyTrackBar*>(b.control)->OnChange = [this, row](TMyTrackBar*) { BoundControlChanged(row); };
      break;
    case TControlKind::CheckBox:
      connect(static_cast<QAbstractButton*>(b.control), &QAbstractButton::clicked, this,
              [this, row] { BoundControlChanged(row); });
      break;
    case TControlKind::ComboIndex:
      connect(static_cast<QComboBox*>(b.control), &QComboBox::activated, this, [this, row] { BoundControlChanged(row); });
      break;
    case TControlKind::RadioGroup:
      for (QAbstractButton* radio : b.radios)
        connect(radio, &QAbstractButton::clicked, this, [this, row] { BoundControlChanged(row); });
      break;
    case TControlKind::UpDown:
      static_cast<TEnterLeaveUpDown*>(b.control)->OnClick = [this, row](QObject*, TEnterLeaveUpDown::TUDBtnType) {
        CloseEditBox();
        BoundControlChanged(row);
      };
      break;
  }
}

namespace {
int ControlPosition(const CControlBinding& b) {
  switch (b.kind) {
    case TControlKind::Slider: return static_cast<TMyTrackBar*>(b.control)->GetPosition();
    case TControlKind::CheckBox: return static_cast<QAbstractButton*>(b.control)->isChecked() ? 1 : 0;
    case TControlKind::ComboIndex: return static_cast<QComboBox*>(b.control)->currentIndex();
    case TControlKind::RadioGroup:
      for (std::size_t i = 0; i < b.radios.size(); ++i)
        if (b.radios[i]->isChecked()) return static_cast<int>(i);
      return 0;
    case TControlKind::UpDown: return static_cast<TEnterLeaveUpDown*>(b.control)->Position;
  }
  return 0;
}

void SetControlPosition(const CControlBinding& b, int p) {
  switch (b.kind) {
    case TControlKind::Slider: static_cast<TMyTrackBar*>(b.control)->SetPosition(p); break;
    case TControlKind::CheckBox: static_cast<QAbstractButton*>(b.control)->setChecked(p != 0); break;
    case TControlKind::ComboIndex: static_cast<QComboBox*>(b.control)->setCurrentIndex(p); break;
    case TControlKind::RadioGroup:
      if (p >= 0 && p < static_cast<int>(b.radios.size())) b.radios[static_cast<std::size_t>(p)]->setChecked(true);
      break;
    case TControlKind::UpDown: static_cast<TEnterLeaveUpDown*>(b.control)->Position = p; break;
  }
}

void PlaceUnits(QLabel* valueLabel, QLabel* unitsLabel) {
  if (valueLabel == nullptr || unitsLabel == nullptr) return;
  valueLabel->adjustSize();
  unitsLabel->move(valueLabel->x() + valueLabel->width() + 8, unitsLabel->y());
}
}  // namespace

QString TComponentForm::FormatValue(double value, const CNumberFormat& format) {
  return QString::number(value, format.form, format.precision);
}

void TComponentForm::BoundControlChanged(int row) {
  if (IsUpdating() || m_pSettings == nullptr) return;
  const CControlBinding& b = m_Bindings[static_cast<std::size_t>(row)];
  CBaseSettingInfo* info = m_pSettings->GetInfoAt(b.infoIndex);
  if (info == nullptr) return;
  const double v = b.map.ToValue(ControlPosition(b));
  RecordValue(b.control, info, b.element, v, false);
  // The label follows at once; the reflected change shows the same value again.
  if (b.valueLabel != nullptr) {
    b.valueLabel->setText(FormatValue(info->GetScaledValue(b.element), b.format));
    PlaceUnits(b.valueLabel, b.unitsLabel);
  }
}

void TComponentForm::UpdateControl(CBaseSettingInfo* info) {
  if (info == nullptr) return;
  TUpdating guard(this);
  // The values shown are the settings copy's: a record reflected for an undo carries the values
  // it undid, which the main window has already put back into the copy.
  const CBaseSettingInfo* shown = m_pSettings != nullptr ? m_pSettings->GetInfoAt(info->m_Index) : nullptr;
  if (shown == nullptr || shown->m_nElements != info->m_nElements) shown = info;
  for (const CControlBinding& b : m_Bindings) {
    if (b.infoIndex != info->m_Index || b.element >= info->m_nElements) continue;
    SetControlPosition(b, b.map.ToPosition(shown->GetValue(b.element)));
    if (b.unitsLabel != nullptr && b.units != nullptr) b.unitsLabel->setText(b.units);
    if (b.valueLabel != nullptr) {
      b.valueLabel->setText(FormatValue(shown->GetValue(b.element) * b.scale, b.format));
      PlaceUnits(b.valueLabel, b.unitsLabel);
    }
  }
}

void TComponentForm::SetComponent(CLocation* location) {
  m_pLocation = location;
  m_pPageControl = nullptr;
  for (QObject* child : children())
    if (auto* tabs = qobject_cast<QTabWidget*>(child)) {
      m_pPageControl = tabs;
      break;
    }
  SampleRateChanged();
  UpdateControls(nullptr);
  if (m_pPageControl != nullptr && m_SavedPage < m_pPageControl->count()) m_pPageControl->setCurrentIndex(m_SavedPage);
}

void TComponentForm::SetRateSources(const TRateTable* supported, std::atomic<std::int32_t>* rate) {
  m_pSupportedRates = supported;
  m_pSubGroupRate = rate;
  if (m_pRatePage != nullptr) {
    m_pRatePage->m_pSupportedRates = supported;
    m_pRatePage->m_pSubGroupRate = rate;
  }
}

void TComponentForm::AttachSampleRatePage(QWidget* parent, int left, int top, int width, int height) {
  m_pRatePage = new TSampleRateForm(parent);
  m_pRatePage->ShareUpdateGuard(this);
  m_pRatePage->Attach(m_pSubGroupRate, m_pLocation, m_pSupportedRates, parent, width, height, left, top);
}

void TComponentForm::FillSampleRates() {
  if (m_pRatePage != nullptr) m_pRatePage->FillRates();
}

void TComponentForm::AttachLevelPanel(TVolume_Form* page, CVolSettings* block, const char* name) {
  page->ShareUpdateGuard(this);
  page->BindLevel(this, block, m_pSettings, name);
  m_pPages->Add(page);
}

// ---- Refresh ----

std::string TComponentForm::ComponentErrorText() const {
  if (m_pSettings == nullptr) return m_ErrorShown;
  const CComponent* component = m_pSettings->m_pComponent;
  if (component == nullptr) return m_pSettings->m_ErrorText;
  // The engine's cycle writes the text: read it only while the engine is held off its changes (the
  // main timer's refresh holds it already). A step on a component held out of the frames may write
  // it even then: ErrorText copies it under the text's lock.
  if (EngineState().m_bUpdating.load(std::memory_order_acquire)) return component->ErrorText();
  std::string text = m_ErrorShown;
  if (HoldEngineChanges()) text = component->ErrorText();
  ReleaseEngineChanges();
  return text;
}

void TComponentForm::UpdateControls(CBaseSettingInfo* info) {
  // Painting waits for the whole refresh; disabling the window instead would take the focus
  // from the slider a held key is stepping. A window whose painting is held (made while the drawn
  // chart catches up) stays held. Only a hold put on this window itself counts: a page inside a
  // window whose painting is off for the moment inherits that, and must not keep it for good.
  const bool painting = !testAttribute(Qt::WA_ForceUpdatesDisabled);
  setUpdatesEnabled(false);
  if (info == nullptr) {
    TUpdating guard(this);
    if (m_pSettings != nullptr)
      for (CBaseSettingInfo* d : *m_pSettings->m_pInfos) UpdateControl(d);
  } else {
    UpdateControl(info);
  }
  // Embedded pages leave the failure panel to their host.
  if (!m_bPage && ComponentErrorText() != m_ErrorShown) ShowError();
  setUpdatesEnabled(painting);
}

void TComponentForm::ShowSettingPage(std::uint8_t page) {
  if (m_pPageControl == nullptr || page >= m_pPageControl->count()) return;
  m_pPageControl->setCurrentIndex(page);
  m_SavedPage = page;
}

void TComponentForm::ShowChange(CBaseSettingInfo* record) {
  if (record == nullptr) return;
  TUpdating guard(this);
  ShowSettingPage(record->m_PageIndex);
  // The window takes the focus unless one of its controls has it (a held key keeps stepping).
  if (isVisible() && isEnabled() && !isAncestorOf(QApplication::focusWidget())) setFocus();
  UpdateControls(record);
}

void TComponentForm::ShowRamped(const std::vector<CRampedSetting>& moved) {
  if (moved.empty() || m_pSettings == nullptr) return;
  TUpdating guard(this);
  for (const CRampedSetting& ramped : moved) UpdateControl(m_pSettings->GetInfoAt(ramped.m_Index));
  ShowSettingPage(moved.back().m_PageIndex);
}

void TComponentForm::EnableControls(bool enable) {
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w == ErrorPanel || ErrorPanel->isAncestorOf(w) || w == TryAgainButton) continue;
    if (qobject_cast<QLabel*>(w) || qobject_cast<QTabWidget*>(w) || qobject_cast<QTabBar*>(w) ||
        qobject_cast<QStackedWidget*>(w) || qobject_cast<TComponentForm*>(w))
      continue;
    // Plain containers pass their state on to every control inside; only controls are switched.
    if (w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QFrame::staticMetaObject) continue;
    w->setEnabled(enable);
  }
  if (enable) {
    UpdateControlStates();
    if (m_pPages != nullptr)
      for (TComponentForm* page : *m_pPages) page->UpdateControlStates();
    if (m_pRatePage != nullptr) m_pRatePage->UpdateControlStates();
  }
}

void TComponentForm::ShowError() {
  m_ErrorShown = ComponentErrorText();
  if (m_ErrorShown.empty()) {
    TitleLabel->setText("");
    MessageLabel->setText("");
    const int top = ErrorPanel->y();
    ErrorPanel->resize(width(), 0);
    resize(width(), top);
    EnableControls(true);
    return;
  }
  TitleLabel->setText("Error Message:");
  TitleLabel->adjustSize();
  MessageLabel->setGeometry(MessageLabel->x(), MessageLabel->y(), width() - MessageLabel->x() - 10, 50);
  // The panel is laid out for the reason, which follows the heading's blank line.
  const std::size_t blank = m_ErrorShown.find("\n\n");
  QString reason = QString::fromStdString(blank == std::string::npos ? m_ErrorShown : m_ErrorShown.substr(blank + 2));
  // A reason that ends in the blank line (a driver's message without a heading) or a heading with
  // no reason after it: the panel shows the whole text rather than an empty reason.
  if (reason.trimmed().isEmpty()) reason = QString::fromStdString(m_ErrorShown).trimmed();
  MessageLabel->setText(QString("\"%1\"").arg(reason));
  const int clientHeight = ErrorPanel->height() > 0 ? ErrorPanel->y() : height();
  ErrorPanel->setGeometry(0, clientHeight, width(), 100);
  FailureBevel->resize(width(), 24);
  ErrorPanel->raise();
  resize(width(), clientHeight + 100);
  EnableControls(false);
  FailureShown();
}

int TComponentForm::GetInfoIndex(const char* name) const {
  if (m_pSettings == nullptr || name == nullptr) return 0;
  for (int i = 0; i < m_pSettings->m_pInfos->Count(); ++i)
    if (std::strcmp(m_pSettings->m_pInfos->Get(i)->Name(), name) == 0) return i;
  return 0;
}

// ---- Recording ----

namespace {
// The page index of the first tab sheet among the control's ancestors (at most 127 levels), or 0.
std::uint8_t PageIndexOf(QObject* sender) {
  QWidget* w = qobject_cast<QWidget*>(sender);
  w = w != nullptr ? w->parentWidget() : nullptr;
  for (int i = 0; i < 127 && w != nullptr; ++i, w = w->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs != nullptr) return static_cast<std::uint8_t>(std::max(0, tabs->indexOf(w)));
  }
  return 0;
}
}  // namespace

std::function<bool(CChange&)> TComponentForm::LocateAtTarget() {
  return [form = QPointer<TComponentForm>(this)](CChange& change) {
    if (!form || form->m_pLocation == nullptr) return false;
    change.m_Location = *form->m_pLocation;
    return LocationAtTarget(change.m_Location);
  };
}

void TComponentForm::RecordSettingChange(QObject* sender, bool continued, std::unique_ptr<CBaseSettingInfo> record) {
  if (!record) return;
  if (m_pLocation == nullptr) {
    if (m_pSettings != nullptr) PutBackRefused(*record);
    return;
  }
  record->m_PageIndex = PageIndexOf(sender);
  auto* slider = dynamic_cast<TMyTrackBar*>(sender);
  bool notWheel = false;
  bool startMerge = false;
  if (slider != nullptr) {
    notWheel = !slider->m_bWheel;
    slider->m_bWheel = false;
    if (slider->m_LongestCCGap.load(std::memory_order_acquire) > 1000 ||
        (LastRecorded().m_bPrevChangeMidi && !slider->m_bMidiMod)) {
      EndChangeMerge();
      slider->m_LongestCCGap.store(0, std::memory_order_release);
    }
    LastRecorded().m_bPrevChangeMidi = slider->m_bMidiMod;
    // Decided after a run ended above, so that the change after a MIDI gap opens the new run.
    startMerge = !HistoryState().m_bMergeWindow && notWheel;
  } else if (LastRecorded().m_bPrevChangeMidi) {
    LastRecorded().m_bPrevChangeMidi = false;
    EndChangeMerge();
  }
  // The settings copy already holds the new value. A record the history refuses (Pause holds
  // the engine beyond the target, which the edit would have to cut, or the component is not in
  // the chart at the target) leaves no modification, so the copy and the control go back to what
  // the engine holds; so does one refused once the history command it waited behind is done,
  // when the window is still there. The change goes to the place the window's component has at
  // the target, which structure changes not drawn yet may have renumbered.
  std::shared_ptr<const CBaseSettingInfo> refused = record->CloneChange();
  auto change = std::make_unique<CModifyComp>(m_pLocation, continued ? 1 : 0, 0, 0, false, std::move(record));
  const auto putBack = [form = QPointer<TComponentForm>(this), refused] {
    if (form && refused) form->PutBackRefused(*refused);
  };
  if (!UpdateChangeList(std::move(change), startMerge, false, putBack, LocateAtTarget())) {
    putBack();
    return;
  }
  LastRecorded().m_bGradualPossible = slider != nullptr || sender == Edit1;
  HistoryState().m_bSliderChange = LastRecorded().m_bGradualPossible;
  if (slider != nullptr) HistoryState().m_bMergeWindow = notWheel;
}

void TComponentForm::PutBackRefused(const CBaseSettingInfo& refused) {
  CBaseSettingInfo* copy = m_pSettings != nullptr ? m_pSettings->GetInfoAt(refused.m_Index) : nullptr;
  if (copy == nullptr) return;
  bool shown = true;
  for (int i = refused.m_SubIndex; i < refused.m_SubIndex + refused.m_SubCount; ++i)
    shown = shown && copy->GetValue(i) == refused.GetValue(i);
  if (shown) refused.CopyRangeTo(copy, true);
  TUpdating guard(this);
  UpdateControl(copy);
}

void TComponentForm::RecordValue(QObject* sender, CBaseSettingInfo* info, int element, double v, bool continued) {
  if (info == nullptr || element < 0 || element >= info->m_nElements) return;
  // The previous value is the one the settings copy holds, which every recorded change has
  // written: the value at the modification list's target, whatever the controls showed.
  std::unique_ptr<CBaseSettingInfo> record = info->CreateChange(static_cast<float>(v * info->m_Scale), element);
  if (!record) return;
  info->SetValue(element, v);
  RecordSettingChange(sender, continued, std::move(record));
}

void TComponentForm::RecordText(QObject* sender, CBaseSettingInfo* info, const std::string& text, bool continued) {
  auto* desc = dynamic_cast<CTemplateSettingInfo<char>*>(info);
  if (desc == nullptr || static_cast<int>(text.size()) >= desc->m_nElements) return;
  const std::string old(desc->m_pValues, strnlen(desc->m_pValues, static_cast<std::size_t>(desc->m_nElements)));
  const int n = std::min(desc->m_nElements, std::max(static_cast<int>(text.size()) + 1, static_cast<int>(old.size())));
  std::unique_ptr<CBaseSettingInfo> made = desc->CreateChange(0.0f, 0);
  auto* record = dynamic_cast<CTemplateSettingInfo<char>*>(made.get());
  if (record == nullptr) return;
  record->SetRange(0, n);
  record->AllocPrev();
  std::copy_n(desc->m_pValues, n, record->m_pPrevValues.get());
  std::fill_n(record->m_pValues, n, '\0');
  std::copy_n(text.data(), text.size(), record->m_pValues);
  std::copy_n(record->m_pValues, n, desc->m_pValues);
  RecordSettingChange(sender, continued, std::move(made));
}

CEditorHost* TComponentForm::Host() const {
  for (const QWidget* w = this; w != nullptr; w = w->parentWidget())
    if (const auto* form = qobject_cast<const TComponentForm*>(w); form != nullptr && form->m_pHost != nullptr)
      return form->m_pHost;
  return nullptr;
}

bool TComponentForm::AwaitRateCheck(int timeoutMs) {
  m_RateCheck.m_pLocation = m_pLocation;
  m_RateCheck.m_bAccepted = false;
  m_RateCheck.m_bPending = true;
  if (CEditorHost* host = Host()) host->AskRateCheck(this, &m_RateCheck);
  QPointer<TComponentForm> self(this);
  QElapsedTimer waited;
  waited.start();
  while (self && m_RateCheck.m_bPending && waited.elapsed() < timeoutMs) {
    ProcessMessages();
    QThread::msleep(1);
  }
  if (!self) return false;
  m_RateCheck.m_bPending = false;  // withdrawn: no late answer to a window that stopped waiting
  return m_RateCheck.m_bAccepted;
}

bool TComponentForm::RecordSampleRateChange(std::uint32_t oldRate, std::uint32_t newRate, bool continued) {
  if (m_pLocation == nullptr) return false;
  auto change = std::make_unique<CModifySRate>(m_pLocation, static_cast<std::int32_t>(oldRate),
                                               static_cast<std::int32_t>(newRate), continued ? 1 : 0, 0);
  return UpdateChangeList(std::move(change), false, false, {}, LocateAtTarget());
}

void TComponentForm::MyTBarMouseUp(TMyTrackBar*) { EndChangeMerge(); }
void TComponentForm::MyTBarKeyUp(TMyTrackBar*) { EndChangeMerge(); }

void TComponentForm::MyTBarMouseDown(TMyTrackBar* slider, Qt::MouseButton button) {
  if (button != Qt::RightButton || m_pLocation == nullptr) return;
  QPointer<TComponentForm> self(this);
  QPointer<TMyTrackBar> guardedSlider(slider);
  const bool result = RunMidiLearnDialog(this, slider);
  // The icon (and with it this window) may have gone while the dialog was open, and the chart may
  // have moved: the change goes to the icon's place as drawn at the target.
  if (!result || !self || !guardedSlider || self->m_pSettings == nullptr || m_pLocation == nullptr) return;
  auto change = std::make_unique<CModMidi>(m_pLocation, m_MidiLearn.MidiLearnOld, m_MidiLearn.MidiLearnNew, slider->m_InfoIndex, slider->Tag,
                                           m_MidiLearn.MidiLearnFlags, 0, 0);
  UpdateChangeList(std::move(change), false, false, {}, LocateAtTarget());
}

void TComponentForm::SetSliderColour(TMyTrackBar* slider, bool midi) {
  slider->SetBackground(QColor(midi ? kMidiSliderColour : kWindowColour));
}

void TComponentForm::ApplyMidiAssignment(const CMidiControlInfo* record, int infoIndex, int element,
                                         std::uint8_t flags) {
  if (record == nullptr || m_pSettings == nullptr) return;
  const bool assigns = record->m_Status != 0 || record->m_Controller != 0;
  // A window whose controller-driven sliders are hidden makes the element's slider here, so that
  // an assignment from a chart file or a redo finds it as well as one made in the window.
  if (UsesHiddenMidiSliders() && (flags & CModMidi::kController) && assigns) GetMidiTrackBar(record, element);
  TMyTrackBar* slider = BoundSlider(m_pSettings->GetInfoAt(infoIndex), element);
  if (slider == nullptr) return;
  if (flags & CModMidi::kController) {
    TMyTrackBar* carrier = GetMidiTrackBar(record, element);
    if (assigns) {
      const std::uint8_t identity[2] = {record->m_Status, record->m_Controller};
      // A slider already listed stays with its input, which need not be the current one.
      if (CMidiIn* input = CMidiIn::InputOf(slider)) {
        slider->SetNextData(identity);
      } else {
        input = SliderMidiInput();
        // The identity and range are in place before the input's thread can see the slider.
        slider->ResetWithNewCC(identity);
        input->AddSlider(slider);
      }
      if (m_pMidiSliders->IndexOf(slider) < 0) m_pMidiSliders->Add(slider);
      if (!UsesHiddenMidiSliders()) SetSliderColour(slider, true);
      MidiControlChanged(element, true);
    } else {
      if (carrier == nullptr) carrier = slider;
      else m_pFocusSlider = nullptr;
      m_pMidiSliders->Remove(carrier);
      ReleaseSliderFromMidiInput(carrier);
      SetSliderColour(slider, false);
      slider->ClearMidiStuff();
      MidiControlChanged(element, false);
    }
  }
  // The range goes through the slider, which keeps it within its own range; the range as given is
  // kept beside it, for a slider range that changes later in the same undo step.
  const bool apply = !(flags & CModMidi::kController) || assigns;
  if ((flags & CModMidi::kController) && assigns) {
    slider->m_AssignedMidiMin = slider->MidiMin();
    slider->m_AssignedMidiMax = slider->MidiMax();
  }
  if ((flags & CModMidi::kMin) && apply) {
    slider->m_AssignedMidiMin = static_cast<int>(std::lround(record->m_Min));
    slider->SetMidiMin(std::to_string(slider->m_AssignedMidiMin).c_str());
  }
  if ((flags & CModMidi::kMax) && apply) {
    slider->m_AssignedMidiMax = static_cast<int>(std::lround(record->m_Max));
    slider->SetMidiMax(std::to_string(slider->m_AssignedMidiMax).c_str());
  }
  if (!UsesHiddenMidiSliders()) {
    slider->SetSel();
    if (slider->isVisible() && slider->isEnabled()) slider->setFocus();
    else m_pFocusSlider = slider;
  }
}

void TComponentForm::RecordMidiMaxChange(int newMax, TMyTrackBar* slider) {
  if (slider == nullptr || m_pLocation == nullptr) return;
  if (slider->m_Identity[0].load() == 0 || slider->m_Identity[1].load() == 0 || slider->MidiMax() <= newMax) return;
  CMidiControlInfo oldInfo;
  oldInfo.m_Max = static_cast<float>(slider->MidiMax());
  CMidiControlInfo newInfo;
  newInfo.m_Max = static_cast<float>(newMax);
  auto change = std::make_unique<CModMidi>(m_pLocation, oldInfo, newInfo, slider->m_InfoIndex, 0, CModMidi::kMax, 1, 0);
  UpdateChangeList(std::move(change), false, false, {}, LocateAtTarget());
}

// ---- Numeric entry ----

CBaseSettingInfo* TComponentForm::FindInfoByLabel(const QLabel* label) const {
  if (m_pSettings == nullptr || label == nullptr) return nullptr;
  for (CBaseSettingInfo* info : *m_pSettings->m_pInfos)
    for (int k = 0; k < info->m_nElements; ++k)
      if (BoundLabel(info, k) == label) return info;
  return nullptr;
}

void TComponentForm::NumLabelClick(QLabel* label) {
  CloseEditBox();
  CBaseSettingInfo* info = FindInfoByLabel(label);
  if (info == nullptr) return;
  auto* valueLabel = dynamic_cast<TValueLabel*>(label);
  const int k = info->m_nElements > 1 && valueLabel != nullptr ? valueLabel->Tag : 0;
  TMyTrackBar* slider = BoundSlider(info, k);
  if (slider == nullptr) return;
  OpenEditBox(info, k, BoundLabel(info, k), static_cast<float>(slider->Min()), static_cast<float>(slider->Max()),
              static_cast<QLabel*>(info->m_pCompanion), slider->parentWidget());
}

void TComponentForm::OpenEditBox(CBaseSettingInfo* info, int element, QLabel* label, float minimum, float maximum,
                                 QLabel* unitsLabel, QWidget* parent) {
  CloseEditBox();
  if (info == nullptr || label == nullptr) return;
  m_pEditInfo = info;
  m_EditElement = element;
  m_EditValue = info->GetScaledValue(element);
  m_pEditBox = std::make_unique<CEditBoxThing>(Edit1, label, minimum, maximum, unitsLabel, parent);
}

void TComponentForm::Edit1KeyPress(int key) {
  if (!m_pEditBox || key != 13 || m_pEditInfo == nullptr) return;
  CBaseSettingInfo* entered = m_pEditInfo;
  float v = m_pEditBox->ParseValue(Edit1->text());
  if (v != CEditBoxThing::kInvalid) {
    v = ConvertEnteredValue(v, entered->Name());
    std::unique_ptr<CBaseSettingInfo> record = entered->CreateChange(v, m_EditElement);
    if (record) {
      // The settings copy takes the stored value the record carries.
      entered->SetValue(m_EditElement, record->GetValue(m_EditElement));
      RecordSettingChange(Edit1, false, std::move(record));
    }
    ValueEntered();
  }
  // The label comes back at once and, like the slider, shows what the settings copy now holds
  // (the old value after an invalid text); a hidden label would stay blank until the window
  // lost the focus.
  CloseEditBox();
  TUpdating guard(this);
  UpdateControl(entered);
}

void TComponentForm::CloseEditBox() {
  if (!m_pEditBox) return;
  std::unique_ptr<CEditBoxThing> box = std::move(m_pEditBox);
  m_pEditInfo = nullptr;
  box->RestoreLabel(m_EditValue);
  // The keyboard goes back to the value, not on to the next control (a value there would open).
  if (Edit1->hasFocus()) box->m_pLabel->setFocus(Qt::OtherFocusReason);
  Edit1->hide();
}

// ---- Focus (the hold keys F5, F6 and F7 are seen in every window by the application's key hook) ----

void TComponentForm::mousePressEvent(QMouseEvent* event) {
  LeaveEditBox();
  QWidget::mousePressEvent(event);
}

void TComponentForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) LeaveEditBox();
  QWidget::changeEvent(event);
}

void TComponentForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  KeepOnScreen();
  if (m_pPageControl != nullptr && m_pOrderedPages != m_pPageControl) {
    m_pOrderedPages = m_pPageControl;
    connect(m_pPageControl, &QTabWidget::currentChanged, this, [this] { OrderTabChain(); });
  }
  OrderTabChain();
}

namespace {
// The window system's frame around a top-level window (none until it reports one).
QMargins FrameMargins(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}
}  // namespace

void TComponentForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  KeepOnScreen();
}

void TComponentForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A window manager frames a window only once it is shown: a wider frame than the one the window
  // was placed with can push it past an edge.
  const QMargins frame = FrameMargins(*this);
  // A window manager that framed the window round its client, put where the frame was to stand
  // (the window placed before its frame was known), moves it by the frame; it goes back.
  if (!m_bPage && isWindow() && isVisible() && ClientAtPlace()) {
    m_KeptFrame = frame;
    move(*m_PlacedAt);
  }
  if (frame != m_KeptFrame) KeepOnScreen();
}

bool TComponentForm::ClientAtPlace() const {
  const QMargins frame = FrameMargins(*this);
  return m_PlacedAt && !frame.isNull() && pos() + QPoint(frame.left(), frame.top()) == *m_PlacedAt;
}

bool TComponentForm::AtPlace() const {
  if (!m_PlacedAt) return false;
  const QWindow* handle = isVisible() ? windowHandle() : nullptr;
  const std::optional<QMargins> stated = handle != nullptr ? WindowFrameExtents(*handle, 0) : std::nullopt;
  // While a window manager maps it, the window system reports passing places (even 0,0): a window
  // it frames that is not on the screen yet stands where it was placed.
  if (stated && !handle->isExposed()) return true;
  QMargins frame = FrameMargins(*this);
  if (frame.isNull() && stated) frame = *stated;
  const QPoint client = geometry().topLeft();
  return client - QPoint(frame.left(), frame.top()) == *m_PlacedAt || (!frame.isNull() && client == *m_PlacedAt);
}

void TComponentForm::KeepOnScreen() {
  if (m_bPage || !isWindow() || !isVisible()) return;
  m_KeptFrame = FrameMargins(*this);
  const QPoint at = FrameOnScreen(*this);
  // The window's position is its frame's.
  if (at == frameGeometry().topLeft()) return;
  const bool placed = m_PlacedAt && *m_PlacedAt == pos();
  move(at);
  if (placed) m_PlacedAt = pos();
}

void TComponentForm::OrderTabChain() {
  QWidget* top = window();
  // The values a click opens for typing are stops of the keyboard too.
  for (TValueLabel* label : top->findChildren<TValueLabel*>())
    if (label->OnClick) label->setFocusPolicy(Qt::TabFocus);
  std::vector<std::pair<QWidget*, QRect>> stops;
  for (QWidget* w : top->findChildren<QWidget*>())
    if (w->window() == top && w->isVisibleTo(top) && (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr)
      stops.emplace_back(w, QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.second.top() < b.second.top(); });
  // Controls on one line (overlapping heights) go left to right.
  for (bool moved = true; moved;) {
    moved = false;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
      const QRect& a = stops[i].second;
      const QRect& b = stops[i + 1].second;
      if (b.top() < a.bottom() && a.top() < b.bottom() && b.left() < a.left()) {
        std::swap(stops[i], stops[i + 1]);
        moved = true;
      }
    }
  }
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) QWidget::setTabOrder(stops[i].first, stops[i + 1].first);
}

bool TComponentForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        Edit1KeyPress(13);
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        CloseEditBox();
        return true;
      }
      // Tab leaves the box as a click elsewhere does, and goes on from its value.
      if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && m_pEditBox) {
        QLabel* label = m_pEditBox->m_pLabel;
        label->show();
        label->setFocus(Qt::OtherFocusReason);
        CloseEditBox();
        focusNextPrevChild(key->key() == Qt::Key_Tab);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut && m_pEditBox && Edit1->isVisible()) {
      CloseEditBox();
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarvex
