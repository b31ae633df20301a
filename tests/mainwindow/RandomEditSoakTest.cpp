// A seeded random sequence of edits on the real main window while the engine runs the chart:
// palette drops, connection drags, disconnections and deletions from the popup menus, slider
// drags and typed values in the editor windows, Undo, Redo, Back, Forward, Pause and replays,
// with the chart saved and opened again at points. Afterwards undoing everything gives the empty
// chart. TARVEX_SOAK_SECONDS sets the length (default 5), TARVEX_SOAK_SEED the seed (a number, or
// "random" for a new one each run; 20 unless set); the seed and the run's figures are printed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ChartMouseFixture.h"
#include "chart/TProcessingThrd.h"
#include "componentwindows/TComponentForm.h"
#include "componentwindows/TMyTrackBar.h"

namespace tarvex {
namespace {

using test::Describe;

std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && text[0] != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

class RandomEditSoak : public test::ChartMouseFixture {
 protected:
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.LoadPending() && form.m_WindowPosition == m_TargetIndex.load(); }, 10000));
  }
  // A deletion linked on both sides runs its steps through the engine, which pause holds.
  void SettleAll() {
    if (m_bPaused) SettleDrawn();
    else SettleDeletion();
  }
  // The timer enables the history commands: a command is offered once a tick has seen it may run.
  static bool Offered(QToolButton* button) {
    return QTest::qWaitFor([button] { return button->isEnabled(); }, 500);
  }
  void ClickButton(QToolButton* button) {
    if (button->isEnabled()) QTest::mouseClick(button, Qt::LeftButton);
  }
  // A popup command when it is offered, else the menu is closed.
  void PickOrClose(QMenu* menu, QAction* action) {
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) return;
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
    const QPoint to = ends.empty() || Chance(30) ? EmptyPoint() : ends[Pick(ends.size())]->geometry().center();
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
    const std::vector<TImage*> icons = Icons();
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
  // Back a few steps, then forward to the end: the engine replays the modifications.
  void Replay() {
    for (int i = Pick(4) + 1; i > 0 && m_pForm->BackToolButton->isEnabled(); --i) {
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

  std::string Snapshot() const {
    std::string history;
    for (CChange* c : m_ChangeList) {
      std::string line = Describe(*c);
      if (line.ends_with(" +")) line.resize(line.size() - 2);
      history += line + "\n";
    }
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
    drop(" trailing ", '.', ' ');
    for (std::size_t at = dumps.find("colour="); at != std::string::npos; at = dumps.find("colour=", at + 1))
      dumps.erase(at + 7, 6);
    return dumps + "--\n" + history + "at " + std::to_string(m_TargetIndex.load());
  }
  // Saved, closed and opened again: the same engine chart, drawn chart and history.
  void SaveAndReopen() {
    if (m_bPaused) TogglePause();
    SettleAll();
    QTest::mouseMove(Panel(), EmptyPoint());
    QTest::qWait(10);
    const std::string before = Snapshot();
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
    if (!HasFailure()) {
      EXPECT_EQ(Snapshot(), before) << "after " << m_Log.str();
    }
    m_Log << "reopen";
  }

  void Step() {
    const int before = m_ChangeList.Count();
    const bool big = Icons().size() > 12;
    const int roll = Pick(100);
    if (roll < (big ? 4 : 16)) Drop();
    else if (roll < 28) Connect();
    else if (roll < 36) Disconnect();
    else if (roll < (big ? 52 : 42)) Delete();
    else if (roll < 56) MoveSlider();
    else if (roll < 64) TypeValue();
    else if (roll < 74) Press(m_pForm->UndoToolButton, "undo");
    else if (roll < 80) Press(m_pForm->RedoToolButton, "redo");
    else if (roll < 85) Press(m_pForm->BackToolButton, "back");
    else if (roll < 90) Press(m_pForm->FrwdToolButton, "forward");
    else if (roll < 94) TogglePause();
    else if (roll < 98) Replay();
    else SaveAndReopen();
    m_Log << ' ';
    SettleAll();
    QTest::mouseMove(Panel(), EmptyPoint());
    m_Recorded += std::max(0, m_ChangeList.Count() - before);
    ++m_Operations;
  }

  std::mt19937 m_Rng;
  std::ostringstream m_Log;
  QTemporaryDir m_Folder;
  bool m_bPaused = false;
  std::uint64_t m_Operations = 0;
  std::uint64_t m_Recorded = 0;
};

TEST_F(RandomEditSoak, RandomEditsUndoToTheEmptyChartAndSurviveSaving) {
  // A fixed seed unless one is given or TARVEX_SOAK_SEED=random asks for a new one each run.
  const char* given = std::getenv("TARVEX_SOAK_SEED");
  const std::uint64_t seed = given != nullptr && std::string(given) == "random" ? std::random_device{}()
                                                                                : EnvNumber("TARVEX_SOAK_SEED", 20);
  const std::uint64_t seconds = EnvNumber("TARVEX_SOAK_SECONDS", 5);
  std::cout << "random-edit soak: seed " << seed << " (TARVEX_SOAK_SEED=" << seed << " replays it), "
            << seconds << " s" << std::endl;
  SCOPED_TRACE("seed " + std::to_string(seed));
  m_Rng.seed(static_cast<std::uint32_t>(seed));
  ASSERT_TRUE(m_Folder.isValid());
  Settle();
  const std::string empty = Dumps();

  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end && !HasFatalFailure()) Step();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(HasFatalFailure()) << "operations: " << m_Log.str();
  SaveAndReopen();

  // Everything undone: the empty chart, in the engine and drawn.
  if (m_bPaused) TogglePause();
  // Undo reaches back to the last opening of the file; Back goes on from there to the start.
  for (int i = 0; i < 100000 && Offered(m_pForm->UndoToolButton); ++i) {
    ClickButton(m_pForm->UndoToolButton);
    SettleAll();
  }
  for (int i = 0; i < 100000 && Offered(m_pForm->BackToolButton); ++i) {
    ClickButton(m_pForm->BackToolButton);
    SettleAll();
  }
  EXPECT_EQ(Dumps(), empty) << "operations: " << m_Log.str() << "\nhistory and position:\n" << Snapshot();

  const TProcessingThrd* engine = m_pForm->ProcessingThread();
  std::cout << "random-edit soak figures: seed " << seed << ", " << elapsed << " s, " << m_Operations
            << " operations, " << m_Operations / std::max(elapsed, 1e-9) << " per second, " << m_Recorded
            << " modifications recorded, callback misses " << (engine ? engine->m_CallbackMisses.load() : 0)
            << " of " << (engine ? engine->m_CallbackCycles.load() : 0) << " callback cycles, "
            << m_Messages.size() << " messages" << std::endl;
  for (const std::string& m : m_Messages) std::cout << "  message: " << m << "\n";
}

}  // namespace
}  // namespace tarvex
