// The editor windows of the signal components driven offscreen with real mouse, key and wheel
// events over a chart run by the engine: one table of controls per window (gesture, setting
// element recorded, the engine's value, undo), the windows' rate hooks, and pictures of every
// window.

#include <gtest/gtest.h>

#include <cstring>

#include <QToolButton>

#include "support/SignalWindowRig.h"
#include "chart/CVolSettings.h"
#include "componentwindows/TDelayForms.h"
#include "componentwindows/TDynamicsForms.h"
#include "componentwindows/TFilterForms.h"
#include "widgets/TMyComboBox.h"
#include "componentwindows/TSampleRateForm.h"
#include "componentwindows/TSigGenForm.h"
#include "componentwindows/TVolume_Form.h"
#include "dsp/CDelaySettings.h"
#include "dsp/CDynamicSettings.h"
#include "dsp/CFilterSettings.h"
#include "dsp/CLF_FilterSettings.h"
#include "dsp/CSigGenSettings.h"

namespace tarvex {
namespace {

using test::ControlRow;
using test::Gesture;
using test::RunRows;
using test::SignalWindowRig;

template <typename F, typename C>
std::function<QWidget*(TComponentForm*)> Of(C* F::*member) {
  return [member](TComponentForm* form) -> QWidget* { return dynamic_cast<F*>(form)->*member; };
}
template <typename F>
std::function<QWidget*(TComponentForm*)> Of(std::function<QWidget*(F*)> get) {
  return [get](TComponentForm* form) -> QWidget* { return get(dynamic_cast<F*>(form)); };
}

constexpr auto kNoKey = Qt::Key_unknown;

// ---- Dynamics ----

TEST(DynamicsWindows, LimiterControls) {
  SignalWindowRig rig(kLimiter, 44100);  // level 100 %, release 1.5 s
  auto* form = rig.Form<TLimiterForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Limiter");
  EXPECT_EQ(form->m_Release.DecayTBar->GetPosition(), 15);
  EXPECT_EQ(form->m_Release.DecayNumLabel->text(), "1.5");
  auto release = [](TLimiterForm* f) -> QWidget* { return f->m_Release.DecayTBar; };
  auto releaseLabel = [](TLimiterForm* f) -> QWidget* { return f->m_Release.DecayNumLabel; };
  auto level = [](TLimiterForm* f) -> QWidget* { return f->m_pLevelPage->LevelMyTBar; };
  RunRows(rig, {
      {"clip mode box", Of(&TLimiterForm::ClipCheckBox), Gesture::Click, kNoKey, nullptr, "Clip  mode", 0, 1},
      {"release dragged to its end", Of<TLimiterForm>(release), Gesture::DragToMax, kNoKey, nullptr, "Decay time", 0, 5.0},
      {"release dragged to its start", Of<TLimiterForm>(release), Gesture::DragToMin, kNoKey, nullptr, "Decay time", 0, 0.1},
      {"release wheel notch", Of<TLimiterForm>(release), Gesture::WheelUp, kNoKey, nullptr, "Decay time", 0, 1.6},
      {"release PageUp", Of<TLimiterForm>(release), Gesture::Key, Qt::Key_PageUp, nullptr, "Decay time", 0, 2.5},
      {"release typed below the shortest", Of<TLimiterForm>(releaseLabel), Gesture::Typed, kNoKey, "0.05", "Decay time", 0, 0.1},
      {"release typed above the longest", Of<TLimiterForm>(releaseLabel), Gesture::Typed, kNoKey, "9", "Decay time", 0, 5.0},
      {"threshold PageDown", Of<TLimiterForm>(level), Gesture::Key, Qt::Key_PageDown, nullptr, "Level", 0, 90},
  });
  // A stored 0.07 s sits at the slider's minimum while the label shows it.
  auto* copy = static_cast<CDynamicSettings*>(rig.m_pCopy.get());
  copy->m_DecayTime = 0.07f;
  form->UpdateControls(nullptr);
  EXPECT_EQ(form->m_Release.DecayTBar->GetPosition(), 1);
  EXPECT_EQ(form->m_Release.DecayNumLabel->text(), "0.07");
  EXPECT_EQ(form->m_pLevelPage->LevelMyTBar->Min(), 1);
}

TEST(DynamicsWindows, MuteControls) {
  SignalWindowRig rig(kMute, 44100);  // level 20 %, release 0.05 s, hysteresis 10 %
  auto* form = rig.Form<TMuteForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Noise mute");
  EXPECT_EQ(form->DecayNumLabel->text(), "50");
  EXPECT_EQ(form->DecayUnitsLabel->text(), "mSec.");
  auto level = [](TMuteForm* f) -> QWidget* { return f->m_pLevelPage->LevelMyTBar; };
  RunRows(rig, {
      {"release PageUp", Of(&TMuteForm::DecayMyTrackBar), Gesture::Key, Qt::Key_PageUp, nullptr, "Decay time", 0, 0.06},
      {"release typed in ms", Of(&TMuteForm::DecayNumLabel), Gesture::Typed, kNoKey, "150", "Decay time", 0, 0.15},
      {"release dragged to its end", Of(&TMuteForm::DecayMyTrackBar), Gesture::DragToMax, kNoKey, nullptr, "Decay time", 0, 0.2},
      {"hysteresis wheel notch", Of(&TMuteForm::HysteresisTBar), Gesture::WheelUp, kNoKey, nullptr, "Hysteresis", 0, 11},
      {"hysteresis dragged to its end", Of(&TMuteForm::HysteresisTBar), Gesture::DragToMax, kNoKey, nullptr, "Hysteresis", 0, 50},
      {"threshold dragged to its end", Of<TMuteForm>(level), Gesture::DragToMax, kNoKey, nullptr, "Level", 0, 50},
  });
  // The threshold offers 1 to 50 % in linear mode.
  EXPECT_EQ(form->m_pLevelPage->LevelMyTBar->Min(), 1);
  EXPECT_EQ(form->m_pLevelPage->LevelMyTBar->Max(), 50);
}

TEST(DynamicsWindows, CompressorAndExpanderControls) {
  {
    SignalWindowRig rig(kCompressor, 44100);  // lower threshold -30 dB in log mode
    auto* form = rig.Form<TCompExpForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Compressor");
    EXPECT_FALSE(form->MaxCompCheckBox->isHidden());
    auto lower = [](TCompExpForm* f) -> QWidget* { return f->m_pLowerPage->LevelMyTBar; };
    auto release = [](TCompExpForm* f) -> QWidget* { return f->m_Release.DecayTBar; };
    RunRows(rig, {
        {"maximum compression box", Of(&TCompExpForm::MaxCompCheckBox), Gesture::Click, kNoKey, nullptr, "Maximum compression", 0, 1},
        {"release PageDown", Of<TCompExpForm>(release), Gesture::Key, Qt::Key_PageDown, nullptr, "Decay time", 0, 0.5},
        {"lower threshold PageUp in dB", Of<TCompExpForm>(lower), Gesture::Key, Qt::Key_PageUp, nullptr, "Lower threshold level", 0, -24},
    });
  }
  SignalWindowRig rig(kExpander, 44100);
  auto* form = rig.Form<TCompExpForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Expander");
  EXPECT_TRUE(form->MaxCompCheckBox->isHidden());
  auto upper = [](TCompExpForm* f) -> QWidget* { return f->m_pUpperPage->LevelMyTBar; };
  RunRows(rig, {
      {"upper threshold wheel notch", Of<TCompExpForm>(upper), Gesture::WheelUp, kNoKey, nullptr, "Level", 0, 101},
  });
}

// Each dynamics window is as tall as its visible controls need: every control on every tab lies
// inside the window, and the expander, which hides the "maximum compression" row, is shorter
// than the compressor by that row.
TEST(DynamicsWindows, HeightFollowsTheVisibleControls) {
  // Shown: visible and inside no collapsed parent (an embedded page's empty failure panel).
  auto shown = [](QWidget* w, QWidget* sheet) {
    for (QWidget* p = w; p != sheet; p = p->parentWidget())
      if (!p->isVisible() || p->height() == 0) return false;
    return true;
  };
  int compressorHeight = 0;
  for (CompType type : {kLimiter, kMute, kCompressor, kExpander}) {
    SCOPED_TRACE(int(type));
    SignalWindowRig rig(type, 44100);
    TComponentForm* form = rig.Form<TComponentForm>();
    ASSERT_NE(form, nullptr);
    form->show();
    auto* pages = form->findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    for (int tab = 0; tab < pages->count(); ++tab) {
      pages->setCurrentIndex(tab);
      QWidget* sheet = pages->widget(tab);
      for (QWidget* w : sheet->findChildren<QWidget*>()) {
        if (!shown(w, sheet)) continue;
        const QRect inForm(w->mapTo(form, QPoint(0, 0)), w->size());
        EXPECT_TRUE(form->rect().contains(inForm)) << pages->tabText(tab).toStdString() << " "
                                                   << w->metaObject()->className() << " ends at " << inForm.bottom()
                                                   << " in a window " << form->height() << " high";
      }
    }
    if (type == kCompressor) compressorHeight = form->height();
    if (type == kExpander) {
      auto* expander = static_cast<TCompExpForm*>(form);
      EXPECT_EQ(form->height(), compressorHeight - expander->MaxComprBevel->height());
      EXPECT_EQ(expander->m_pUpperPage->height(), expander->m_pLowerPage->height());
    }
  }
}

// A "Log min" change, recorded with the up-down and then undone (replayed back), refreshes the
// upper level page of each dynamics window: the up-down, its label and the slider's range.
TEST(DynamicsWindows, LogMinChangeRefreshesTheUpperLevelPage) {
  const std::uint8_t types[] = {kLimiter, kMute, kCompressor, kExpander};
  for (const std::uint8_t type : types) {
    SCOPED_TRACE(int(type));
    SignalWindowRig rig(type, 44100, [](CSettings& s) {
      s.FindInfo("Log scale")->SetValue(0, 1);
      s.FindInfo("Log min")->SetValue(0, -60);
      s.FindInfo("Level")->SetValue(0, -12);
    });
    auto* dynamics = static_cast<CDynamicSettings*>(rig.m_pCopy.get());
    TVolume_Form* page = nullptr;
    if (auto* f = rig.Form<TLimiterForm>()) page = f->m_pLevelPage;
    if (auto* f = rig.Form<TMuteForm>()) page = f->m_pLevelPage;
    if (auto* f = rig.Form<TCompExpForm>()) page = f->m_pUpperPage;
    ASSERT_NE(page, nullptr);
    rig.m_pForm->UpdateControls(nullptr);
    auto shows = [&](int logMin) {
      EXPECT_EQ(page->LogMinNumLabel->text(), QString::number(logMin));
      EXPECT_EQ(page->LogMinUpDown->Position, logMin);
      EXPECT_EQ(page->LevelMyTBar->Min(), logMin);
    };
    shows(-60);
    TEnterLeaveUpDown* upDown = page->LogMinUpDown;
    auto* down = qobject_cast<QToolButton*>(upDown->childAt(upDown->width() / 2, upDown->height() * 3 / 4));
    ASSERT_NE(down, nullptr);
    QTest::mouseClick(down, Qt::LeftButton);
    rig.Settle();
    EXPECT_EQ(rig.ComponentValue("Log min"), -72);
    EXPECT_EQ(dynamics->m_Upper.m_LogMin, -72);
    shows(-72);
    // Undone: only the window's refresh puts the page back.
    rig.UndoStep();
    EXPECT_EQ(dynamics->m_Upper.m_LogMin, -60);
    shows(-60);
  }
}

// ---- Delay, echo, balance ----

TEST(DelayWindows, DelayControls) {
  SignalWindowRig rig(kDelay, 8000);  // 3 s of a 10 s ring
  auto* form = rig.Form<TDelayForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->DelayTBar->GetPosition(), 30);
  RunRows(rig, {
      {"PageUp", Of(&TDelayForm::DelayTBar), Gesture::Key, Qt::Key_PageUp, nullptr, "Delay", 0, 4.0},
      {"wheel notch", Of(&TDelayForm::DelayTBar), Gesture::WheelUp, kNoKey, nullptr, "Delay", 0, 3.1},
      {"dragged to its end", Of(&TDelayForm::DelayTBar), Gesture::DragToMax, kNoKey, nullptr, "Delay", 0, 10.0},
      {"typed", Of(&TDelayForm::DelayNumLabel), Gesture::Typed, kNoKey, "2.5", "Delay", 0, 2.5},
      // The ring holds 10 s: a longer typed delay is limited to it.
      {"typed beyond the ring", Of(&TDelayForm::DelayNumLabel), Gesture::Typed, kNoKey, "25", "Delay", 0, 10.0},
  });
}

TEST(DelayWindows, DelayWithoutARingLengthStaysAtZero) {
  SignalWindowRig rig(kDelay, 8000, [](CSettings& s) {
    static_cast<CDelaySettings&>(s).m_MaxDelay = 0.0f;
    static_cast<CDelaySettings&>(s).m_Delay = 0.0f;
  });
  auto* form = rig.Form<TDelayForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->DelayTBar->GetPosition(), 0);
  RunRows(rig, {
      {"PageUp records no delay", Of(&TDelayForm::DelayTBar), Gesture::Key, Qt::Key_PageUp, nullptr, "Delay", 0, 0.0},
      {"typed is limited to the ring", Of(&TDelayForm::DelayNumLabel), Gesture::Typed, kNoKey, "5", "Delay", 0, 0.0},
  });
}

TEST(DelayWindows, EchoControls) {
  SignalWindowRig rig(kEcho, 8000);  // 100 ms; levels 100, 50, 25, 12, 6, 3, 1, 0, 0
  auto* form = rig.Form<TReverbForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Echo");
  EXPECT_EQ(form->m_pSliders[3]->GetPosition(), 88);
  EXPECT_EQ(form->m_pLevelLabels[3]->text(), "12");
  EXPECT_EQ(form->m_pNumLabels[8]->text(), "8");
  auto slider = [](int k) {
    return Of<TReverbForm>([k](TReverbForm* f) -> QWidget* { return f->m_pSliders[k]; });
  };
  auto label = [](int k) {
    return Of<TReverbForm>([k](TReverbForm* f) -> QWidget* { return f->m_pLevelLabels[k]; });
  };
  RunRows(rig, {
      {"delay PageUp", Of(&TReverbForm::DelayTBar), Gesture::Key, Qt::Key_PageUp, nullptr, "Delay", 0, 110},
      {"delay typed", Of(&TReverbForm::DelayNumLabel), Gesture::Typed, kNoKey, "250", "Delay", 0, 250},
      {"echo 3 wheel notch up (toward the top)", slider(3), Gesture::WheelUp, kNoKey, nullptr, "Levels", 3, 13},
      {"echo 3 key Down", slider(3), Gesture::Key, Qt::Key_Down, nullptr, "Levels", 3, 11},
      {"echo 5 typed", label(5), Gesture::Typed, kNoKey, "40", "Levels", 5, 40},
      {"echo 0 dragged to the bottom", slider(0), Gesture::DragToMax, kNoKey, nullptr, "Levels", 0, 0},
  });
  // A refresh of one setting leaves the other's controls alone.
  auto* copy = static_cast<CReverbSettings*>(rig.m_pCopy.get());
  copy->m_Levels[3] = 70.0f;
  copy->m_Delay = 300.0f;
  form->ShowChange(copy->FindInfo("Delay"));
  EXPECT_EQ(form->DelayTBar->GetPosition(), 300);
  EXPECT_EQ(form->m_pSliders[3]->GetPosition(), 88);
  form->ShowChange(copy->FindInfo("Levels"));
  EXPECT_EQ(form->m_pSliders[3]->GetPosition(), 30);
}

TEST(DelayWindows, BalanceControls) {
  SignalWindowRig rig(kBalance, 8000);
  auto* form = rig.Form<TBalanceForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->BalanceMyTBar->GetPosition(), 100);
  EXPECT_EQ(form->LeftNumLabel->text(), "100");
  EXPECT_EQ(form->RightNumLabel->text(), "100");
  RunRows(rig, {
      {"PageUp moves toward the right", Of(&TBalanceForm::BalanceMyTBar), Gesture::Key, Qt::Key_PageUp, nullptr, "Level", 0, 90},
      {"dragged to the left end", Of(&TBalanceForm::BalanceMyTBar), Gesture::DragToMin, kNoKey, nullptr, "Level", 0, 200},
      {"left side typed", Of(&TBalanceForm::LeftNumLabel), Gesture::Typed, kNoKey, "50", "Level", 0, 50},
  });
  QTest::keyClick(form->BalanceMyTBar, Qt::Key_PageUp);
  rig.Settle();
  EXPECT_EQ(form->LeftNumLabel->text(), "90");
  EXPECT_EQ(form->RightNumLabel->text(), "110");
}

// ---- Filters ----

TEST(FilterWindows, NineBandControls) {
  SignalWindowRig rig(kFilter, 44100);
  auto* form = rig.Form<TFilter_Form>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Bandpass Filter");
  auto slider = [](int k) {
    return Of<TFilter_Form>([k](TFilter_Form* f) -> QWidget* { return f->m_pSliders[k]; });
  };
  auto label = [](int k) {
    return Of<TFilter_Form>([k](TFilter_Form* f) -> QWidget* { return f->m_pLevelLabels[k]; });
  };
  RunRows(rig, {
      {"band 4 PageDown (downward)", slider(4), Gesture::Key, Qt::Key_PageDown, nullptr, "Band Levels", 4, 90},
      {"band 0 dragged to the bottom", slider(0), Gesture::DragToMax, kNoKey, nullptr, "Band Levels", 0, 0},
      {"band 2 typed", label(2), Gesture::Typed, kNoKey, "40", "Band Levels", 2, 40},
      {"sharp roll-off box", Of(&TFilter_Form::SharpCheckBox), Gesture::Click, kNoKey, nullptr, "Filter length", 0, 65},
  });
}

TEST(FilterWindows, LowFrequencyControls) {
  SignalWindowRig rig(kLFFilter, 44100);  // off, high pass, sharp
  auto* form = rig.Form<TLF_FilterForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Low frequency filter");
  RunRows(rig, {
      {"low pass", Of(&TLF_FilterForm::LPF_RadioButton), Gesture::Click, kNoKey, nullptr, "Filter type", 0, 36},
      {"sharp roll-off box", Of(&TLF_FilterForm::SharpCheckBox), Gesture::Click, kNoKey, nullptr, "Sharp roll-off", 0, 0},
      {"cut-off dragged to its end: 501 Hz", Of(&TLF_FilterForm::HPF_CutOffTBar), Gesture::DragToMax, kNoKey, nullptr, "Cutoff frequency", 0, 501},
      {"cut-off PageUp: 50 Hz", Of(&TLF_FilterForm::HPF_CutOffTBar), Gesture::Key, Qt::Key_PageUp, nullptr, "Cutoff frequency", 0, 50},
  });
}

// The design's hidden controls stay out of sight; the synchronising box mirrors "Minimum delay" at
// every refresh and records nothing.
TEST(FilterWindows, HiddenControlsOfTheLowFrequencyWindow) {
  SignalWindowRig rig(kLFFilter, 44100, [](CSettings& s) { s.FindInfo("Minimum delay")->SetValue(0, 1); });
  auto* form = rig.Form<TLF_FilterForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->RadioButton3->text(), "Notch");
  EXPECT_EQ(form->RadioButton3->parentWidget(), form->RadioGroup1);
  EXPECT_EQ(form->Label1->text(), "low frequency filters");
  EXPECT_EQ(form->SyncWithOthersCheckBox->text(), "Synchronise  with other");
  for (QWidget* hidden : std::initializer_list<QWidget*>{form->RadioButton3, form->Label1, form->SyncWithOthersCheckBox})
    EXPECT_FALSE(hidden->isVisible()) << hidden->metaObject()->className();
  EXPECT_TRUE(form->SyncWithOthersCheckBox->isChecked());
  const int first = HistoryState().m_ChangeList.Count();
  for (const int delay : {0, 1, 0}) {
    SCOPED_TRACE(delay);
    rig.m_pCopy->FindInfo("Minimum delay")->SetValue(0, delay);
    form->UpdateControls(nullptr);
    EXPECT_EQ(form->SyncWithOthersCheckBox->isChecked(), delay != 0);
  }
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), first) << "a refresh records nothing";
}

// ---- Signal generator ----

TEST(SigGenWindow, SharedControls) {
  SignalWindowRig rig(kSigGen, 44100);  // sine 1000 Hz, level 25 %
  auto* form = rig.Form<TSigGenForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Signal Generator");
  EXPECT_EQ(form->PageControl1->currentWidget(), form->FreqTabSheet);
  EXPECT_EQ(form->FreqMyTBar->Max(), 22050);
  EXPECT_EQ(form->StartFreqTBar->Max(), 22050);
  EXPECT_EQ(form->EndFreqTBar->Max(), 22050);
  EXPECT_EQ(form->FundFreqTBar->Max(), 2756);
  EXPECT_EQ(form->FundMaxLabel->text(), "2756");
  auto level = [](TSigGenForm* f) -> QWidget* { return f->m_pLevelPage->LevelMyTBar; };
  RunRows(rig, {
      {"frequency PageUp", Of(&TSigGenForm::FreqMyTBar), Gesture::Key, Qt::Key_PageUp, nullptr, "Frequency", 0, 1010},
      {"frequency typed on the half-hertz grid", Of(&TSigGenForm::FreqNumLabel), Gesture::Typed, kNoKey, "1000.7", "Frequency", 0, 1000.5},
      {"frequency typed 1000.4", Of(&TSigGenForm::FreqNumLabel), Gesture::Typed, kNoKey, "1000.4", "Frequency", 0, 1000},
      {"shape: next item", Of(&TSigGenForm::ShapeCBox), Gesture::ComboDown, kNoKey, nullptr, "Shape", 0, 3766},
      {"phase T/2", Of(&TSigGenForm::_180_RadioBtn), Gesture::Click, kNoKey, nullptr, "Phase difference", 0, 8485},
      {"level PageUp", Of<TSigGenForm>(level), Gesture::Key, Qt::Key_PageUp, nullptr, "Level", 0, 35},
  });
}

// The level page's controls lie wholly in view on the generator's "Level" page, "log scale"
// among them.
TEST(SigGenWindow, LevelPageControlsAreWhollyInView) {
  SignalWindowRig rig(kSigGen, 44100);
  auto* form = rig.Form<TSigGenForm>();
  ASSERT_NE(form, nullptr);
  form->PageControl1->setCurrentWidget(form->LevelTabSheet);
  QApplication::processEvents();
  TVolume_Form* page = form->m_pLevelPage;
  for (QWidget* c : std::initializer_list<QWidget*>{page->LevelNumLabel, page->UnitsLabel, page->LevelMyTBar, page->LogChBox,
                                                    page->MinTextLabel, page->LogMinNumLabel, page->LogMinUpDown}) {
    if (!c->isVisible()) continue;  // the minimum shows in log scale only
    EXPECT_EQ(c->visibleRegion().boundingRect(), c->rect()) << c->metaObject()->className() << " is cut off";
  }
  ASSERT_TRUE(page->LogChBox->isVisible());
  EXPECT_GE(page->LogChBox->width(), page->LogChBox->sizeHint().width());
}

// Choosing a shape in the list shows its panel below the pages, and the window grows by it.
TEST(SigGenWindow, ShapeChoiceShowsItsPanel) {
  SignalWindowRig rig(kSigGen, 44100);
  auto* form = rig.Form<TSigGenForm>();
  ASSERT_NE(form, nullptr);
  const int plain = form->height();
  EXPECT_TRUE(form->FreqMyTBar->isEnabled());
  const struct {
    const char* shape;
    QWidget* panel;
    bool frequency;  // the frequency page's controls are enabled
  } rows[] = {
      {"Square", nullptr, true},   {"Sawtooth", nullptr, true},
      {"Triangle", nullptr, true}, {"Rectangle", form->RectanglePanel, true},
      {"Chirp", form->ChirpPanel, false}, {"Harmonics", form->HarmonicPanel, false},
      {"Noise", nullptr, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.shape);
    test::Perform(form, form->ShapeCBox, Gesture::ComboDown, kNoKey, nullptr);
    rig.Settle();
    EXPECT_EQ(form->ShapeCBox->currentText(), r.shape);
    for (QWidget* panel : {form->RectanglePanel, form->ChirpPanel, form->HarmonicPanel})
      EXPECT_EQ(!panel->isHidden(), panel == r.panel);
    EXPECT_EQ(form->height(), plain + (r.panel != nullptr ? r.panel->height() : 0));
    EXPECT_EQ(form->FreqMyTBar->isEnabled(), r.frequency);
    EXPECT_EQ(form->FreqNumLabel->isEnabled(), r.frequency);
  }
}

TEST(SigGenWindow, ShapePanels) {
  {
    SignalWindowRig rig(kSigGen, 44100, [](CSettings& s) {
      auto& g = static_cast<CSigGenSettings&>(s);
      g.m_Shape = ShapeType::Chirp;
      g.m_ChirpOffTime = 2.0f;
    });
    auto* form = rig.Form<TSigGenForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->ChirpPanel->isHidden());
    EXPECT_FALSE(form->FreqMyTBar->isEnabled());
    RunRows(rig, {
        {"on time at its left end", Of(&TSigGenForm::DurationTBar), Gesture::DragToMin, kNoKey, nullptr, "Chirp on time", 0, 0.1},
        // Typed, 0 is taken as it is (the generator is silent then); only the slider's left end is 0.1 s.
        {"on time typed 0", Of(&TSigGenForm::DurationNumLabel), Gesture::Typed, kNoKey, "0", "Chirp on time", 0, 0},
        {"on time typed 42", Of(&TSigGenForm::DurationNumLabel), Gesture::Typed, kNoKey, "42", "Chirp on time", 0, 42},
        {"gap at its left end", Of(&TSigGenForm::OffTimeTBar), Gesture::DragToMin, kNoKey, nullptr, "Chirp off time", 0, 0},
        {"start PageUp", Of(&TSigGenForm::StartFreqTBar), Gesture::Key, Qt::Key_PageUp, nullptr, "Chirp start freq", 0, 510},
        {"end wheel notch", Of(&TSigGenForm::EndFreqTBar), Gesture::WheelUp, kNoKey, nullptr, "Chirp end freq", 0, 2001},
        {"triangle sweep", Of(&TSigGenForm::ChirpTriCheckBox), Gesture::Click, kNoKey, nullptr, "Triangle", 0, 1},
    });
  }
  {
    SignalWindowRig rig(kSigGen, 44100, [](CSettings& s) {
      static_cast<CSigGenSettings&>(s).m_Shape = ShapeType::Harmonics;
    });
    auto* form = rig.Form<TSigGenForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->HarmonicPanel->isHidden());
    EXPECT_EQ(form->m_pHarmonicFreqLabels[0]->text(), "100");
    EXPECT_EQ(form->m_pHarmonicFreqLabels[2]->text(), "300");
    auto bar = [](int i) {
      return Of<TSigGenForm>([i](TSigGenForm* f) -> QWidget* { return f->m_pHarmonicBars[i]; });
    };
    RunRows(rig, {
        {"harmonic 3 PageUp (upward)", bar(3), Gesture::Key, Qt::Key_PageUp, nullptr, "Harmonic levels", 3, 10},
        {"harmonic 1 dragged to the top", bar(1), Gesture::DragToMin, kNoKey, nullptr, "Harmonic levels", 1, 100},
        {"fundamental typed", Of(&TSigGenForm::FundFreqNumLabel), Gesture::Typed, kNoKey, "150.7", "Fundamental frequency", 0, 150.5},
    });
  }
  SignalWindowRig rig(kSigGen, 44100, [](CSettings& s) {
    static_cast<CSigGenSettings&>(s).m_Shape = ShapeType::Rectangle;
  });
  auto* form = rig.Form<TSigGenForm>();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->RectanglePanel->isHidden());
  RunRows(rig, {
      {"positive share PageUp", Of(&TSigGenForm::RectangleTBar), Gesture::Key, Qt::Key_PageUp, nullptr, "RectPerCent", 0, 35},
      {"positive share typed", Of(&TSigGenForm::RectangleNumLabel), Gesture::Typed, kNoKey, "60", "RectPerCent", 0, 60},
  });
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

using test::SignalWindowRig;

// ---- Rate hooks ----

// A sample-rate change as the sub-group's rate page records it, executed by the engine.
void ChangeRate(SignalWindowRig& rig, int to) {
  rig.m_pForm->RecordSampleRateChange(static_cast<std::uint32_t>(rig.m_pSubGroup->m_Rate.load()),
                                      static_cast<std::uint32_t>(to), false);
  rig.Settle();
  ASSERT_EQ(rig.m_pSubGroup->m_Rate.load(), to);
}

TEST(FilterWindows, NineBandLabelsFollowTheRate) {
  SignalWindowRig rig(kFilter, 44100);
  auto* form = rig.Form<TFilter_Form>();
  ASSERT_NE(form, nullptr);
  const struct {
    int rate;
    const char* band1;
    const char* band8;
  } rows[] = {{44100, "2756", "22048"}, {8000, "500", "4000"}, {22050, "1378", "11024"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rate);
    if (rig.m_pSubGroup->m_Rate.load() != r.rate) ChangeRate(rig, r.rate);
    EXPECT_EQ(form->m_pFreqLabels[0]->text(), "0");
    EXPECT_EQ(form->m_pFreqLabels[1]->text(), r.band1);
    EXPECT_EQ(form->m_pFreqLabels[8]->text(), r.band8);
    EXPECT_TRUE(form->m_pSliders[4]->isEnabled());
  }
  // Without a rate the bands cannot be labelled or moved.
  SignalWindowRig none(kFilter, 0);
  auto* idle = none.Form<TFilter_Form>();
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->m_pFreqLabels[3]->text(), "-");
  EXPECT_FALSE(idle->m_pSliders[3]->isEnabled());
}

// One wheel notch on the cut-off slider records only when it reaches another half period, and
// then the realisable cut-off; the slider shows it.
TEST(FilterWindows, CutoffRecordsOnlyNewHalfPeriods) {
  const struct {
    int rate;
    unsigned short stored;
    int delta;
    bool records;
    int value;
  } rows[] = {
      {44100, 99, 120, false, 99},    // 100 Hz realises 99 Hz again
      {44100, 501, 120, false, 501},  // the slider's end: 500 Hz realises 501 Hz again
      {44100, 501, -120, true, 490},  // a notch is 11 Hz there: N 44 -> 45
      {8000, 0, 120, true, 20},       // out of off, to the lowest cut-off
      {8000, 307, 120, true, 333},    // a notch of 23 Hz: N 13 -> 12
      {0, 300, 120, false, 300},      // no rate: nothing is realisable, the slider is disabled
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.rate << " Hz from " << r.stored);
    SignalWindowRig rig(kLFFilter, r.rate, [&](CSettings& s) {
      static_cast<CLF_FilterSettings&>(s).m_CutoffFrequency = r.stored;
    });
    auto* form = rig.Form<TLF_FilterForm>();
    ASSERT_NE(form, nullptr);
    test::WheelNotch(form->HPF_CutOffTBar, r.delta);
    ASSERT_EQ(HistoryState().m_ChangeList.Count(), r.records ? 1 : 0);
    EXPECT_EQ(form->HPF_CutOffTBar->isEnabled(), r.rate != 0);
    if (!r.records) continue;
    EXPECT_EQ(form->HPF_CutOffTBar->GetPosition(), r.value);
    rig.Settle();
    EXPECT_EQ(rig.ComponentValue("Cutoff frequency"), r.value);
  }
}

// Choosing a lower rate on the generator's rate page lowers the frequencies the shape uses above
// half the new rate, and a controller's maximum with them, in the rate change's undo step.
TEST(SigGenWindow, LowerRateLowersFrequenciesInTheSameStep) {
  const struct {
    const char* what;
    ShapeType shape;
    float frequency, start, end, fundamental;
    bool controller;  // the frequency slider of the shape has a controller up to 22050
    const char* lowered;
    double value;
    bool midi;
  } rows[] = {
      {"sine above", ShapeType::Sine, 15000, 500, 2000, 100, false, "Frequency", 11025, false},
      {"sine below", ShapeType::Sine, 8000, 500, 2000, 100, false, nullptr, 0, false},
      {"sine below with a controller", ShapeType::Sine, 8000, 500, 2000, 100, true, nullptr, 0, true},
      {"chirp end above", ShapeType::Chirp, 1000, 500, 20000, 100, true, "Chirp end freq", 11025, true},
      {"harmonics", ShapeType::Harmonics, 1000, 500, 2000, 2000, false, "Fundamental frequency", 1378, false},
      {"square is left alone", ShapeType::Square, 15000, 500, 2000, 100, false, nullptr, 0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SignalWindowRig rig(kSigGen, 44100, [&](CSettings& s) {
      auto& g = static_cast<CSigGenSettings&>(s);
      g.m_Shape = r.shape;
      g.m_Frequency = r.frequency;
      g.m_ChirpStartFreq = r.start;
      g.m_ChirpEndFreq = r.end;
      g.m_FundamentalFreq = r.fundamental;
    });
    auto* form = rig.Form<TSigGenForm>();
    ASSERT_NE(form, nullptr);
    TMyTrackBar* slider = r.shape == ShapeType::Chirp ? form->EndFreqTBar : form->FreqMyTBar;
    if (r.controller) {
      CMidiControlInfo info;
      info.m_Status = 0xB0;
      info.m_Controller = 7;
      form->ApplyMidiAssignment(&info, slider->m_InfoIndex, 0, CModMidi::kController);
      ASSERT_EQ(slider->MidiMax(), 22050);
    }
    const double before = r.lowered != nullptr ? rig.ComponentValue(r.lowered) : 0.0;
    {
      test::RateCheckAnswer accept(true);
      test::Reveal(form->RateTabSheet);
      auto* page = form->m_pRatePage;
      ASSERT_NE(page, nullptr);
      QTest::mouseClick(page->RButton22050, Qt::LeftButton, Qt::NoModifier, QPoint(6, page->RButton22050->height() / 2));
    }
    rig.Settle();
    EXPECT_EQ(rig.m_pSubGroup->m_Rate.load(), 22050);
    // Every change but the rate change is continued: one undo step.
    int settingChanges = 0;
    int midiChanges = 0;
    for (int i = 0; i < HistoryState().m_ChangeList.Count(); ++i) {
      CChange* c = HistoryState().m_ChangeList.Get(i);
      EXPECT_EQ(c->m_Kind, i + 1 < HistoryState().m_ChangeList.Count() ? 1 : 0) << i;
      if (auto* m = dynamic_cast<CModifyComp*>(c)) {
        ++settingChanges;
        EXPECT_STREQ(m->m_pChange->Name(), r.lowered);
        EXPECT_EQ(m->m_pChange->GetValue(0), r.value);
      }
      if (dynamic_cast<CModMidi*>(c) != nullptr) ++midiChanges;
    }
    ASSERT_TRUE(dynamic_cast<CModifySRate*>(HistoryState().m_ChangeList.Last()) != nullptr);
    EXPECT_EQ(settingChanges, r.lowered != nullptr ? 1 : 0);
    EXPECT_EQ(midiChanges, r.midi ? 1 : 0);
    if (r.lowered != nullptr) {
      EXPECT_EQ(rig.ComponentValue(r.lowered), r.value);
    }
    EXPECT_EQ(form->FreqMyTBar->Max(), 11025);
    EXPECT_EQ(form->FundFreqTBar->Max(), 1378);
    EXPECT_EQ(form->FundMaxLabel->text(), "1378");
    if (r.midi) {
      EXPECT_EQ(slider->MidiMax(), 11025);
    }
    rig.UndoStep();
    EXPECT_EQ(rig.m_pSubGroup->m_Rate.load(), 44100);
    if (r.lowered != nullptr) {
      EXPECT_EQ(rig.ComponentValue(r.lowered), before);
    }
    if (r.controller) {
      EXPECT_EQ(slider->MidiMax(), 22050);
    }
    EXPECT_EQ(form->FreqMyTBar->Max(), 22050);
    EXPECT_FALSE(CanUndo());
  }
}

TEST(SigGenWindow, RefusedRateRecordsNothing) {
  SignalWindowRig rig(kSigGen, 44100, [](CSettings& s) {
    static_cast<CSigGenSettings&>(s).m_Frequency = 15000;
  });
  auto* form = rig.Form<TSigGenForm>();
  ASSERT_NE(form, nullptr);
  {
    test::RateCheckAnswer refuse(false);
    test::Reveal(form->RateTabSheet);
    QTest::mouseClick(form->m_pRatePage->RButton22050, Qt::LeftButton, Qt::NoModifier,
                      QPoint(6, form->m_pRatePage->RButton22050->height() / 2));
  }
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
  EXPECT_TRUE(form->m_pRatePage->RButton44100->isChecked());
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// A picture of every window of the signal components (the generator once per panel), kept as
// artefacts: under Xvfb (TARVEX_TEST_ON_X=1) as *-xvfb.png, offscreen otherwise.
TEST(SignalWindowPictures, EveryWindow) {
  test::GuiTestApp();
  const bool onX = QGuiApplication::platformName() == "xcb";
  const struct {
    std::uint8_t type;
    const char* name;
    ShapeType shape;
  } rows[] = {
      {kLimiter, "limiter", ShapeType::Sine},       {kMute, "mute", ShapeType::Sine},
      {kCompressor, "compressor", ShapeType::Sine}, {kExpander, "expander", ShapeType::Sine},
      {kDelay, "delay", ShapeType::Sine},           {kEcho, "echo", ShapeType::Sine},
      {kBalance, "balance", ShapeType::Sine},       {kFilter, "nine-band-filter", ShapeType::Sine},
      {kLFFilter, "low-frequency-filter", ShapeType::Sine},
      {kCxFilter, "band-pass-filter", ShapeType::Sine},
      {kSigGen, "signal-generator-sine", ShapeType::Sine},
      {kSigGen, "signal-generator-rectangle", ShapeType::Rectangle},
      {kSigGen, "signal-generator-chirp", ShapeType::Chirp},
      {kSigGen, "signal-generator-harmonics", ShapeType::Harmonics},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SignalWindowRig rig(r.type, 44100, [&](CSettings& s) {
      if (r.type == kSigGen) static_cast<CSigGenSettings&>(s).m_Shape = r.shape;
      if (r.type == kLFFilter) static_cast<CLF_FilterSettings&>(s).m_CutoffFrequency = 99;
    });
    ASSERT_NE(rig.m_pForm, nullptr);
    EXPECT_GT(rig.m_pForm->height(), 30);
    test::SaveWindowPicture(rig.m_pForm, std::string("window-") + r.name + (onX ? "-xvfb" : "") + ".png");
  }
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// A component's failure disables the window's controls under the red panel; when it clears, the
// controls come back except those the window keeps disabled: bands and cut-off without a rate,
// the frequency slider of a shape that does not use it.
TEST(SignalWindowFailure, ControlsComeBackAsTheWindowNeedsThem) {
  const struct {
    std::uint8_t type;
    int rate;
    std::function<QWidget*(TComponentForm*)> kept;  // stays disabled
    std::function<QWidget*(TComponentForm*)> back;  // enabled again
  } rows[] = {
      {kFilter, 0, [](TComponentForm* f) -> QWidget* { return dynamic_cast<TFilter_Form*>(f)->m_pSliders[2]; },
       [](TComponentForm* f) -> QWidget* { return dynamic_cast<TFilter_Form*>(f)->SharpCheckBox; }},
      {kLFFilter, 0, [](TComponentForm* f) -> QWidget* { return dynamic_cast<TLF_FilterForm*>(f)->HPF_CutOffTBar; },
       [](TComponentForm* f) -> QWidget* { return dynamic_cast<TLF_FilterForm*>(f)->LPF_RadioButton; }},
      {kSigGen, 44100, [](TComponentForm* f) -> QWidget* { return dynamic_cast<TSigGenForm*>(f)->FreqMyTBar; },
       [](TComponentForm* f) -> QWidget* { return dynamic_cast<TSigGenForm*>(f)->StartFreqTBar; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.type));
    SignalWindowRig rig(r.type, r.rate, [](CSettings& s) {
      if (auto* g = dynamic_cast<CSigGenSettings*>(&s)) g->m_Shape = ShapeType::Chirp;
    });
    TComponentForm* form = rig.m_pForm;
    ASSERT_NE(form, nullptr);
    const int height = form->height();
    rig.m_pComponent->SetErrorText("Cannot start\n\nNo rate.");
    form->UpdateControls(nullptr);
    EXPECT_EQ(form->MessageLabel->text(), "\"No rate.\"");
    EXPECT_FALSE(r.back(form)->isEnabled());
    rig.m_pComponent->SetErrorText("");
    form->UpdateControls(nullptr);
    EXPECT_EQ(form->height(), height);
    EXPECT_TRUE(r.back(form)->isEnabled());
    EXPECT_FALSE(r.kept(form)->isEnabled());
  }
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// The controls a person reaches with the keyboard: shown, enabled, taking focus by Tab.
std::vector<QWidget*> TabStops(QWidget* form) {
  std::vector<QWidget*> stops;
  for (QWidget* w : form->findChildren<QWidget*>())
    if (w->window() == form && w->isVisibleTo(form) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        w->focusProxy() == nullptr)
      stops.push_back(w);
  return stops;
}

// Where a person is in the window: the focused control, or the value whose edit box has the focus.
QWidget* At(QWidget* form) {
  QWidget* focus = QApplication::focusWidget();
  if (qobject_cast<QLineEdit*>(focus) != nullptr)
    for (TValueLabel* label : form->findChildren<TValueLabel*>())
      if (label->isHidden() && label->mapTo(form, QPoint(0, 0)) == focus->mapTo(form, QPoint(0, 3))) return label;
  return focus;
}

std::string Describe(QWidget* w) {
  if (!w) return "nothing";
  const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
  return std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "' at " +
         std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Tab visits every control of an editor window once per round, in reading order (the values a
// click opens for typing among them), and Shift+Tab goes back the same way.
TEST(EditorWindowKeyboard, TabVisitsEveryControlInReadingOrder) {
  for (const CompType type : {kAmplify, kCompressor, kDelay, kSigGen}) {
    SCOPED_TRACE(int(type));
    SignalWindowRig rig(type, 44100);
    TComponentForm* form = rig.Form<TComponentForm>();
    ASSERT_NE(form, nullptr);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    const std::vector<QWidget*> stops = TabStops(form);
    ASSERT_FALSE(stops.empty());
    auto press = [&](Qt::Key key, std::size_t times) {
      std::vector<QWidget*> visits;
      for (std::size_t i = 0; i < times; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form, key);
        visits.push_back(At(form));
      }
      return visits;
    };
    const std::vector<QWidget*> visits = press(Qt::Key_Tab, 2 * stops.size() + 2);
    std::string trail;
    for (QWidget* v : visits) trail += "  " + Describe(v) + "\n";
    for (QWidget* s : stops)
      EXPECT_NE(std::find(visits.begin(), visits.end(), s), visits.end()) << Describe(s) << " never focused\n"
                                                                          << trail;
    const std::size_t n = stops.size();
    for (std::size_t i = 0; i + n < visits.size(); ++i) EXPECT_EQ(visits[i], visits[i + n]) << trail;
    // One round from the control nearest the top left: each next control lies lower, or on the same
    // line further right.
    auto at = [](QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); };
    auto first = std::min_element(visits.begin(), visits.begin() + n, [&](QWidget* a, QWidget* b) {
      return std::pair(at(a).top(), at(a).left()) < std::pair(at(b).top(), at(b).left());
    });
    const std::size_t start = first - visits.begin();
    for (std::size_t i = start; i + 1 < start + n; ++i) {
      const QRect a = at(visits[i]), b = at(visits[i + 1]);
      const bool sameLine = b.top() < a.bottom() && a.top() < b.bottom();
      EXPECT_TRUE(sameLine ? b.left() > a.left() : b.top() >= a.bottom()) << Describe(visits[i]) << " then "
                                                                           << Describe(visits[i + 1]) << "\n"
                                                                           << trail;
    }
    // Shift+Tab walks the same round backwards.
    const std::vector<QWidget*> back = press(Qt::Key_Backtab, n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(back[i], visits[visits.size() - 2 - i]) << trail;
    // A focused slider shows a frame in the highlight colour along its edge; without focus it has none.
    for (QWidget* w : stops)
      if (auto* slider = qobject_cast<TMyTrackBar*>(w)) {
        const QColor highlight = slider->palette().color(QPalette::Highlight);
        slider->setFocus();
        EXPECT_EQ(slider->grab().toImage().pixelColor(1, slider->height() / 2), highlight);
        form->setFocus();
        EXPECT_NE(slider->grab().toImage().pixelColor(1, slider->height() / 2), highlight);
      }
  }
}

// The signal generator's frequency is reached by Tab and opens for typing with Enter or Space as a
// click opens it: the typed value is recorded with Enter and the keyboard stays on the value; Tab
// from the open box goes on to the next control, and Shift+Tab comes back to the value.
TEST(EditorWindowKeyboard, TabReachesTheValueToType) {
  SignalWindowRig rig(kSigGen, 44100);
  auto* form = rig.Form<TSigGenForm>();
  ASSERT_NE(form, nullptr);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  const std::size_t stops = TabStops(form).size();
  for (std::size_t i = 0; i < 2 * stops && QApplication::focusWidget() != form->FreqNumLabel; ++i)
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form->FreqNumLabel) << "Tab never reached the frequency value";
  QTest::keyClick(form->FreqNumLabel, Qt::Key_Return);
  auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(box, nullptr) << "Enter opened no box";
  EXPECT_EQ(At(form), form->FreqNumLabel);
  box->selectAll();
  QTest::keyClicks(box, "440");
  QTest::keyClick(box, Qt::Key_Return);
  rig.Settle();
  EXPECT_DOUBLE_EQ(rig.ComponentValue("Frequency"), 440.0);
  EXPECT_EQ(form->FreqNumLabel->text(), "440");
  EXPECT_EQ(QApplication::focusWidget(), form->FreqNumLabel);
  // Open with Space; Tab goes on from the value, Shift+Tab comes back to it.
  QTest::keyClick(form->FreqNumLabel, Qt::Key_Space);
  ASSERT_TRUE(box->isVisible());
  QTest::keyClick(box, Qt::Key_Tab);
  EXPECT_FALSE(box->isVisible());
  EXPECT_TRUE(form->FreqNumLabel->isVisible());
  EXPECT_NE(QApplication::focusWidget(), form->FreqNumLabel);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), form->FreqNumLabel);
  EXPECT_FALSE(box->isVisible());
}

}  // namespace
}  // namespace tarvex
