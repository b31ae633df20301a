#pragma once
// An editor window of a signal component attached to its icon's settings copy, over a chart whose
// engine the test cycles: the component sits alone in a series (or before a write-file), the
// window records into the modification list, the engine applies, and the test reflects executed
// and undone changes into the window as the main window does. Also: real mouse, key and wheel
// gestures on the window's controls, and a picture of the whole window.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/ArtefactPath.h"
#include "support/ChartBuilder.h"
#include "support/GuiTestApp.h"
#include "support/SliderParts.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CModifySRate.h"
#include "devices/CEngineOwner.h"
#include "devices/CSoundCard.h"
#include "chart/CreateComponent.h"
#include "chart/CreateSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "componentwindows/ComponentFormFactory.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TMyTrackBar.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/TMainForm.h"

namespace tarvex::test {

// The engine side of a window rig: a chart the test cycles on an injected clock, and the main
// window's following of executed and undone changes, each handed to Reflect.
class EngineFollowRig {
 public:
  EngineFollowRig() : m_Thread(true) {
    GuiTestApp();
    ClearHistory();
    HistoryState().m_bMergeWindow = false;
    TComponentForm::LastRecorded().m_bPrevChangeMidi = false;
    m_Thread.m_pChart = &m_Chart;
    s_pSelf = this;
    SetHistoryPump(&Pump);
    HistoryState().m_HistoryWaitMs = 2000;
  }
  virtual ~EngineFollowRig() {
    if (m_bEngineRuns && !m_Thread.Finished()) {
      m_Thread.Terminate();
      m_Thread.Resume();
      m_Thread.WaitFor();
    }
    ClearHistory();
    SetHistoryPump(nullptr);
    m_Chart.m_pGroups->Clear();
    DeleteParkedDevices();  // the cards' devices close with them, as the main window's do
    s_pSelf = nullptr;
  }
  EngineFollowRig(const EngineFollowRig&) = delete;
  EngineFollowRig& operator=(const EngineFollowRig&) = delete;

  // Engine cycles until it has applied everything recorded, the window following each change.
  void Settle() {
    m_bFollow = true;
    // A change that waits for a file the opener's worker makes takes wall time, not cycles: past
    // 2,000 cycles the rig gives the worker a millisecond a cycle, for at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; !EngineAtTarget() && (i < 2000 || std::chrono::steady_clock::now() < deadline); ++i) {
      Cycle();
      if (i >= 2000) QThread::msleep(1);
    }
    Follow();
    m_bFollow = false;
    EXPECT_TRUE(EngineAtTarget()) << "applied " << m_Thread.m_AppliedIndex.load() << " replay " << m_Thread.m_ReplayIndex.load()
                                  << " next " << m_Thread.m_NextIndex.load() << " target " << HistoryState().m_TargetIndex.load();
  }
  // A cycle of the test's own, or (the engine running on its thread) 5 ms of the GUI's events.
  void Cycle() {
    if (m_bEngineRuns) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(5);
    } else {
      g_Now += 10;
      m_Thread.ProcessCycle();
    }
    if (m_bFollow) Follow();
  }
  // The processing thread runs the chart on the real clock from now on (devices clock it).
  void StartEngine() {
    SetEngineTickSource(nullptr);
    ClearHistory();  // the recording clock starts again on the real ticks
    m_Chart.ComputeBufferTimings();
    m_bEngineRuns = true;
    m_Thread.Resume();
  }
  // The engine runs on by ms milliseconds of frames.
  void Run(int ms) {
    for (int i = 0; i < ms / 10; ++i) Cycle();
  }
  // The main window's reflection of an executed (or undone) change.
  virtual void Reflect(CChange* change, bool undo) = 0;
  // As the main timer follows the engine: every change the engine has executed since, or undone
  // since, is reflected in order.
  void Follow() {
    const int to = std::min(m_Thread.m_ExecutedIndex.load(), HistoryState().m_ChangeList.Count() - 1);
    while (m_WindowPosition != to) {
      const bool back = to < m_WindowPosition;
      if (!back) ++m_WindowPosition;
      if (m_WindowPosition >= 0 && m_WindowPosition < HistoryState().m_ChangeList.Count())
        Reflect(HistoryState().m_ChangeList.Get(m_WindowPosition), back);
      if (back) --m_WindowPosition;
    }
  }
  // Undoes the last step; the window follows the engine back while it waits, or (not
  // followWhileWaiting) only after Undo returned, as when the engine finished the undo after the
  // wait's last follow.
  void UndoStep(bool followWhileWaiting = true) {
    CUserAction* action = CanUndo() ? HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction) : nullptr;
    m_bFollow = followWhileWaiting;
    EXPECT_TRUE(Undo());
    m_bFollow = false;
    if (action != nullptr) ReflectUndone(*action);
    Settle();
  }
  // As the main window's Undo: an engine that undid the step between two of the wait's follows
  // left changes the window had drawn, which Undo has since taken out of the list; their undoing
  // is drawn from the action's own copies, latest first.
  void ReflectUndone(const CUserAction& action) {
    const TTypedList<CChange>& added = *action.m_pAdded;
    const std::int32_t target = HistoryState().m_TargetIndex.load(std::memory_order_acquire);
    for (int k = m_WindowPosition - target - 1; m_WindowPosition > target && k >= 0 && k < added.Count(); --k) {
      Reflect(added.Get(k), true);
      --m_WindowPosition;
    }
    m_WindowPosition = std::min(m_WindowPosition, target);
  }

  InjectedClock m_Clock;
  // The rig's own engine, history and devices state, first so that it goes last.
  CEngineOwner m_State;
  CComponentChart m_Chart;
  TProcessingThrd m_Thread;
  CComponentSubGroup* m_pSubGroup = nullptr;
  TRateTable m_Rates{};
  int m_WindowPosition = -1;
  bool m_bFollow = false;
  bool m_bEngineRuns = false;

 private:
  static void Pump() {
    if (s_pSelf != nullptr) s_pSelf->Cycle();
  }
  inline static EngineFollowRig* s_pSelf = nullptr;
};

class SignalWindowRig : public EngineFollowRig {
 public:
  using Tweak = std::function<void(CSettings&)>;

  // A window of the type over a chart at the rate; tweak sets the settings both the component
  // and the icon's copy start from; a non-empty wavPath puts a write-file into it after the
  // component.
  SignalWindowRig(std::uint8_t type, int rate, const Tweak& tweak = {}, const std::string& wavPath = {}) {
    SetCurrentCompType(type);
    std::unique_ptr<CSettings> defaults = CreateSettings(type);
    if (tweak) tweak(*defaults);
    std::vector<std::unique_ptr<CComponent>> comps;
    comps.push_back(CreateComponent(static_cast<CompType>(type), defaults.get(), 2));
    m_pComponent = comps.back().get();
    if (!wavPath.empty()) {
      SetCurrentCompType(kWriteFile);
      std::unique_ptr<CSettings> writer = CreateSettings(kWriteFile);
      CBaseSettingInfo* name = writer->FindInfo("File name");
      std::memcpy(name->ValueBytes(), wavPath.c_str(), wavPath.size() + 1);
      comps.push_back(CreateComponent(kWriteFile, writer.get(), 2));
    }
    CComponentGroup* group = AddGroup(m_Chart, rate);
    m_pSubGroup = group->m_pSubGroups->Get(0);
    AddSeries(m_pSubGroup, std::move(comps));
    group->ComputeBufferTiming();
    SetCurrentCompType(type);
    m_pCopy = defaults->Clone();
    m_pCopy->m_pComponent = m_pComponent;
    m_Rates = {11025, 22050, 44100, 8000, 16000, 48000};
    m_pForm = CreateComponentForm(nullptr, type);
    EXPECT_NE(m_pForm, nullptr) << "type " << int(type);
    if (m_pForm == nullptr) return;
    m_pForm->AttachToIcon(&m_Icon, m_pCopy.get(), &m_Location, &m_Rates, &m_pSubGroup->m_Rate, 0, -1, -1);
    m_pForm->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pForm));
  }
  ~SignalWindowRig() override {
    if (m_pForm != nullptr) {
      m_pForm->m_bHideOnClose = false;
      delete m_pForm;
    }
  }

  template <typename F>
  F* Form() const { return dynamic_cast<F*>(m_pForm); }

  // The main window's reflection of an executed (or undone) change: the settings copy takes the
  // new (or old) values and the window shows the change.
  void Reflect(CChange* change, bool undo) override {
    if (auto* m = dynamic_cast<CModifyComp*>(change)) {
      m->m_pChange->CopyRangeTo(m_pCopy->GetInfoAt(m->m_pChange->m_Index), undo);
      m_pForm->ShowChange(m->m_pChange.get());
    } else if (auto* midi = dynamic_cast<CModMidi*>(change)) {
      m_pForm->ApplyMidiAssignment(undo ? &midi->m_OldInfo : &midi->m_NewInfo, midi->m_InfoIndex,
                                   midi->m_Element, midi->m_Flags);
    } else if (dynamic_cast<CModifySRate*>(change) != nullptr) {
      m_pForm->SampleRateChanged();
    }
  }
  // The value of a setting element in the engine's component.
  double ComponentValue(const char* setting, int element = 0) const {
    CBaseSettingInfo* info = m_pComponent->GetSettings()->FindInfo(setting);
    return info != nullptr ? info->GetValue(element) : -1.0e9;
  }

  CComponent* m_pComponent = nullptr;
  std::unique_ptr<CSettings> m_pCopy;
  CLocation m_Location{0, 0, 0, 0};
  QPointer<QWidget> m_Icon;
  TComponentForm* m_pForm = nullptr;
};

// ---- Gestures ----

enum class Gesture { DragToMax, DragToMin, WheelUp, Key, Typed, Click, ComboDown };

// Shows the tab sheet that holds the control, so that it can take events.
inline void Reveal(QWidget* control) {
  for (QWidget* w = control; w != nullptr; w = w->parentWidget()) {
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs != nullptr) tabs->setCurrentWidget(w);
  }
}

// The pixel of the slider's end that holds its maximum (or minimum).
inline QPoint SliderEnd(TMyTrackBar* s, bool max) {
  const bool far = s->Vertical() ? max : max;  // maxima lie right, and at the bottom
  if (s->Vertical()) return QPoint(s->width() / 2, far ? s->height() + 40 : -40);
  return QPoint(far ? s->width() + 40 : -40, s->height() / 2);
}

inline void DragSlider(TMyTrackBar* s, bool toMax) {
  QPoint at = Thumb(s);
  const QPoint end = SliderEnd(s, toMax);
  QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, at);
  for (int i = 1; i <= 10; ++i) {
    const QPoint p = at + (end - at) * i / 10;
    QMouseEvent move(QEvent::MouseMove, p, s->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
  }
  QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, end);
}

inline void WheelNotch(QWidget* w, int delta) {
  const QPoint at = w->rect().center();
  QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
}

// Types text into the edit box opened over a value label and presses Enter; the box is closed
// afterwards as a click elsewhere would.
inline void TypeValue(TComponentForm* form, QLabel* label, const char* text) {
  QTest::mouseClick(label, Qt::LeftButton);
  form->Edit1->clear();
  QTest::keyClicks(form->Edit1, text);
  QTest::keyClick(form->Edit1, Qt::Key_Return);
  form->CloseEditBox();
}

inline void Perform(TComponentForm* form, QWidget* control, Gesture g, Qt::Key key, const char* text) {
  Reveal(control);
  QApplication::processEvents();
  switch (g) {
    case Gesture::DragToMax: DragSlider(static_cast<TMyTrackBar*>(control), true); break;
    case Gesture::DragToMin: DragSlider(static_cast<TMyTrackBar*>(control), false); break;
    case Gesture::WheelUp: WheelNotch(control, 120); break;
    case Gesture::Key:
      control->setFocus();
      QTest::keyClick(control, key);
      break;
    case Gesture::Typed: TypeValue(form, static_cast<QLabel*>(control), text); break;
    case Gesture::Click: QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(6, control->height() / 2)); break;
    case Gesture::ComboDown:
      control->setFocus();
      QTest::keyClick(control, Qt::Key_Down);
      break;
  }
}

// What the window's controls show: every slider's position and range, every button's and box's
// state, every label's text (labels of hidden edit boxes included).
inline std::vector<std::string> Snapshot(QWidget* form) {
  std::vector<std::string> out;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (auto* s = qobject_cast<TMyTrackBar*>(w))
      out.push_back("slider " + std::to_string(s->GetPosition()) + " of " + std::to_string(s->Min()) + ".." +
                    std::to_string(s->Max()));
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
      out.push_back(b->text().toStdString() + (b->isChecked() ? " on" : " off"));
    else if (auto* c = qobject_cast<QComboBox*>(w))
      out.push_back("combo " + c->currentText().toStdString());
    else if (auto* l = qobject_cast<QLabel*>(w))
      out.push_back("label " + l->text().toStdString());
  }
  // Tab pages change their children's order when shown.
  std::sort(out.begin(), out.end());
  return out;
}

// One row of a window's table: a control, a gesture on it, and the setting element recorded with
// its stored value.
struct ControlRow {
  const char* what;
  std::function<QWidget*(TComponentForm*)> control;
  Gesture gesture;
  Qt::Key key;
  const char* typed;
  const char* setting;
  int element;
  double value;
};

// Runs every row on the rig's window: the gesture records one modification of the setting
// element with the value; the engine's component holds it after the next cycles; the reflected
// change moves the window's controls; undo puts component and controls back.
inline void RunRows(SignalWindowRig& rig, const std::vector<ControlRow>& rows) {
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(row.what);
    TComponentForm* form = rig.m_pForm;
    QWidget* control = row.control(form);
    ASSERT_NE(control, nullptr);
    const std::vector<std::string> before = Snapshot(form);
    const double old = rig.ComponentValue(row.setting, row.element);
    const int first = HistoryState().m_ChangeList.Count();
    Perform(form, control, row.gesture, row.key, row.typed);
    ASSERT_EQ(HistoryState().m_ChangeList.Count(), first + 1) << "one modification";
    auto* change = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());
    ASSERT_NE(change, nullptr);
    const CBaseSettingInfo* record = change->m_pChange.get();
    EXPECT_STREQ(record->Name(), row.setting);
    EXPECT_EQ(record->m_SubIndex, row.element);
    EXPECT_NEAR(record->GetValue(row.element), row.value, 1e-5);
    EXPECT_NEAR(rig.m_pCopy->FindInfo(row.setting)->GetValue(row.element), row.value, 1e-5);
    rig.Settle();
    EXPECT_NEAR(rig.ComponentValue(row.setting, row.element), row.value, 1e-5) << "in the engine";
    if (std::fabs(row.value - old) > 1e-9) {
      EXPECT_NE(Snapshot(form), before) << "the window shows the change";
    }
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), first + 1) << "the refresh records nothing";
    rig.UndoStep();
    EXPECT_NEAR(rig.ComponentValue(row.setting, row.element), old, 1e-5) << "undone in the engine";
    EXPECT_EQ(Snapshot(form), before) << "undone in the window";
  }
}

// Answers the main timer's rate checks of the sample-rate page while it lives: accepted, or
// refused.
class RateCheckAnswer {
 public:
  explicit RateCheckAnswer(bool accept) {
    m_Timer.setInterval(1);
    QObject::connect(&m_Timer, &QTimer::timeout, [accept] {
      for (QWidget* w : QApplication::allWidgets())
        if (auto* form = qobject_cast<TComponentForm*>(w); form != nullptr && form->m_RateCheck.m_bPending) {
          form->m_RateCheck.m_bAccepted = accept;
          form->m_RateCheck.m_bPending = false;
        }
    });
    m_Timer.start();
  }

 private:
  QTimer m_Timer;
};

// A picture of the window (the whole window, with the failure panel if shown), kept as an
// artefact.
inline void SaveWindowPicture(QWidget* form, const std::string& file) {
  QApplication::processEvents();
  const QImage shot = form->grab().toImage();
  EXPECT_TRUE(shot.save(QString::fromStdString(ArtefactPath(file))));
}

}  // namespace tarvex::test
