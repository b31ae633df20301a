// A seeded random sequence of edits on the real main window while the engine runs the chart in
// the callback of the tests' JACK server (a sound-card input -> sound-card output chart on the
// JACK driver, built first): palette drops, connection drags, disconnections and deletions from
// the popup menus, slider drags and typed values in the editor windows, the test plug-in's
// parameters typed and moved apart, MIDI learn on sliders and controller messages from a JACK
// MIDI client, Undo, Redo, Back, Forward, Pause and replays, with the chart saved and opened again
// at points. Afterwards undoing everything gives the empty chart.
// TARVEX_SOAK_SECONDS sets the length (default 5), TARVEX_SOAK_SEED the seed (a number, or
// "random" for a new one each run; 20 unless set), TARVEX_SOAK_ROUNDS how many times the edits,
// the reopening and the undoing of everything run, with the cards built again for each (1 unless
// set). TARVEX_SOAK_CHART names a kept chart for the second test to open and take back to the
// start step by step. The seed and the run's figures are printed:
// operations per second, modifications recorded, callback cycles that found the chart held,
// xruns the server reported, message boxes, structural steps the callback ran for the processing
// thread (lent) and those that thread ran holding the chart (locked), modifications the engine
// refused. After every operation that leaves the engine at the target, each icon's settings copy
// must hold its component's values; a difference, or a chart that reopens differently (kept as
// artefacts/soak-<seed>-<operation>.trx), is printed with the last operations and what each did
// to the history and the copies.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ArtefactPath.h"
#include "support/ChartMouseFixture.h"
#include "chart/CUserAction.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "componentwindows/TCardInputForm.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TMyTrackBar.h"
#include "componentwindows/TSampleRateForm.h"
#include "componentwindows/TVstForm.h"
#include "componentwindows/TWaitForMidiCC_Form.h"
#include "devices/CAsioThing.h"
#include "devices/CDevice_Info.h"
#include "devices/CMidiIn.h"
#include "support/JackMidiSender.h"
#include "support/JackXrunCounter.h"

namespace tarvex {
namespace {

using test::Describe;

std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && text[0] != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// The controllers the sliders learn: a few, so that messages often find a bound slider and two
// sliders may share one.
constexpr std::uint8_t kFirstController = 20;
constexpr int kControllers = 4;
constexpr std::uint8_t kControlChange = 0xB0;

class RandomEditSoak : public test::ChartMouseFixture {
 protected:
  void TearDown() override {
    test::ChartMouseFixture::TearDown();
    // The windows are gone, and with them every slider bound to the input.
    delete m_pMidiIn;
  }

  int Pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(m_Rng); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::vector<TImage*> Icons() const {
    std::vector<TImage*> icons;
    CChartIterator<CImageChart> it(*m_pForm->ImageChart());
    while (TImage* icon = it.Next())
      if (icon->Tag != nullptr) icons.push_back(icon);
    return icons;
  }
  // Every input end of an icon and every series' trailing connector.
  std::vector<TBetterBevel*> Connectors() const {
    std::vector<TBetterBevel*> ends;
    std::set<TBetterBevel*> seen;
    for (TImage* icon : Icons()) {
      for (TBetterBevel* end : {icon->Tag->m_pConnector, SeriesOf(icon) ? SeriesOf(icon)->m_pTrailingConnector : nullptr})
        if (end != nullptr && end->isVisible() && seen.insert(end).second) ends.push_back(end);
    }
    return ends;
  }
  std::vector<QWidget*> Windows() {
    std::vector<QWidget*> windows;
    for (QWidget* w : m_pForm->EditorForms())
      if (w != nullptr && w->isVisible()) windows.push_back(w);
    return windows;
  }
  // The drawn chart follows the target (the engine does not while paused).
  void SettleDrawn() {
    TMainForm& form = *m_pForm;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.LoadPending() && form.DrawnState().m_WindowPosition == HistoryState().m_TargetIndex.load(); }, 10000));
  }
  // A deletion linked on both sides runs its steps through the engine, which pause holds.
  void SettleAll() {
    if (m_bPaused) SettleDrawn();
    else SettleDeletion();
  }
  template <class Form>
  Form* WindowOf(CompType type) const {
    TImage* icon = Icon(type);
    return icon != nullptr ? qobject_cast<Form*>(icon->Tag->m_pForm.data()) : nullptr;
  }
  // Both cards' windows list the server's ports (a window fills its list when it is shown).
  bool CardWindowsOnJack() const {
    const auto* in = WindowOf<TCardInputForm>(kCardIn);
    const auto* out = WindowOf<TCardInputForm>(kCardOut);
    return Devices().m_bAsioMode.load() && in != nullptr && out != nullptr && in->m_AsioRowCount > 0 && out->m_AsioRowCount > 0;
  }
  // The cards are in the chart and the engine runs in the server's callback.
  bool EngineOnJack() const {
    const TProcessingThrd* engine = m_pForm->ProcessingThread();
    if (engine == nullptr || Icon(kCardIn) == nullptr || Icon(kCardOut) == nullptr || !Devices().m_bAsioMode.load()) return false;
    const std::uint64_t cycles = engine->m_CallbackCycles.load();
    return QTest::qWaitFor([&] { return engine->m_CallbackCycles.load() > cycles + 2; }, 2000);
  }
  // Card input -> card output, as a person builds it: dropped, the server's rate (the
  // non-standard rate the rate page offers first) and the JACK driver chosen in the input card's
  // window; the output card follows the driver.
  void BuildCardsOnJack() {
    // The program makes the sound cards' device lists and rate probe at start-up, before its window
    // and any card's JACK client exist; the soak builds the window without the program's start, so
    // it makes them here as the start does.
    (void)InputDeviceInfo();
    (void)OutputDeviceInfo();
    DragFromPalette(kCardIn, QPoint(60, 60));
    Settle();
    ASSERT_NE(Icon(kCardIn), nullptr) << ::testing::PrintToString(m_Messages);
    DragFromPalette(kCardOut, OutputEnd(kCardIn)->geometry().center());
    Settle();
    auto* cardIn = WindowOf<TCardInputForm>(kCardIn);
    ASSERT_TRUE(cardIn != nullptr && Icon(kCardOut) != nullptr);
    cardIn->show();
    QRadioButton* nonStandard = cardIn->m_pRatePage->NonStdRButton;
    test::ClickTabOf(nonStandard);
    ASSERT_EQ(cardIn->m_pRatePage->SRateCBox->currentText(), "48000");
    QTest::mouseClick(nonStandard, Qt::LeftButton, {}, QPoint(6, nonStandard->height() / 2));
    Settle();
    cardIn->DriverCBox->setFocus();
    QTest::keyClick(cardIn->DriverCBox, Qt::Key_J);
    Settle();
    ASSERT_TRUE(QTest::qWaitFor([this] { return CardWindowsOnJack(); }, 8000)) << cardIn->ErrorShown();
    ASSERT_TRUE(EngineOnJack());
    ASSERT_EQ(m_Messages, std::vector<std::string>{": Output driver type will also be changed to JACK"});
    m_Messages.clear();
    m_CardsLast = HistoryState().m_TargetIndex.load();
  }
  // The sliders' MIDI input listens to the sender's port for the whole run. It is held open, as a
  // plug-in's input is: an input the windows open for themselves takes device 0, which on a
  // server other tests share need not be this sender.
  void ListenToSender() {
    ASSERT_TRUE(m_Sender.Ok()) << "no JACK server named by JACK_DEFAULT_SERVER";
    // A busy server may not answer the listing at once.
    int index = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (index = test::DeviceIndex(m_Sender.PortName())) >= 0; }, 5000))
        << m_Sender.PortName() << " is not among the MIDI input devices";
    m_pMidiIn = new CMidiIn(index);
    ASSERT_TRUE(m_pMidiIn->IsOpen());
    m_pMidiIn->m_bFeedsPlugIns.store(true);
  }
  // Undo, Back and the replay stop at the cards, so that the chart runs on the server throughout;
  // the end of the run undoes them too.
  static std::int32_t UndoTarget() {
    return HistoryState().m_CurrentAction > 0 ? HistoryState().m_UserActions.Get(HistoryState().m_CurrentAction - 1)->m_Position : HistoryState().m_HistoryBase;
  }
  bool UndoKeepsCards() const { return !CanUndo() || UndoTarget() >= m_CardsLast; }
  bool BackKeepsCards() const { return HistoryState().m_TargetIndex.load() > m_CardsLast; }

  // The timer enables the history commands: a command is offered once a tick has seen it may run.
  static bool Offered(QToolButton* button) {
    return QTest::qWaitFor([button] { return button->isEnabled(); }, 500);
  }
  void ClickButton(QToolButton* button) {
    if (button->isEnabled()) QTest::mouseClick(button, Qt::LeftButton);
  }
  // A popup command when it is offered, else the menu is closed. The window pops its menus up
  // within the click; a press on a disabled end (a source's input) pops none.
  void PickOrClose(QMenu* menu, QAction* action) {
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 200)) return;
    if (action->isEnabled() && action->isVisible()) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    else menu->hide();
  }

  void Drop() {
    static constexpr CompType kTypes[] = {kSigGen, kSigGen, kAmplify, kFilter, kCompressor, kEcho,
                                         kFork, kAdd, kWriteFile, kDelay, kBalance, kSwap};
    const CompType type = kTypes[Pick(std::size(kTypes))];
    TImage* icon = Palette(type);
    if (icon == nullptr || !icon->isEnabled()) return;
    const std::vector<TBetterBevel*> ends = Connectors();
    // The cards' ends take no drop (a source's input, a sink's output): half the drops start a chart.
    const QPoint to = ends.empty() || Chance(50) ? EmptyPoint() : ends[Pick(ends.size())]->geometry().center();
    DragFromPalette(type, to);
    m_Log << "drop " << int(type);
  }
  void Connect() {
    const std::vector<TBetterBevel*> ends = Connectors();
    if (ends.size() < 2) return;
    TBetterBevel* from = ends[Pick(ends.size())];
    TBetterBevel* to = ends[Pick(ends.size())];
    DragConnection(from, Pick(TMainForm::ConnectorChannels(from)), to, Pick(TMainForm::ConnectorChannels(to)));
    m_Log << "connect";
  }
  void Disconnect() {
    const std::vector<TBetterBevel*> ends = Connectors();
    if (ends.empty()) return;
    TBetterBevel* end = ends[Pick(ends.size())];
    const QPoint at = Centre(end, Pick(TMainForm::ConnectorChannels(end)));
    QTest::mouseMove(end, at + QPoint(1, 0));
    QTest::mouseMove(end, at);
    QTest::mouseClick(end, Qt::RightButton, {}, at);
    PickOrClose(m_pForm->PopupMenu2, m_pForm->Disconnect1);
    m_Log << "disconnect";
  }
  void Delete() {
    std::vector<TImage*> icons = Icons();
    std::erase_if(icons, [](const TImage* icon) { return icon->Tag->m_Type == kCardIn || icon->Tag->m_Type == kCardOut; });
    if (icons.empty()) return;
    TImage* icon = icons[Pick(icons.size())];
    QTest::mouseClick(icon, Qt::RightButton, {}, QPoint(5, 5));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), icon->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(icon, &request);
    PickOrClose(m_pForm->PopupMenu1, m_pForm->Delete1);
    m_Log << "delete";
  }
  // A visible, enabled control of the type in one of the open editor windows, or null.
  template <class Control>
  Control* RandomControl(const std::function<bool(Control*)>& wanted) {
    const std::vector<QWidget*> windows = Windows();
    if (windows.empty()) return nullptr;
    std::vector<Control*> found;
    for (Control* c : windows[Pick(windows.size())]->findChildren<Control*>())
      if (c->isVisible() && c->isEnabled() && wanted(c)) found.push_back(c);
    return found.empty() ? nullptr : found[Pick(found.size())];
  }
  void MoveSlider() {
    TMyTrackBar* slider = RandomControl<TMyTrackBar>([](TMyTrackBar*) { return true; });
    if (slider == nullptr) return;
    if (Chance(50)) {
      // A press on the groove, a drag along it, the release.
      const QRect r = slider->rect();
      const auto along = [&] { return QPoint(Pick(std::max(1, r.width())), Pick(std::max(1, r.height()))); };
      const QPoint start = along();
      QTest::mousePress(slider, Qt::LeftButton, {}, start);
      for (int i = 0; i < 3; ++i) QTest::mouseMove(slider, along());
      QTest::mouseRelease(slider, Qt::LeftButton, {}, along());
    } else {
      static constexpr Qt::Key kKeys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End};
      slider->setFocus();
      QTest::keyClick(slider, kKeys[Pick(std::size(kKeys))]);
    }
    m_Log << "slider";
  }
  void TypeValue() {
    TValueLabel* label = RandomControl<TValueLabel>([](TValueLabel* l) { return bool(l->OnClick); });
    if (label == nullptr) return;
    QTest::mouseClick(label, Qt::LeftButton);
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (edit == nullptr || !edit->isVisible()) return;
    static const char* kTexts[] = {"0", "1", "12.5", "100", "-3", "99999", "0.001", "abc", ""};
    edit->clear();
    QTest::keyClicks(edit, kTexts[Pick(std::size(kTexts))]);
    QTest::keyClick(edit, Chance(85) ? Qt::Key_Return : Qt::Key_Escape);
    m_Log << "type";
  }
  // A right press on a slider opens the learn dialog; a controller message from the sender
  // answers it, and the recorded assignment binds the slider to that controller.
  void LearnController() {
    QPointer<TMyTrackBar> slider = RandomControl<TMyTrackBar>([](TMyTrackBar*) { return true; });
    if (slider == nullptr) return;
    const auto controller = static_cast<std::uint8_t>(kFirstController + Pick(kControllers));
    const auto value = static_cast<std::uint8_t>(Pick(128));
    // The dialog runs its own loop inside the press: the answer comes from a timer of this scope.
    QTimer answer;
    QPointer<TWaitForMidiCC_Form> dialog;
    std::chrono::steady_clock::time_point sent;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (dialog == nullptr) {
        dialog = qobject_cast<TWaitForMidiCC_Form*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        m_Sender.Post({{kControlChange, controller, value}});
        sent = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(3)) {
        ADD_FAILURE() << "the learn dialog did not take controller " << int(controller);
        dialog->reject();
      }
    });
    answer.start(50);
    QTest::mousePress(slider, Qt::RightButton, {}, slider->rect().center());
    if (slider != nullptr) QTest::mouseRelease(slider, Qt::RightButton, {}, slider->rect().center());
    answer.stop();
    if (dialog.isNull() && sent == std::chrono::steady_clock::time_point{}) return;  // no dialog came
    SettleAll();
    ++m_Learned;
    m_Log << "learn " << int(controller);
  }
  // A controller message from the sender: while the engine runs, every slider bound to the
  // controller goes to the end of its MIDI range the value names and its component takes the
  // slider's setting. (While paused, the history refuses an edit the engine has to follow first,
  // and the slider goes back.)
  void SendController() {
    const auto controller = static_cast<std::uint8_t>(kFirstController + Pick(kControllers));
    const bool top = Chance(50);
    m_Sender.Send({{kControlChange, controller, static_cast<std::uint8_t>(top ? 127 : 0)}}, 1);
    ++m_ControllerMessages;
    m_Log << "cc " << int(controller) << (top ? " 127" : " 0");
    struct TBound {
      TImage* m_pIcon;
      TMyTrackBar* m_pSlider;
      int m_Expected;
    };
    std::vector<TBound> bound;
    for (TImage* icon : Icons()) {
      auto* form = qobject_cast<TComponentForm*>(icon->Tag->m_pForm.data());
      if (form == nullptr) continue;
      for (TMyTrackBar* s : form->MidiSliders()) {
        if (!s->Matches(kControlChange, controller) || !m_pMidiIn->HasSlider(s)) continue;
        // Value 127 puts a vertical slider at its MIDI minimum (its top).
        const int end = top != s->Vertical() ? s->MidiMax() : s->MidiMin();
        bound.push_back({icon, s, std::clamp(end, s->Min(), s->Max())});
      }
    }
    if (bound.empty() || m_bPaused) return;
    const auto arrived = [&bound] {
      return std::all_of(bound.begin(), bound.end(), [](const TBound& b) { return b.m_pSlider->GetPosition() == b.m_Expected; });
    };
    if (!QTest::qWaitFor(arrived, 3000)) {
      for (const TBound& b : bound)
        ADD_FAILURE() << "controller " << int(controller) << " left a slider at " << b.m_pSlider->GetPosition()
                      << ", not " << b.m_Expected << " (MIDI range " << b.m_pSlider->MidiMin() << " to "
                      << b.m_pSlider->MidiMax() << ") after " << m_Log.str();
    }
    SettleAll();
    if (HasFailure()) return;
    // The engine's chart is read with the engine held off its changes.
    ASSERT_TRUE(QTest::qWaitFor([] {
      if (HoldEngineChanges()) return true;
      ReleaseEngineChanges();
      return false;
    }));
    struct TRelease {
      ~TRelease() { ReleaseEngineChanges(); }
    } release;
    for (const TBound& b : bound) {
      const CSettings* copy = b.m_pIcon->Tag->m_pSettings.get();
      CComponent* component = LiveComponent(b.m_pIcon);
      if (copy == nullptr || component == nullptr) continue;
      const CBaseSettingInfo* shown = copy->GetInfoAt(b.m_pSlider->m_InfoIndex);
      const CBaseSettingInfo* live = component->GetSettings()->GetInfoAt(b.m_pSlider->m_InfoIndex);
      ASSERT_TRUE(shown != nullptr && live != nullptr);
      EXPECT_EQ(live->GetValue(b.m_pSlider->Tag), shown->GetValue(b.m_pSlider->Tag))
          << shown->Name() << " of " << Describe(*HistoryState().m_ChangeList.Last()) << " after " << m_Log.str();
    }
  }
  // Back a few steps, then forward to the end: the engine replays the modifications.
  void Replay() {
    for (int i = Pick(4) + 1; i > 0 && BackKeepsCards() && m_pForm->BackToolButton->isEnabled(); --i) {
      ClickButton(m_pForm->BackToolButton);
      SettleAll();
    }
    for (int i = 0; i < 200 && m_pForm->FrwdToolButton->isEnabled(); ++i) {
      ClickButton(m_pForm->FrwdToolButton);
      SettleAll();
    }
    m_Log << "replay";
  }
  void Press(QToolButton* button, const char* name) {
    ClickButton(button);
    m_Log << name;
  }
  void TogglePause() {
    ClickButton(m_pForm->PauseToolButton);
    m_bPaused = m_pForm->PauseMenuItem->isChecked();
    m_Log << (m_bPaused ? "pause" : "resume");
    SettleAll();
  }

  // The recorded changes and the target; read on the GUI thread, which alone edits the list.
  static std::string History() {
    std::string history;
    for (CChange* c : HistoryState().m_ChangeList) {
      std::string line = Describe(*c);
      if (line.ends_with(" +")) line.resize(line.size() - 2);
      history += line + "\n";
    }
    return history + "at " + std::to_string(HistoryState().m_TargetIndex.load());
  }
  std::string Snapshot() const {
    // A connector's location keeps the channel last hovered (the popup menu acts on it), and its
    // colour the mouse's highlight: the mouse's, not the chart's, so both are left out.
    std::string dumps = Dumps();
    const auto drop = [&dumps](const char* what, char from, char to) {
      for (std::size_t at = dumps.find(what); at != std::string::npos; at = dumps.find(what, at + 1)) {
        const std::size_t start = dumps.find(from, at), end = dumps.find(to, at + std::strlen(what));
        if (start < end) dumps.erase(start, end - start);
      }
    };
    drop(" connector ", '.', ' ');
    // A plug-in's copy shows its program's values only once its window took them: its values
    // are compared setting by setting (CopyValues) instead.
    drop(" type=42 ", 's', '\n');
    drop(" trailing ", '.', ' ');
    for (std::size_t at = dumps.find("colour="); at != std::string::npos; at = dumps.find("colour=", at + 1))
      dumps.erase(at + 7, 6);
    return dumps + "--\n" + Types(*m_pForm->ComponentChart()) + "--\n" + History();
  }
  // The engine's components by type, series by series: a chart that reopens with a component of
  // another type in the same place (with the same connectors) differs here.
  static std::string Types(const CComponentChart& chart) {
    return EachSubGroup(chart, [](const auto& sub) {
      std::string out;
      for (const auto* series : *sub.m_pSeries) {
        out += " [";
        for (const CComponent* c : *series->m_pItems) out += " " + std::to_string(c->m_Type);
        out += " ]";
      }
      return out + "\n";
    });
  }
  // Saved, closed and opened again: the same engine chart, drawn chart and history.
  void SaveAndReopen() {
    if (m_bPaused) TogglePause();
    SettleAll();
    QTest::mouseMove(Panel(), EmptyPoint());
    QTest::qWait(10);
    const std::string before = Snapshot();
    const auto valuesBefore = CopyValues();
    const std::string path = m_Folder.filePath("soak.trx").toStdString();
    ASSERT_TRUE(m_pForm->WriteChartFile(path));
    ASSERT_EQ(m_pForm->CloseChart(true), 7);
    Settle();
    ASSERT_TRUE(m_pForm->OpenChartFile(path, true));
    Settle();
    QTest::mouseMove(Panel(), EmptyPoint());  // a connector under the mouse would stay highlighted
    QTest::qWait(10);
    // Once a difference is reported the run goes on (it may still find a crash or a race), but
    // what follows it is not compared again.
    if (!m_bReopenDiffered) {
      const std::string differences = ValueDifferences(valuesBefore, CopyValues());
      std::string trails;
      for (const auto& [place, list] : valuesBefore)
        if (differences.find(place + ":") != std::string::npos) trails += "the last operations at " + place + ":\n" + TrailFor(place);
      const std::string after = Snapshot();
      EXPECT_EQ(after, before) << differences << trails << "after " << m_Log.str();
      EXPECT_EQ(differences, "") << trails << "after " << m_Log.str();
      if (after != before || !differences.empty()) {
        m_bReopenDiffered = true;
        KeepSavedChart();
      }
    }
    m_Log << "reopen";
  }
  // The chart saved last, to open again by hand or in a test.
  void KeepSavedChart() const {
    const QString kept = QString::fromStdString(
        test::ArtefactPath(QString("soak-%1-%2.trx").arg(m_Seed).arg(m_Operations).toStdString()));
    QFile::remove(kept);
    if (QFile::copy(m_Folder.filePath("soak.trx"), kept)) std::cout << "the chart is kept as " << kept.toStdString() << std::endl;
  }

  // Each icon's settings copy, setting by setting, by the icon's place: what a difference names.
  std::map<std::string, std::vector<std::string>> CopyValues() const {
    std::map<std::string, std::vector<std::string>> values;
    // The engine's values are read held off its changes.
    const bool engineHeld = HoldEngineChanges();
    for (TImage* icon : Icons()) {
      const CSettings* copy = icon->Tag->m_pSettings.get();
      const CLocation* at = ConnectorLocation(icon->Tag->m_pConnector);
      if (copy == nullptr || at == nullptr) continue;
      std::vector<std::string>& list = values[test::Loc(*at)];
      CComponent* live = engineHeld ? LiveComponent(icon) : nullptr;
      for (std::int32_t i = 0; i < copy->m_pInfos->Count(); ++i) {
        const CBaseSettingInfo* info = copy->GetInfoAt(i);
        // A plug-in parameter not set shows the program's value once the plug-in reported it.
        const CBaseSettingInfo* held = live != nullptr && live->GetSettings() != nullptr ? live->GetSettings()->GetInfoAt(i) : nullptr;
        const bool followsProgram = held != nullptr && held->m_bNaNUnset;
        std::string line = std::string(info->Name()) + "=";
        for (int k = 0; k < std::min(info->m_nElements, 8); ++k)
          line += (followsProgram && std::isnan(held->GetValue(k)) ? std::string("program") : std::to_string(info->GetValue(k))) + " ";
        list.push_back(line);
      }
    }
    ReleaseEngineChanges();
    return values;
  }
  static std::string ValueDifferences(const std::map<std::string, std::vector<std::string>>& before,
                                      const std::map<std::string, std::vector<std::string>>& after) {
    std::string out;
    for (const auto& [place, list] : before) {
      const auto other = after.find(place);
      if (other == after.end()) continue;
      for (std::size_t i = 0; i < list.size() && i < other->second.size(); ++i)
        if (list[i] != other->second[i]) out += place + ": " + list[i] + "-> " + other->second[i] + "\n";
    }
    return out;
  }
  // The engine's component at the icon's place. (The settings copy's own link may still name a
  // deleted one until the main timer's next tick.)
  CComponent* LiveComponent(TImage* icon) const {
    const CLocation* at = ConnectorLocation(icon->Tag->m_pConnector);
    return at != nullptr ? m_pForm->ComponentChart()->GetComponent(at) : nullptr;
  }
  // While the engine stands at the target, each icon's settings copy holds its component's values:
  // a difference found here names the operation that made it, long before a reopen would show it.
  // The first icon whose settings copy differs from its component, with the setting; none: null.
  struct TDifference {
    TImage* m_pIcon = nullptr;
    const CBaseSettingInfo* m_pShown = nullptr;
    const CBaseSettingInfo* m_pHeld = nullptr;
  };
  // A plug-in parameter the component holds as not set (NaN) follows the program, whose value
  // the window's copy shows once the plug-in reported it; every other element is the same.
  static bool FollowsShown(const CBaseSettingInfo& shown, const CBaseSettingInfo& held) {
    if (!held.m_bNaNUnset) return false;
    for (int k = 0; k < held.m_nElements; ++k)
      if (!std::isnan(held.GetValue(k)) && std::memcmp(&static_cast<const float*>(shown.ValueBytes())[k],
                                                       &static_cast<const float*>(held.ValueBytes())[k], sizeof(float)) != 0)
        return false;
    return true;
  }
  TDifference FirstDifference() const {
    for (TImage* icon : Icons()) {
      const CSettings* copy = icon->Tag->m_pSettings.get();
      CComponent* component = LiveComponent(icon);
      if (copy == nullptr || component == nullptr) continue;
      const CSettings* live = component->GetSettings();
      for (std::int32_t i = 0; i < copy->m_pInfos->Count(); ++i) {
        const CBaseSettingInfo* shown = copy->GetInfoAt(i);
        const CBaseSettingInfo* held = live->GetInfoAt(i);
        const std::size_t size = static_cast<std::size_t>(shown->m_nElements) * static_cast<std::size_t>(shown->m_ElementSize);
        if (held == nullptr || held->m_nElements != shown->m_nElements ||
            (size != 0 && std::memcmp(shown->ValueBytes(), held->ValueBytes(), size) != 0 && !FollowsShown(*shown, *held)))
          return {icon, shown, held};
      }
    }
    return {};
  }
  // What check() says with the engine held off its changes; false when it could not be held.
  template <class Check>
  static bool EngineHeld(const Check& check) {
    const bool held = HoldEngineChanges();
    const bool result = held && check();
    ReleaseEngineChanges();
    return result;
  }
  // The shape of a chart: per sub-group its rate, per series its length and which series of the
  // sub-group each output feeds. The engine's and the drawn chart's must agree.
  template <class Chart>
  static std::string Shape(const Chart& chart) {
    return EachSubGroup(chart, [](const auto& sub) {
      std::string out = " rate " + std::to_string(sub.m_Rate.load()) + ":";
      for (const auto* series : *sub.m_pSeries) {
        out += " " + std::to_string(series->m_pItems->Count());
        for (int k = 0; k < 2; ++k)
          out += "," + std::to_string(series->m_pTarget[k] != nullptr ? sub.m_pSeries->IndexOf(series->m_pTarget[k]) : -1);
      }
      return out + "\n";
    });
  }
  void CheckCopiesMatchEngine() {
    if (m_bPaused || m_bCopiesDiffered) return;
    // The engine's chart is read only while the engine is held off its changes.
    const auto shapesAgree = [this] {
      return EngineHeld([this] { return Shape(*m_pForm->ComponentChart()) == Shape(*m_pForm->ImageChart()); });
    };
    if (!QTest::qWaitFor(shapesAgree, 2000) && !shapesAgree()) {
      m_bCopiesDiffered = true;
      std::string trails;
      for (const TTrailStep& t : m_Trail)
        trails += "[" + t.m_Op + "] target " + std::to_string(t.m_Target) + " of " + std::to_string(t.m_Count) + ", last " + t.m_Last + "\n";
      const bool held = HoldEngineChanges();
      ADD_FAILURE() << "the engine's chart and the drawn chart differ" << (held ? "" : " (engine not held)") << ":\n"
                    << Shape(*m_pForm->ComponentChart())
                    << "--\n" << Shape(*m_pForm->ImageChart()) << "the last operations:\n" << trails
                    << "the charts:\n" << Dumps() << "after " << m_Log.str();
      ReleaseEngineChanges();
      return;
    }
    // A component the engine replaces at the icon's place may take a moment after the step.
    if (QTest::qWaitFor([this] { return EngineHeld([this] { return FirstDifference().m_pIcon == nullptr; }); }, 2000))
      return;
    // Reported with the engine held (the texts are made before it goes on).
    if (!HoldEngineChanges()) {
      ReleaseEngineChanges();
      return;
    }
    const TDifference d = FirstDifference();
    if (d.m_pIcon == nullptr) {
      ReleaseEngineChanges();
      return;
    }
    m_bCopiesDiffered = true;
    std::string recent;
    for (int k = std::max(0, HistoryState().m_ChangeList.Count() - 12); k < HistoryState().m_ChangeList.Count(); ++k)
      recent += std::to_string(k) + ": " + Describe(*HistoryState().m_ChangeList.Get(k)) + "\n";
    ADD_FAILURE() << "the settings copy of the icon at x=" << d.m_pIcon->x() << " y=" << d.m_pIcon->y() << " (type "
                  << static_cast<int>(d.m_pIcon->Tag->m_Type) << ") differs from its component in "
                  << d.m_pShown->Name() << ": " << d.m_pShown->GetValue(0) << " shown, "
                  << (d.m_pHeld != nullptr ? d.m_pHeld->GetValue(0) : 0.0) << " held, target "
                  << HistoryState().m_TargetIndex.load() << ", last changes:\n" << recent << "the last operations:\n"
                  << TrailFor(test::Loc(*ConnectorLocation(d.m_pIcon->Tag->m_pConnector))) << "the charts:\n"
                  << Dumps() << "after " << m_Log.str();
    ReleaseEngineChanges();
  }

  void RunRound(std::uint64_t seconds, const std::string& empty, double& elapsed) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && !HasFatalFailure()) Step();
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(HasFatalFailure()) << "operations: " << m_Log.str() << "\nhistory:\n" << History();
    SaveAndReopen();
    EXPECT_TRUE(EngineOnJack()) << "the chart left the server after " << m_Log.str();

    // Everything undone: the empty chart, in the engine and drawn.
    if (m_bPaused) TogglePause();
    // Undo reaches back to the last opening of the file; Back goes on from there to the start.
    m_Log << "| undo all ";
    for (int i = 0; i < 100000 && Offered(m_pForm->UndoToolButton); ++i) {
      ClickButton(m_pForm->UndoToolButton);
      SettleAll();
    }
    m_Log << "| back all ";
    for (int i = 0; i < 100000 && Offered(m_pForm->BackToolButton); ++i) {
      ClickButton(m_pForm->BackToolButton);
      SettleAll();
    }
    const std::string last = Dumps();
    EXPECT_EQ(last, empty) << "operations: " << m_Log.str() << "\nhistory and position:\n" << Snapshot();
    // Back went from the chart saved and opened last: that file replays the fault.
    if (last != empty) KeepSavedChart();
  }

  // The test plug-in's parameters, set apart: dropped and opened in its window first, then typed
  // (even parameters) or moved as a MIDI controller moves them (odd ones), so that the charts
  // saved and reopened hold parameters set apart and others that follow the program.
  void EditPlugIn() {
    if (Icon(kVst) == nullptr) {
      TImage* icon = Palette(kVst);
      if (icon == nullptr || !icon->isEnabled()) return;
      DragFromPalette(kVst, EmptyPoint());
      m_Log << "drop " << int(kVst);
      return;
    }
    auto* window = WindowOf<TVstForm>(kVst);
    if (window == nullptr || !window->isVisible()) return;
    if (window->m_PlugInFile.empty()) {
      TVstForm::Seams().s_ChooseFile = [](const char*, const char*, const std::string&) { return std::string(TEST_PLUGIN_default); };
      window->PageControl->setCurrentWidget(window->PlugInTabSheet);
      QTest::mouseClick(window->OpenFileButton, Qt::LeftButton);
      TVstForm::Seams().s_ChooseFile = nullptr;
      m_Log << "open plug-in";
      return;
    }
    if (window->m_ParamCount == 0) return;
    const int k = Pick(window->m_ParamCount);
    window->PageControl->setCurrentWidget(window->ParamsTabSheet);
    static const char* kValues[] = {"0", "1", "0.25", "0.5", "0.9"};
    const char* value = kValues[Pick(std::size(kValues))];
    if (k % 2 == 0) {
      QTest::mouseClick(window->ValuesDrawingPanel, Qt::LeftButton, {}, QPoint(10, 15 * k + 10));
      if (!window->Edit1->isVisible()) return;
      window->Edit1->clear();
      QTest::keyClicks(window->Edit1, value);
      QTest::keyClick(window->Edit1, Qt::Key_Return);
      m_Log << "plug-in " << k << " typed " << value;
    } else {
      TMyTrackBar* slider = window->m_ppHiddenSliders[k] != nullptr ? window->m_ppHiddenSliders[k] : window->CreateParamTrackBar(k);
      if (slider == nullptr) return;
      slider->SetPosition(static_cast<int>(std::lround(std::atof(value) * 100.0)));
      window->ParamTrackBarChange(slider);
      m_Log << "plug-in " << k << " controller " << value;
    }
  }

  void Step() {
    const int before = HistoryState().m_ChangeList.Count();
    const std::size_t logged = m_Log.str().size();
    const bool big = Icons().size() > 12;
    const int roll = Pick(116);
    if (roll < (big ? 4 : 16)) Drop();
    else if (roll < 28) Connect();
    else if (roll < 36) Disconnect();
    else if (roll < (big ? 52 : 42)) Delete();
    else if (roll < 56) MoveSlider();
    else if (roll < 64) TypeValue();
    else if (roll < 74) {
      if (UndoKeepsCards()) Press(m_pForm->UndoToolButton, "undo");
    } else if (roll < 80) Press(m_pForm->RedoToolButton, "redo");
    else if (roll < 85) {
      if (BackKeepsCards()) Press(m_pForm->BackToolButton, "back");
    } else if (roll < 90) Press(m_pForm->FrwdToolButton, "forward");
    else if (roll < 94) TogglePause();
    else if (roll < 98) Replay();
    else if (roll < 100) SaveAndReopen();
    else if (roll < 103) LearnController();
    else if (roll < 110) SendController();
    else EditPlugIn();
    m_Log << ' ';
    SettleAll();
    QTest::mouseMove(Panel(), EmptyPoint());
    m_Recorded += std::max(0, HistoryState().m_ChangeList.Count() - before);
    ++m_Operations;
    m_Trail.push_back({m_Log.str().substr(logged), HistoryState().m_TargetIndex.load(), HistoryState().m_ChangeList.Count(),
                       HistoryState().m_ChangeList.Empty() ? std::string() : Describe(*HistoryState().m_ChangeList.Last()), CopyValues()});
    if (m_Trail.size() > 30) m_Trail.pop_front();
    CheckCopiesMatchEngine();
  }

  test::JackMidiSender m_Sender;
  test::JackXrunCounter m_Xruns;
  CMidiIn* m_pMidiIn = nullptr;
  // The last modification of the cards' setup.
  std::int32_t m_CardsLast = -1;
  std::mt19937 m_Rng;
  std::ostringstream m_Log;
  QTemporaryDir m_Folder;
  bool m_bPaused = false;
  bool m_bCopiesDiffered = false;
  bool m_bReopenDiffered = false;
  // The last operations, each with the history's target and length after it and the settings
  // copies then: printed with a difference, to show the operation that made it.
  struct TTrailStep {
    std::string m_Op;
    std::int32_t m_Target;
    int m_Count;
    std::string m_Last;
    std::map<std::string, std::vector<std::string>> m_Values;
  };
  std::deque<TTrailStep> m_Trail;
  std::string TrailFor(const std::string& place) const {
    std::string out;
    const std::vector<std::string>* previous = nullptr;
    for (const TTrailStep& t : m_Trail) {
      out += "[" + t.m_Op + "] target " + std::to_string(t.m_Target) + " of " + std::to_string(t.m_Count) +
             ", last " + t.m_Last + "\n";
      const auto it = t.m_Values.find(place);
      if (it == t.m_Values.end()) continue;
      for (std::size_t i = 0; i < it->second.size(); ++i)
        if (previous == nullptr || i >= previous->size() || (*previous)[i] != it->second[i]) out += "    " + it->second[i] + "\n";
      previous = &it->second;
    }
    return out;
  }
  std::uint64_t m_Operations = 0;
  std::uint64_t m_Seed = 0;
  std::uint64_t m_Recorded = 0;
  std::uint64_t m_Learned = 0;
  std::uint64_t m_ControllerMessages = 0;
};

TEST_F(RandomEditSoak, RandomEditsUndoToTheEmptyChartAndSurviveSaving) {
  // A fixed seed unless one is given or TARVEX_SOAK_SEED=random asks for a new one each run.
  const char* given = std::getenv("TARVEX_SOAK_SEED");
  const std::uint64_t seed = given != nullptr && std::string(given) == "random" ? std::random_device{}()
                                                                                : EnvNumber("TARVEX_SOAK_SEED", 20);
  const std::uint64_t seconds = EnvNumber("TARVEX_SOAK_SECONDS", 5);
  const std::uint64_t rounds = std::max<std::uint64_t>(1, EnvNumber("TARVEX_SOAK_ROUNDS", 1));
  std::cout << "random-edit soak: seed " << seed << " (TARVEX_SOAK_SEED=" << seed << " replays it), "
            << seconds << " s, " << rounds << " round(s)" << std::endl;
  SCOPED_TRACE("seed " + std::to_string(seed));
  m_Rng.seed(static_cast<std::uint32_t>(seed));
  m_Seed = seed;
  ASSERT_TRUE(m_Folder.isValid());
  ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "needs the tests' JACK server";
  Settle();
  const std::string empty = Dumps();
  BuildCardsOnJack();
  ListenToSender();
  ASSERT_FALSE(HasFatalFailure());
  const TProcessingThrd* engine = m_pForm->ProcessingThread();
  ASSERT_NE(engine, nullptr);
  const std::uint64_t xrunsBefore = m_Xruns.Xruns();

  // Each round edits for the given time, saves and reopens, and undoes everything to the empty
  // chart; the next builds the cards again. An exception escaping a round is reported with the
  // operations before it and the history, and the chart saved last is kept to replay it.
  double elapsed = 0;
  std::uint64_t misses = 0, overruns = 0, cycles = 0;
  for (std::uint64_t round = 0; round < rounds && !HasFatalFailure(); ++round) {
    try {
      if (round > 0) {
        m_Log << "| round " << round << " | ";
        std::vector<std::string> earlier;
        earlier.swap(m_Messages);  // building the cards expects its own message alone
        BuildCardsOnJack();
        m_Messages.insert(m_Messages.begin(), earlier.begin(), earlier.end());
        ASSERT_FALSE(HasFatalFailure());
      }
      RunRound(seconds, empty, elapsed);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "an exception escaped: " << e.what() << "\noperations: " << m_Log.str() << "\nhistory and position:\n"
                    << Snapshot();
      KeepSavedChart();
      throw;
    }
    misses = engine->m_CallbackMisses.load();
    overruns = engine->m_CallbackOverruns.load();
    cycles = engine->m_CallbackCycles.load();
  }
  const std::uint64_t xruns = m_Xruns.Xruns() - xrunsBefore;
  EXPECT_GT(cycles, 0u) << "the engine ran in the server's callback";

  // Xruns are printed, not failed: a loaded machine delays the server's periods.
  std::cout << "random-edit soak figures: seed " << seed << ", " << elapsed << " s, " << m_Operations
            << " operations, " << m_Operations / std::max(elapsed, 1e-9) << " per second, " << m_Recorded
            << " modifications recorded, " << m_Learned << " controllers learned, " << m_ControllerMessages
            << " controller messages, callback misses " << misses << " and overruns (cycles over half the period) "
            << overruns << " of " << cycles << " callback cycles, "
            << (m_Xruns.Ok() ? std::to_string(xruns) : std::string("unknown")) << " xruns reported by the server, "
            << m_Messages.size() << " message boxes, structural steps lent " << engine->m_LentSteps.load()
            << " and locked " << engine->m_LockedSteps.load() << " (" << engine->m_UnlendableSteps.load()
            << " of them not lendable, the others found no callback within the lend's wait), " << engine->m_RefusedChanges.load()
            << " modifications refused" << std::endl;
  for (const std::string& m : m_Messages) std::cout << "  message: " << m << "\n";
}

// Opens a chart a soak kept (TARVEX_SOAK_CHART) and goes Back to the empty chart one click at a
// time. Each Back is followed by Forward, which must give the chart as it was, and Back again: a
// step back that does not undo its modification exactly is named with the charts either side.
TEST_F(RandomEditSoak, KeptChartGoesBackToTheStart) {
  const char* path = std::getenv("TARVEX_SOAK_CHART");
  if (path == nullptr) GTEST_SKIP() << "TARVEX_SOAK_CHART names no kept chart";
  Settle();
  const std::string empty = Dumps();
  std::string reason;
  ASSERT_TRUE(m_pForm->OpenChartFile(path, true, &reason)) << reason;
  Settle();
  for (int i = 0; i < 100000 && Offered(m_pForm->UndoToolButton); ++i) {
    ClickButton(m_pForm->UndoToolButton);
    SettleAll();
  }
  const auto click = [this](QToolButton* button) {
    ClickButton(button);
    SettleAll();
    QTest::mouseMove(Panel(), EmptyPoint());
    QTest::qWait(10);
  };
  for (int i = 0; i < 100000 && Offered(m_pForm->BackToolButton); ++i) {
    const std::int32_t target = HistoryState().m_TargetIndex.load();
    const std::string before = Snapshot();
    click(m_pForm->BackToolButton);
    const std::int32_t back = HistoryState().m_TargetIndex.load();
    const std::string mid = Snapshot();
    ASSERT_TRUE(Offered(m_pForm->FrwdToolButton));
    click(m_pForm->FrwdToolButton);
    const std::string after = Snapshot();
    ASSERT_EQ(after, before) << "back from " << target << " to " << back << " and forward again; between:\n" << mid;
    click(m_pForm->BackToolButton);
  }
  EXPECT_EQ(Dumps(), empty);
}

}  // namespace
}  // namespace tarvex
