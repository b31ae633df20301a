#include "mainwindow/CIconForms.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "chart/CChartStructure.h"
#include "chart/CComponent.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/TComponentForm.h"
#include "widgets/TDrawingPanel.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CImageChart.h"
#include "mainwindow/CWindowPlaces.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/WindowFrameExtents.h"

namespace tarvex {

TComponentForm* IconForm(const CImageInfo* info) {
  return info != nullptr ? qobject_cast<TComponentForm*>(info->m_pForm.data()) : nullptr;
}

void CloseIconFormForGood(QWidget* widget) {
  if (auto* form = qobject_cast<TComponentForm*>(widget)) {
    form->m_bHideOnClose = false;
    form->close();
  } else if (widget != nullptr) {
    widget->close();
    delete widget;
  }
}

bool IsEditorWindow(const QWidget* widget) { return qobject_cast<const TComponentForm*>(widget) != nullptr; }

void ShowIconFormError(const CImageInfo* info) {
  if (TComponentForm* form = IconForm(info)) form->ShowError();
}

bool& GradualPossible() { return TComponentForm::LastRecorded().m_bGradualPossible; }

void AttachComponentForm(TMainForm& main, TComponentForm* form, TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  if (info == nullptr || info->m_pConnector == nullptr) return;
  CLocation* location = ConnectorLocation(info->m_pConnector);
  CImageSubGroup* sg = main.ImageChart()->GetSubGroup(location);
  form->m_pHost = &main;
  form->AttachToIcon(&info->m_pForm, info->m_pSettings.get(), location, sg != nullptr ? &sg->m_SupportedRates : nullptr,
                     sg != nullptr ? &sg->m_Rate : nullptr, TMainForm::HelpContextOfComponentType(info->m_Type),
                     info->m_EditorTop, info->m_EditorLeft);
  main.EditorForms().Add(form);
}

namespace {
// The window's sliders bound to controllers, as a chart file keeps them.
std::vector<CChartStructure::CSliderLink> SliderLinks(const TComponentForm& form) {
  std::vector<CChartStructure::CSliderLink> links;
  for (const TMyTrackBar* slider : form.MidiSliders())
    if (slider->HasController())
      links.push_back({slider->m_InfoIndex, slider->Tag, slider->m_Identity[0].load(), slider->m_Identity[1].load(),
                       slider->MidiMin(), slider->MidiMax()});
  return links;
}

// An assignment executed or undone while the icon's window is closed: the links kept for the
// next window follow it.
void KeepLink(std::vector<CChartStructure::CSliderLink>& links, const CMidiControlInfo& record, int infoIndex,
              int element, std::uint8_t flags) {
  auto it = std::find_if(links.begin(), links.end(), [&](const CChartStructure::CSliderLink& l) {
    return l.m_SettingIndex == infoIndex && l.m_Element == element;
  });
  if (flags & CModMidi::kController) {
    if (record.m_Status == 0 && record.m_Controller == 0) {
      if (it != links.end()) links.erase(it);
      return;
    }
    if (it == links.end()) it = links.insert(links.end(), {infoIndex, element, 0, 0, 0, 0});
    it->m_Status = record.m_Status;
    it->m_Controller = record.m_Controller;
  }
  if (it == links.end()) return;
  if (flags & CModMidi::kMin) it->m_Min = static_cast<std::int32_t>(std::lround(record.m_Min));
  if (flags & CModMidi::kMax) it->m_Max = static_cast<std::int32_t>(std::lround(record.m_Max));
}

// Where windows open: those without a remembered place right of and below their icons, none on
// another of our windows, and any window never over the main window's menu or tool bars nor the
// chart's comment, and on the main window's screen. The bars, the comment and the screen are
// measured once for all the windows placed together.
class CBesideIcon {
 public:
  explicit CBesideIcon(TMainForm& main)
      : m_Main(main), m_Origin(main.DrawingPanel1->mapToGlobal(QPoint(0, 0))), m_Places(Measure(main)) {}
  const TMainForm& Main() const { return m_Main; }
  // The place beside the icon, or the nearest free one when another of the windows placed (their
  // frames, `taken`) or the comment is in the way (see CWindowPlaces::Place).
  QPoint At(const TImage* icon, QSize size, const std::vector<QRect>& taken = {}) const {
    return m_Places.Place(m_Origin + icon->pos() + QPoint(300, 50), size, taken);
  }
  bool OverBars(const QRect& frame) const { return m_Places.OverBars(frame); }
  QPoint OnScreen(QPoint at, QSize size) const { return m_Places.OnScreen(at, size); }
  // The nearest place to `at` on the screen clear of the bars, the comment and `taken`.
  QPoint Clear(QPoint at, QSize size, const std::vector<QRect>& taken) const { return m_Places.Place(at, size, taken); }

 private:
  static CWindowPlaces Measure(TMainForm& main) {
    std::vector<QRect> bars;
    for (const QToolBar* bar : {main.MenuToolBar, main.ButtonToolBar, main.PaletteToolBar})
      if (bar != nullptr && bar->isVisible()) bars.emplace_back(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    std::optional<QRect> screen;
    if (const QScreen* s = main.screen()) screen = s->availableGeometry();
    std::optional<QRect> comment;
    if (main.CommentLabel != nullptr && main.CommentLabel->isVisible())
      comment = QRect(main.CommentLabel->mapToGlobal(QPoint(0, 0)), main.CommentLabel->size());
    // A step uncovers a title bar's height and a little more of the window under it.
    return CWindowPlaces(screen, std::move(bars), comment, QFontMetrics(main.font()).height() + 10);
  }

  const TMainForm& m_Main;
  QPoint m_Origin;
  CWindowPlaces m_Places;
};

// How long a window manager may take to state a frame asked of it.
constexpr int kFrameAnswerMs = 500;

// The frame a window manager puts round our windows: the window's own once reported; before it
// is mapped, the one the window manager states for it when asked, so that a window is placed by
// its own frame however soon it is placed; else the main window's (without a window manager that
// answers, a window not yet mapped would be placed a title bar short).
QMargins FrameMarginsOf(const QWidget& window, const QWidget& main) {
  const QWindow* handle = window.windowHandle();
  const QMargins own = handle != nullptr ? handle->frameMargins() : QMargins();
  if (!own.isNull() || &window == &main) return own;
  if (handle != nullptr)
    if (const std::optional<QMargins> stated = WindowFrameExtents(*handle, kFrameAnswerMs))
      return *stated;
  return FrameMarginsOf(main, main);
}

// The window's frame where it stands, or will stand once mapped.
QRect FrameOf(const QWidget& window, const QWidget& main) {
  return {window.pos(), window.size().grownBy(FrameMarginsOf(window, main))};
}

// The frames of the shown editor windows and plug-in editors but `except`'s.
std::vector<QRect> ShownFrames(TMainForm& main, const QWidget* except) {
  std::vector<QRect> frames;
  for (QWidget* w : main.EditorForms())
    if (w != except && w->isVisible()) frames.push_back(FrameOf(*w, main));
  for (const CPlugInEditorOnScreen& shown : ShownPlugInEditors())
    if (shown.m_pEditor != except) frames.push_back(FrameOf(*shown.m_pEditor, main));
  return frames;
}

// The window's frame as it stands once shown: the native window is made first, so that a frame
// already reported for it counts.
QRect FrameOnceShown(TComponentForm& form, const QWidget& main) {
  form.winId();
  return FrameOf(form, main);
}

// Puts the icon's window at its place beside the icon, clear of `taken`, and notes the place.
// Returns the frame it stands in.
QRect PlaceBesideIcon(const CBesideIcon& beside, TImage* icon, TComponentForm& form, const std::vector<QRect>& taken) {
  const QSize size = FrameOnceShown(form, beside.Main()).size();
  const QPoint at = beside.At(icon, size, taken);
  if (form.pos() != at) form.move(at);
  form.m_PlacedAt = form.pos();
  return {form.pos(), size};
}

// A remembered place is kept while the whole window, frame included, fits on a screen there; one
// remembered on a larger screen, or with a larger font, is pushed onto the main window's screen.
void FitRememberedPlace(TMainForm& main, TComponentForm& form) {
  const QRect frame = FrameOnceShown(form, main);
  const CBesideIcon beside(main);
  bool fits = false;
  for (const QScreen* screen : QGuiApplication::screens()) fits = fits || screen->availableGeometry().contains(frame);
  // A place over the main window's bars (a chart saved with the main window elsewhere) is left too.
  if (!fits || beside.OverBars(frame)) form.move(beside.OnScreen(frame.topLeft(), frame.size()));
  // Where it now stands counts as placed: the placing that follows may move it clear of others.
  form.m_PlacedAt = form.pos();
}

// A window found elsewhere than where it was placed, and not merely framed round its client there,
// was moved by a person: it stays where they put it.
bool MovedByPerson(const TComponentForm& form) {
  return form.m_PlacedAt && !form.AtPlace();
}

// Keeps a shown editor window that stands where it was placed clear of the others when it grows
// (a failure panel, a page of more controls) or when the window manager frames it wider than it
// was placed with; one a person moved stays where they put it, kept on the screen only
// (TComponentForm::KeepOnScreen). A window whose painting is held waits for the placing that ends
// the hold.
class CKeepClear : public QObject {
 public:
  static constexpr const char* kName = "editorWindowKeeper";
  explicit CKeepClear(TMainForm& main) : QObject(&main), m_Main(main) { setObjectName(kName); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* form = qobject_cast<TComponentForm*>(watched);
    if (form == nullptr || !form->isVisible() || !form->updatesEnabled() || m_bMoving) return false;
    if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<const QResizeEvent*>(event);
      if (resize->oldSize().isValid() &&
          (resize->size().width() > resize->oldSize().width() || resize->size().height() > resize->oldSize().height()))
        Keep(*form);
    } else if (event->type() == QEvent::Move) {
      const QMargins frame = FrameMarginsOf(*form, m_Main);
      const QVariant seen = form->property(kFrameSeen);
      const QRect now(frame.left(), frame.top(), frame.right(), frame.bottom());
      form->setProperty(kFrameSeen, now);
      if (seen.isValid() && seen.toRect() != now) Keep(*form);
    } else if (event->type() == QEvent::Paint && form->ClientAtPlace()) {
      // Framed round its client without a move reported (the window mapped before its frame was
      // known): once painted, it goes back to its place.
      QTimer::singleShot(0, form, [form] {
        if (form->ClientAtPlace()) form->move(*form->m_PlacedAt);
      });
    }
    return false;
  }

 private:
  static constexpr const char* kFrameSeen = "tarvexFrameSeen";
  void Keep(TComponentForm& form) {
    if (MovedByPerson(form)) return;
    const QRect frame = FrameOf(form, m_Main);
    const QPoint at = CBesideIcon(m_Main).Clear(frame.topLeft(), frame.size(), ShownFrames(m_Main, &form));
    if (at == frame.topLeft()) return;
    const bool placed = form.AtPlace();
    m_bMoving = true;
    form.move(at);
    m_bMoving = false;
    if (placed) form.m_PlacedAt = form.pos();
  }

  TMainForm& m_Main;
  bool m_bMoving = false;
};

// An icon whose reflected insertion shows its window: the window is made only when the tick's
// reflections are laid out, so that an icon a replay takes away again meanwhile never gets one.
// What reaches the icon before that stays with it (the settings copy, the kept controller links,
// the sub-group it lies in); the page the window would have turned to last is noted here.
struct CDueForm {
  QPointer<TImage> m_Icon;
  // Made while the drawn chart was short of the target: painted once the chart is drawn.
  bool m_bHeld = false;
  // The page to show: a setting page, kRatePage, or kNoPage.
  int m_Page = kNoPage;
  static constexpr int kNoPage = -1;
  static constexpr int kRatePage = -2;
};

CDueForm* FindDue(std::vector<CDueForm>& due, const TImage* icon) {
  auto it = std::find_if(due.begin(), due.end(), [icon](const CDueForm& d) { return d.m_Icon == icon; });
  return it != due.end() ? &*it : nullptr;
}

TComponentForm* CreateAndAttach(TMainForm& main, TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  if (info == nullptr) return nullptr;
  TComponentForm* form = CreateComponentForm(&main, info->m_Type);
  if (form == nullptr) return nullptr;
  if (QObject* keeper = main.findChild<QObject*>(CKeepClear::kName, Qt::FindDirectChildrenOnly)) form->installEventFilter(keeper);
  AttachComponentForm(main, form, icon);
  if (info->m_EditorTop != -1) FitRememberedPlace(main, *form);
  // The links a closed window left with the icon drive this window's sliders.
  for (const CChartStructure::CSliderLink& link : std::exchange(info->m_KeptLinks, {})) {
    CMidiControlInfo control;
    control.m_Status = link.m_Status;
    control.m_Controller = link.m_Controller;
    control.m_Min = static_cast<float>(link.m_Min);
    control.m_Max = static_cast<float>(link.m_Max);
    // A link without a range takes the slider's whole range, as a new assignment does.
    const bool ranged = link.m_Min != 0 || link.m_Max != 0;
    form->ApplyMidiAssignment(&control, link.m_SettingIndex, link.m_Element,
                              CModMidi::kController | (ranged ? CModMidi::kMin | CModMidi::kMax : 0));
  }
  return form;
}
}  // namespace

void ShowComponentForm(TMainForm& main, TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  if (info == nullptr) return;
  if (TComponentForm* form = IconForm(info)) {
    // A hidden window keeps the place a person moved it to; one that stood beside its icon comes
    // back beside it, where it is free now.
    if (!form->isVisible()) CChartReflector::StoreFormPosition(info);
    if (!form->isVisible() && info->m_EditorTop == -1) PlaceBesideIcon(CBesideIcon(main), icon, *form, ShownFrames(main, form));
    form->show();
    form->raise();
    form->activateWindow();
    return;
  }
  TComponentForm* form = CreateAndAttach(main, icon);
  if (form == nullptr) return;
  if (info->m_EditorTop == -1) PlaceBesideIcon(CBesideIcon(main), icon, *form, ShownFrames(main, form));
  // Every window waits, disabled, for the timer's refresh at the target.
  for (QWidget* w : main.EditorForms())
    if (auto* f = qobject_cast<TComponentForm*>(w)) f->EnableControls(false);
  main.DrawnState().RequestFormsRefresh();
  form->show();
}

void ShowHideComponentForm(TMainForm& main, TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  TComponentForm* form = IconForm(info);
  if (form != nullptr) {
    // The window closes for good; the next one opens where this one was moved to, or beside
    // the icon.
    CChartReflector::StoreFormPosition(info);
    // Its sliders' controller links stay with the icon: the history and a saved chart keep them.
    info->m_KeptLinks = SliderLinks(*form);
    form->m_bHideOnClose = false;
    form->close();
    return;
  }
  ShowComponentForm(main, icon);
}

void RefreshIconForm(TImage* icon) {
  CImageInfo* info = TMainForm::GetImageInfo(icon);
  TComponentForm* form = IconForm(info);
  if (form == nullptr || !info->m_pSettings) return;
  CComponent* component = info->m_pSettings->m_pComponent;
  if (component != nullptr) {
    if (form->m_bTryAgain) {
      form->m_bTryAgain = false;
      component->TryAgain();
    }
    // Every refresh reaches the window, with or without a display record: the sound-card
    // windows take their paired requests there.
    form->ShowInfoForDisplay(component->GetInfoForDisplay());
  }
  form->FollowErrorText();
  if (form->m_pFocusSlider != nullptr && form->m_pFocusSlider->isVisible() && form->m_pFocusSlider->isEnabled()) {
    form->m_pFocusSlider->setFocus();
    form->m_pFocusSlider = nullptr;
  }
}

void ShowRampedSettings(const CImageChart& chart) {
  // Every icon's settings copy follows its ramps, with or without a window: a window made later
  // and a deletion recorded meanwhile read the copy.
  std::vector<CRampedCopy> copies;
  std::vector<TComponentForm*> forms;
  for (CChartIterator<CImageChart> it(chart); !it.Done();) {
    const CImageInfo* info = TMainForm::GetImageInfo(it.Next());
    if (info == nullptr || !info->m_pSettings || info->m_pSettings->m_pComponent == nullptr) continue;
    TComponentForm* form = IconForm(info);
    const CLocation* at = ConnectorLocation(info->m_pConnector);
    if (at == nullptr) continue;
    copies.push_back({info->m_pSettings->m_pComponent, *at, info->m_pSettings.get(), {}});
    forms.push_back(form);
  }
  if (copies.empty()) return;
  CopyRampedSettings(copies);
  for (std::size_t i = 0; i < copies.size(); ++i)
    if (forms[i] != nullptr) forms[i]->ShowRamped(copies[i].m_Moved);
}

void InstallIconForms(TMainForm& main) {
  InstallEditorWindowServices(&main);
  new CKeepClear(main);
  CMainFormServices& services = MainFormServices();
  services.VstFormOpen = &VstFormOpen;
  services.VstEditorMouseDown = &VstEditorMouseDown;
  services.CommitVstEditorChanges = &CommitVstEditorChanges;
  // Windows made while the drawn chart catches up (see IconCreated below).
  auto held = std::make_shared<std::vector<QPointer<TComponentForm>>>();
  services.ShowHideForm = [&main](QWidget* icon) { ShowHideComponentForm(main, qobject_cast<TImage*>(icon)); };
  services.ShowForm = [&main](QWidget* icon) { ShowComponentForm(main, qobject_cast<TImage*>(icon)); };
  services.RefreshForm = [&main, held](QWidget* w) {
    auto* form = qobject_cast<TComponentForm*>(w);
    if (form == nullptr) return;
    form->EnableControls(true);
    {
      TComponentForm::TUpdating guard(form);
      form->SampleRateChanged();
    }
    form->UpdateControls(nullptr);
    // The chart is drawn (the timer's refresh at the target): a held window, refreshed while still
    // unpainted, paints from now on; the last one of the run takes the keyboard as a single new
    // window would.
    if (form->updatesEnabled()) return;
    form->setUpdatesEnabled(true);
    while (!held->empty() && !held->back()) held->pop_back();
    if (held->empty() || held->back() != form) return;
    held->clear();
    // The run's windows now have the sizes their refresh gave them: placed again beside their
    // icons, none on another.
    if (main.Reflector().PlaceForms) main.Reflector().PlaceForms();
    if (form->isVisible()) {
      form->raise();
      form->activateWindow();
    }
  };
  main.Reflector().ReleaseHeldForms = [&main, held] {
    if (held->empty()) return;
    // The refresh at the target, due now, releases them as it reaches them (RefreshForm), a few
    // each tick, rather than all of them in one tick.
    if (main.DrawnState().RefreshFormsRequest &&
        main.DrawnState().m_WindowPosition == HistoryState().m_TargetIndex.load(std::memory_order_acquire))
      return;
    QPointer<TComponentForm> last;
    for (const QPointer<TComponentForm>& form : std::exchange(*held, {})) {
      if (!form || form->updatesEnabled()) continue;
      // The settings reached while held are shown; the controls wait for the target still.
      {
        TComponentForm::TUpdating guard(form);
        form->SampleRateChanged();
      }
      form->UpdateControls(nullptr);
      if (main.DrawnState().RefreshFormsRequest) form->EnableControls(false);
      form->setUpdatesEnabled(true);
      last = form;
    }
    if (main.Reflector().PlaceForms) main.Reflector().PlaceForms();
    if (last && last->isVisible()) {
      last->raise();
      last->activateWindow();
    }
  };
  CChartReflector& reflector = main.Reflector();
  // A reflected insertion shows the icon's window, made after the layout that follows and held
  // disabled until the timer's refresh finds the engine at the target (the component exists
  // then). A window without a remembered place shows once the layout has placed its icon and the
  // window beside it; a type without a window gives the keyboard back to the main window.
  auto unplaced = std::make_shared<std::vector<QPointer<TComponentForm>>>();
  // Windows made while the drawn chart catches up with a longer run (a chart being opened, a
  // replay): shown without taking the keyboard and not painted until the chart is drawn, so that
  // hundreds of windows are painted once each and only the last one is activated.
  const auto show = [&main](TComponentForm* form) {
    QElapsedTimer showing;
    showing.start();
    form->setAttribute(Qt::WA_ShowWithoutActivating, !form->updatesEnabled());
    form->show();
    form->setAttribute(Qt::WA_ShowWithoutActivating, false);
    main.Reflector().m_FormsMadeNs += showing.nsecsElapsed();
  };
  auto due = std::make_shared<std::vector<CDueForm>>();
  reflector.IconCreated = [&main, due](TImage* icon) {
    const CImageInfo* info = TMainForm::GetImageInfo(icon);
    if (info == nullptr || IconForm(info) != nullptr) return;
    if (!CChartStructure::TypeHasEditor(info->m_Type)) {
      main.activateWindow();
      return;
    }
    main.DrawnState().RequestFormsRefresh();
    due->push_back({icon, main.DrawnState().m_WindowPosition != HistoryState().m_TargetIndex.load(std::memory_order_acquire)});
  };
  // The due windows of the icons still drawn, in the order of their insertions: made, held
  // disabled, and shown at once at a remembered place or left for the placing beside their icons.
  const auto makeDue = [&main, due, unplaced, held, show] {
    CChartReflector& reflector = main.Reflector();
    for (const CDueForm& d : std::exchange(*due, {})) {
      const CImageInfo* info = d.m_Icon ? TMainForm::GetImageInfo(d.m_Icon) : nullptr;
      if (info == nullptr || IconForm(info) != nullptr) continue;
      QElapsedTimer making;
      making.start();
      TComponentForm* form = CreateAndAttach(main, d.m_Icon);
      if (form == nullptr) {
        main.activateWindow();
        continue;
      }
      ++reflector.m_FormsMade;
      form->EnableControls(false);
      // The run's last window joins the held ones, so that it is the one activated with them.
      if (d.m_bHeld || !held->empty()) {
        form->setUpdatesEnabled(false);
        held->push_back(form);
      }
      if (d.m_Page == CDueForm::kRatePage) form->ShowSampleRatePage();
      else if (d.m_Page != CDueForm::kNoPage) form->ShowSettingPage(static_cast<std::uint8_t>(d.m_Page));
      reflector.m_FormsMadeNs += making.nsecsElapsed();
      if (info->m_EditorTop == -1) unplaced->push_back(form);
      else show(form);
    }
  };
  reflector.PlaceForms = [&main, unplaced, show, makeDue] {
    makeDue();
    const CBesideIcon beside(main);
    // In chart order, each window beside its icon clear of the windows at remembered places and
    // of those placed before it. A remembered place on another remembered window's (a chart saved
    // on a larger screen, or with its windows stacked) gives way to the nearest free one, so that
    // the windows a chart opens with never cover one another.
    const auto showing = [&unplaced](TComponentForm* form) {
      return form->isVisible() || std::find(unplaced->begin(), unplaced->end(), form) != unplaced->end();
    };
    std::vector<QRect> taken;
    for (CChartIterator<CImageChart> it(*main.ImageChart()); !it.Done();) {
      const CImageInfo* info = TMainForm::GetImageInfo(it.Next());
      TComponentForm* form = IconForm(info);
      if (form == nullptr || !form->isVisible()) continue;
      // One a person moved, its place not stored yet (the next insertion or link stores it), is
      // left where it stands.
      if (info->m_EditorTop == -1) {
        if (form->updatesEnabled() && MovedByPerson(*form)) taken.push_back(FrameOf(*form, main));
        continue;
      }
      QRect frame = FrameOf(*form, main);
      // Only a window still where it was placed, and lying on another, gives way: one a person
      // moved stays put.
      const bool placed = form->AtPlace();
      const bool covers = std::any_of(taken.begin(), taken.end(), [&frame](const QRect& t) { return t.intersects(frame); });
      if (form->updatesEnabled() && placed && covers) {
        const QPoint at = beside.Clear(frame.topLeft(), frame.size(), taken);
        if (at != frame.topLeft()) form->move(at);
        form->m_PlacedAt = form->pos();
        frame.moveTopLeft(at);
      }
      taken.push_back(frame);
    }
    for (CChartIterator<CImageChart> it(*main.ImageChart()); !it.Done();) {
      TImage* icon = it.Next();
      const CImageInfo* info = TMainForm::GetImageInfo(icon);
      TComponentForm* form = IconForm(info);
      if (form == nullptr || info->m_EditorTop != -1) continue;
      if (form->isVisible() && form->updatesEnabled() && MovedByPerson(*form)) continue;
      // A window held unpainted while the chart catches up stands beside its icon for now: the
      // refresh at the target places the run's windows again, none on another, so that a long
      // run places them once and not at every tick.
      if (!form->updatesEnabled()) {
        PlaceBesideIcon(beside, icon, *form, {});
        continue;
      }
      const QRect frame = PlaceBesideIcon(beside, icon, *form, taken);
      if (showing(form)) taken.push_back(frame);
    }
    for (const QPointer<TComponentForm>& form : std::exchange(*unplaced, {}))
      if (form) show(form);
    // The plug-ins' own editors last, each beside its plug-in window and clear of the windows
    // placed; one a person moved stays where they put it.
    std::vector<QRect> editors;
    for (const CPlugInEditorOnScreen& shown : ShownPlugInEditors()) {
      QWidget& editor = *shown.m_pEditor;
      if (editor.property(kPlugInEditorPlacedAt).toPoint() == editor.pos()) {
        const std::optional<QRect> beside =
            shown.m_pPlugInWindow != nullptr ? std::optional(FrameOf(*shown.m_pPlugInWindow, main)) : std::nullopt;
        const QPoint at = PlaceOtherWindow(main, editor, beside, editor.pos(), editors);
        if (at != editor.pos()) editor.move(at);
        editor.setProperty(kPlugInEditorPlacedAt, editor.pos());
      }
      editors.push_back(FrameOf(editor, main));
    }
  };
  reflector.SupportedRatesChanged = [](CImageSubGroup* subGroup) {
    for (CImageSeries* series : *subGroup->m_pSeries)
      for (TImage* icon : *series->m_pItems)
        if (TComponentForm* form = IconForm(TMainForm::GetImageInfo(icon))) form->FillSampleRates();
  };
  // A window still due turns to the page when it is made.
  reflector.RateChangeCaused = [due](TImage* icon) {
    TComponentForm* form = IconForm(TMainForm::GetImageInfo(icon));
    if (form != nullptr && form->isVisible()) form->ShowSampleRatePage();
    else if (CDueForm* d = form == nullptr ? FindDue(*due, icon) : nullptr) d->m_Page = CDueForm::kRatePage;
  };
  reflector.SettingChanged = [due](TImage* icon, const CModifyComp& change, bool) {
    if (!change.m_pChange) return;
    TComponentForm* form = IconForm(TMainForm::GetImageInfo(icon));
    // A window held while the drawn chart catches up only turns the page: the refresh at the
    // target shows all its settings.
    if (form != nullptr && !form->updatesEnabled()) form->ShowSettingPage(change.m_pChange->m_PageIndex);
    else if (form != nullptr) form->ShowChange(change.m_pChange.get());
    else if (CDueForm* d = FindDue(*due, icon)) d->m_Page = change.m_pChange->m_PageIndex;
  };
  // The icon may have moved to another sub-group (a link joined or cut two): its window reads
  // that sub-group's rate from now on, never the one the move may free.
  reflector.RateChanged = [&main](CImageSubGroup* subGroup, TImage* icon) {
    TComponentForm* form = IconForm(TMainForm::GetImageInfo(icon));
    if (form == nullptr) return;
    if (subGroup != nullptr) form->SetRateSources(&subGroup->m_SupportedRates, &subGroup->m_Rate);
    {
      TComponentForm::TUpdating guard(form);
      form->SampleRateChanged();
    }
    // Held disabled until the timer's refresh at the target (a step through the history).
    if (main.DrawnState().RefreshFormsRequest) form->EnableControls(false);
  };
  // A deletion records the removal of the window's controller links before the component goes.
  main.ChartEditor().m_MidiAssignments = [](const TImage* icon) {
    std::vector<CChartEditor::CMidiAssignment> links;
    const CImageInfo* info = TMainForm::GetImageInfo(icon);
    if (info == nullptr) return links;
    const TComponentForm* form = IconForm(info);
    for (const CChartStructure::CSliderLink& link : form != nullptr ? SliderLinks(*form) : info->m_KeptLinks) {
      CMidiControlInfo control;
      control.m_Status = link.m_Status;
      control.m_Controller = link.m_Controller;
      control.m_Min = static_cast<float>(link.m_Min);
      control.m_Max = static_cast<float>(link.m_Max);
      links.push_back({control, link.m_SettingIndex, link.m_Element});
    }
    return links;
  };
  reflector.ApplyMidi = [](TImage* icon, const CModMidi& change, bool undo) {
    CImageInfo* info = TMainForm::GetImageInfo(icon);
    const CMidiControlInfo* record = undo ? &change.m_OldInfo : &change.m_NewInfo;
    if (TComponentForm* form = IconForm(info))
      form->ApplyMidiAssignment(record, change.m_InfoIndex, change.m_Element, change.m_Flags);
    else if (info != nullptr)
      KeepLink(info->m_KeptLinks, *record, change.m_InfoIndex, change.m_Element, change.m_Flags);
  };
}

QPoint PlaceOtherWindow(TMainForm& main, const QWidget& window, std::optional<QRect> beside, QPoint wanted,
                        const std::vector<QRect>& others) {
  const QSize size = FrameOf(window, main).size();
  std::vector<QRect> taken = ShownFrames(main, &window);
  taken.insert(taken.end(), others.begin(), others.end());
  std::vector<QPoint> places;
  if (beside) {
    const int gap = 8;
    places = {{beside->right() + 1 + gap, beside->top()},
              {beside->left() - gap - size.width(), beside->top()},
              {beside->left(), beside->bottom() + 1 + gap}};
  }
  places.push_back(wanted);
  const CBesideIcon clear(main);
  // A place that is free comes back as it is.
  for (const QPoint& p : places)
    if (clear.Clear(p, size, taken) == p) return p;
  return clear.Clear(places.front(), size, taken);
}

QPoint OnMainScreen(TMainForm& main, const QWidget& window, QPoint at) {
  return CBesideIcon(main).OnScreen(at, FrameOf(window, main).size());
}

void DescribeEditorWindows(const CImageChart& chart, CChartStructure& structure) {
  for (std::size_t g = 0; g < structure.m_Groups.size(); ++g) {
    auto& group = structure.m_Groups[g];
    for (std::size_t s = 0; s < group.m_SubGroups.size(); ++s) {
      auto& subGroup = group.m_SubGroups[s];
      for (std::size_t r = 0; r < subGroup.m_Series.size(); ++r) {
        auto& series = subGroup.m_Series[r];
        for (std::size_t i = 0; i < series.m_Icons.size(); ++i) {
          CChartStructure::CIcon& out = series.m_Icons[i];
          const CLocation at(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(s),
                             static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(i));
          const CImageInfo* info = TMainForm::GetImageInfo(chart.GetImage(&at));
          if (info == nullptr || info->m_Type != out.m_Type || !out.m_bHasEditor) continue;
          // The place the window last stood at (kept in the icon by the drawn chart).
          out.m_Top = info->m_EditorTop;
          out.m_Left = info->m_EditorLeft;
          const TComponentForm* form = IconForm(info);
          out.m_Links = form != nullptr ? SliderLinks(*form) : info->m_KeptLinks;
        }
      }
    }
  }
}

}  // namespace tarvex
