// The whole road a person takes in the real main window, driven only by mouse and keyboard events
// (modal dialogs answered as a person would): sound-card input -> sound-card output on the JACK
// driver chosen in the card window, a compressor dropped between them while they run, its upper
// threshold slider dragged, the chart saved with the tool button; a generator chart recorded in
// Time mode, saved, reopened and replayed, its recording equal to the offline render; MIDI learn
// from a JACK MIDI client. One picture per stage is kept as an artefact.

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <deque>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/HistoryFixture.h"
#include "support/SignalWindowRig.h"
#include "support/ChangeText.h"
#include "support/ChartMouseDriving.h"
#include "support/ChartMouseFixture.h"
#include "support/JackMidiSender.h"
#include "support/ArtefactPath.h"
#include "support/WaitWithEvents.h"
#include "chart/CHistory.h"
#include "assembly/CChartRenderer.h"
#include "chart/CModifyComp.h"
#include "chart/EngineState.h"
#include "componentwindows/TCardInputForm.h"
#include "componentwindows/TDelayForms.h"
#include "componentwindows/TFilterForms.h"
#include "componentwindows/TSigGenForm.h"
#include "componentwindows/TWaitForMidiCC_Form.h"
#include "componentwindows/TVstForm.h"
#include "componentwindows/TWriteFileForm.h"
#include "componentwindows/TComponentForm.h"
#include "widgets/TDrawingPanel.h"
#include "componentwindows/TDynamicsForms.h"
#include "componentwindows/TMyTrackBar.h"
#include "componentwindows/TSampleRateForm.h"
#include "componentwindows/TVolume_Form.h"
#include "devices/CAsioThing.h"
#include "devices/CMidiIn.h"
#include "devices/CVstSettings.h"
#include "devices/CSoundCard.h"
#include "devices/TAudioDeviceA_CPP.h"
#include "mainwindow/CChartDump.h"
#include "mainwindow/CHistoryDialogs.h"
#include "mainwindow/TDurationForm.h"
#include "mainwindow/TLoopCyclesForm.h"
#include "mainwindow/TModMemoForm.h"
#include "mainwindow/CRateRules.h"
#include "mainwindow/TFailChangeForm.h"
#include "mainwindow/TMainForm.h"

namespace tarvex {
namespace {

using test::ClickTabOf;
using test::Describe;
using test::PicturePath;
using test::WaitWithEvents;
using Lines = std::vector<std::string>;

// On a real X server the screen's pixels, offscreen the window's rendering.
void Shoot(QWidget* window, const char* file) {
  QImage picture;
  if (QGuiApplication::platformName() != "xcb") {
    picture = window->grab().toImage();
  } else {
    QTest::qWait(200);
    picture = window->screen()->grabWindow(0).toImage();
  }
  EXPECT_TRUE(picture.save(QString::fromStdString(PicturePath(file)))) << file;
}

// Clicks the menu's command once the menu shows (the menu runs its own loop).
void PickWhenShown(QMenu* menu, QAction* action) {
  QTimer::singleShot(50, [menu, action] {
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    const QPoint at = menu->actionGeometry(action).center();
    QTest::mouseMove(menu, at);
    if (action->menu() == nullptr) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, at);
      return;
    }
    // A submenu: it opens under the hovering pointer; its first command is picked.
    QMenu* sub = action->menu();
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([sub] { return sub->isVisible(); }, 2000));
    ASSERT_FALSE(sub->actions().isEmpty());
    const QPoint first = sub->actionGeometry(sub->actions().front()).center();
    QTest::mouseMove(sub, first);
    QTest::mouseClick(sub, Qt::LeftButton, {}, first);
  });
}

// The data bytes of a WAV file written by the write-file (a 44-byte header).
std::string WavData(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.size() > 44 ? bytes.substr(44) : std::string();
}

class WholeRoadTest : public test::ChartMouseFixture {
 protected:
  void SetUp() override {
    StartServices();
    InstallHistoryDialogs(MainFormServices());
    ClearHistory();
    StartForm();
    // Every rate is run: the cards start on any rate and move to the JACK server when its driver
    // is chosen.
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    // A failure dialog of a component is answered Ignore and its text kept: the road expects none.
    m_Answerer.setInterval(20);
    // The history's dialogs get the answers queued for them, in turn.
    QObject::connect(&m_Answerer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || qobject_cast<QFileDialog*>(dialog) != nullptr) return;
      if (auto* fail = qobject_cast<TFailChangeForm*>(dialog)) {
        m_Failures.push_back(fail->MessageLabel->text().toStdString());
        fail->done(TFailChangeForm::kIgnore);
      } else if (auto* options = qobject_cast<TWriteOptionsForm*>(dialog)) {
        // The write-file's file exists: erased, as the dialog proposes.
        ++m_WriteOptionsAsked;
        QTest::mouseClick(options->OkButton, Qt::LeftButton);
      } else if (!m_Answers.empty()) {
        m_Unanswered = 0;
        auto answer = std::move(m_Answers.front());
        m_Answers.pop_front();
        answer(dialog);
      } else if (++m_Unanswered > 200) {
        // A dialog nobody expected: fail rather than hang.
        ADD_FAILURE() << "unexpected dialog " << dialog->windowTitle().toStdString();
        dialog->done(1);
      }
    });
    m_Answerer.start();
  }
  void TearDown() override {
    m_Answerer.stop();
    HistoryState().m_bTimeMode = false;
    TComponentForm::LastRecorded().m_bGradualPossible = false;
    ChartMouseFixture::TearDown();
  }
  // At the target with no change left to time, and a moment more.
  void Settle() {
    ASSERT_NO_FATAL_FAILURE(WaitForTarget([] { return HistoryState().m_pChangeToTime == nullptr; }));
    QTest::qWait(20);
  }
  template <class Form>
  Form* WindowOf(CompType type) const {
    TImage* icon = Icon(type);
    return icon != nullptr ? qobject_cast<Form*>(icon->Tag->m_pForm.data()) : nullptr;
  }
  // The live component of an icon, through its settings copy.
  CComponent* Live(CompType type) const {
    TImage* icon = Icon(type);
    return icon != nullptr && icon->Tag->m_pSettings ? icon->Tag->m_pSettings->m_pComponent : nullptr;
  }
  // Editor windows that opened on insertion would stand over the chart on a real X server
  // without a window manager: they are moved to the screen's right, out of the chart's way.
  void MoveWindowsAside() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != m_pForm.get() && w->isVisible() && qobject_cast<TComponentForm*>(w) != nullptr)
        w->move(m_pForm->geometry().right() + 10, w->y());
  }
  // The menu bar's button of the menu, pressed: its menu opens and runs its loop.
  void OpenMenu(QMenu* menu, QAction* action) {
    QToolButton* button = nullptr;
    for (QToolButton* b : m_pForm->findChildren<QToolButton*>())
      if (b->menu() == menu) button = b;
    ASSERT_NE(button, nullptr);
    PickWhenShown(menu, action);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
  // Answers the next file dialog with the name, as if typed and accepted.
  static void AnswerFileDialog(const std::string& name) {
    QTimer::singleShot(0, [name] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(typed, nullptr);
      typed->setText(QString::fromStdString(name));
      static_cast<QDialog*>(dialog)->accept();
    });
  }

  std::vector<std::string> m_Failures;
  std::deque<std::function<void(QDialog*)>> m_Answers;
  int m_Unanswered = 0;
  int m_WriteOptionsAsked = 0;
  QTimer m_Answerer;
};

// Presses the slider's thumb, moves it by the offset in steps and releases it.
void DragThumb(TMyTrackBar* s, QPoint by) {
  const QPoint at = test::Thumb(s);
  QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, at);
  for (int i = 1; i <= 8; ++i) {
    const QPoint p = at + by * i / 8;
    QMouseEvent move(QEvent::MouseMove, p, s->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    QTest::qWait(10);
  }
  QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, at + by);
}


// A click on a check box's or radio button's indicator.
void Tick(QAbstractButton* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// A key on a slider that has the focus, as the user presses it.
void Key(TMyTrackBar* slider, Qt::Key key) {
  slider->setFocus();
  QTest::keyClick(slider, key);
}


// Stage 1: input card -> output card on the JACK server, a compressor dropped between them while
// they run, its upper threshold dragged, the chart saved.
TEST_F(WholeRoadTest, OneRoadOnTheJackServer) {
  ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "needs the tests' JACK server";
  QTemporaryDir folder;
  DragFromPalette(kCardIn, QPoint(60, 60));
  Settle();
  ASSERT_NE(Icon(kCardIn), nullptr) << ::testing::PrintToString(m_Messages);
  DragFromPalette(kCardOut, OutputEnd(kCardIn)->geometry().center());
  Settle();
  MoveWindowsAside();
  ASSERT_NE(Icon(kCardOut), nullptr);
  EXPECT_EQ(SeriesOf(Icon(kCardIn)), SeriesOf(Icon(kCardOut)));

  // The driver chosen with the keyboard in the input card's window: "JACK" (the output follows,
  // after the message).
  auto* cardIn = WindowOf<TCardInputForm>(kCardIn);
  ASSERT_NE(cardIn, nullptr);
  // The JACK server's rate first, on the window's rate page: the non-standard rate.
  const int beforeRate = HistoryState().m_ChangeList.Count();
  TSampleRateForm* rates = cardIn->m_pRatePage;
  ASSERT_NE(rates, nullptr);
  ClickTabOf(rates->NonStdRButton);
  ASSERT_EQ(rates->SRateCBox->currentText(), "48000");  // the list offers it first
  QTest::mouseClick(rates->NonStdRButton, Qt::LeftButton, {}, QPoint(6, rates->NonStdRButton->height() / 2));
  Settle();
  ASSERT_EQ(RecordedSince(beforeRate), Lines{"Rate 0/0/0/0/0 22050->48000"});
  const int before = HistoryState().m_ChangeList.Count();
  cardIn->DriverCBox->setFocus();
  QTest::keyClick(cardIn->DriverCBox, Qt::Key_J);
  EXPECT_EQ(cardIn->DriverCBox->currentText(), "JACK");
  Settle();
  EXPECT_EQ(m_Messages, Lines{": Output driver type will also be changed to JACK"});
  EXPECT_GT(HistoryState().m_ChangeList.Count(), before);
  auto* cardOut = WindowOf<TCardInputForm>(kCardOut);
  ASSERT_NE(cardOut, nullptr);
  // Both cards run on the server: the host is in its mode and each window lists its ports.
  const auto onJack = [&] { return Devices().m_bAsioMode.load() && cardIn->m_AsioRowCount > 0 && cardOut->m_AsioRowCount > 0; };
  ASSERT_TRUE(WaitWithEvents(onJack, 8000)) << cardIn->ErrorShown();
  Shoot(m_pForm.get(), "road-1-cards-on-jack");

  // The compressor dropped on the connector between the running cards.
  const int beforeCompressor = HistoryState().m_ChangeList.Count();
  DragFromPalette(kCompressor, InputEnd(kCardOut)->geometry().center());
  Settle();
  MoveWindowsAside();
  EXPECT_EQ(RecordedSince(beforeCompressor), Lines{"Ins 27 0/0/0/1/0 ch2"});
  // The next timer ticks link the icon to the compressor the engine made.
  ASSERT_TRUE(WaitWithEvents([&] { return Live(kCompressor) != nullptr; }, 3000));
  EXPECT_TRUE(onJack()) << cardIn->ErrorShown() << cardOut->ErrorShown();

  // Its upper threshold dragged with the mouse: one setting modification, merged over the drag.
  auto* compressor = WindowOf<TCompExpForm>(kCompressor);
  ASSERT_NE(compressor, nullptr);
  compressor->show();
  TMyTrackBar* threshold = compressor->m_pUpperPage->LevelMyTBar;
  ClickTabOf(threshold);
  const int fromPosition = threshold->GetPosition();
  const int beforeDrag = HistoryState().m_ChangeList.Count();
  DragThumb(threshold, threshold->Vertical() ? QPoint(0, -threshold->height() / 3) : QPoint(threshold->width() / 3, 0));
  Settle();
  EXPECT_NE(threshold->GetPosition(), fromPosition);
  const Lines dragged = RecordedSince(beforeDrag);
  ASSERT_EQ(dragged.size(), 1u) << ::testing::PrintToString(dragged);
  EXPECT_EQ(dragged[0].rfind("Setting 0/0/0/1/0 ", 0), 0u) << dragged[0];
  const CBaseSettingInfo* liveInfo = nullptr;
  auto* change = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());
  ASSERT_NE(change, nullptr);
  for (CBaseSettingInfo* info : *Live(kCompressor)->GetSettings()->m_pInfos)
    if (std::string(info->Name()) == change->m_pChange->Name()) liveInfo = info;
  ASSERT_NE(liveInfo, nullptr);
  EXPECT_EQ(liveInfo->GetValue(change->m_pChange->m_SubIndex), change->m_pChange->GetValue(change->m_pChange->m_SubIndex))
      << "the engine's compressor holds the dragged threshold";
  EXPECT_TRUE(onJack()) << cardIn->ErrorShown() << cardOut->ErrorShown();
  Shoot(compressor, "road-1-compressor-window");

  // Saved with the tool button: the file is written, the history cleared, the file heads the
  // recent list.
  const std::string path = folder.filePath("one road.trx").toStdString();
  AnswerFileDialog(path);
  QTest::mouseClick(m_pForm->SaveToolButton, Qt::LeftButton);
  Settle();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(m_pForm->ChartPath(), path);
  EXPECT_FALSE(CanUndo());
  ASSERT_FALSE(m_pForm->RecentFiles().empty());
  EXPECT_EQ(m_pForm->RecentFiles().front(), path);
  Shoot(m_pForm.get(), "road-1-one-road-saved");
  EXPECT_EQ(m_Failures, Lines{});
}

// Stage 2: generator -> nine-band filter -> echo -> write file built by mouse, the file named in
// the write-file window; in Time mode a change at once (the loop's start), a delayed one and a
// gradual one, Time off closing the loop with its cycles; a comment on the last change.
TEST_F(WholeRoadTest, AGeneratorChartRecordedInTimeMode) {
  QTemporaryDir folder;
  DragFromPalette(kSigGen, QPoint(60, 60));
  Settle();
  for (CompType type : {kFilter, kEcho, kWriteFile}) {
    DragFromPalette(type, OutputEnd(kSigGen)->geometry().center());
    Settle();
  }
  MoveWindowsAside();
  EXPECT_EQ(RecordedSince(0), (Lines{"Ins 16 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/1/0 +",
                                     "Rate 0/0/0/0/0 0->22050", "Ins 21 0/0/0/1/0 ch2", "Ins 30 0/0/0/2/0 ch2",
                                     "Ins 18 0/0/0/3/0 ch1"}));

  // The write-file's name chosen in its window.
  auto* writer = WindowOf<TWriteFileForm>(kWriteFile);
  ASSERT_NE(writer, nullptr);
  writer->show();
  const std::string wav = folder.filePath("take.wav").toStdString();
  AnswerFileDialog(wav);
  QTest::mouseClick(writer->OpenFileButton, Qt::LeftButton);
  Settle();
  EXPECT_EQ(writer->FileNameLabel->text(), " take.wav");
  ASSERT_TRUE(WaitWithEvents([&] { return std::filesystem::exists(wav); }, 3000));

  // Time mode on with its tool button; each change then asks its delay.
  QTest::mouseClick(m_pForm->TimeToolButton, Qt::LeftButton);
  ASSERT_TRUE(HistoryState().m_bTimeMode.load());
  const auto delay = [this](const char* ms, bool gradual) {
    m_Answers.push_back([ms, gradual](QDialog* dialog) {
      auto* form = qobject_cast<TDurationForm*>(dialog);
      ASSERT_NE(form, nullptr) << dialog->windowTitle().toStdString();
      Type(form->DelayEditBox, ms);
      if (gradual) Tick(form->GradualModCBox);
      QTest::mouseClick(form->Button1, Qt::LeftButton);
    });
  };
  auto* generator = WindowOf<TSigGenForm>(kSigGen);
  auto* filter = WindowOf<TFilter_Form>(kFilter);
  auto* echo = WindowOf<TReverbForm>(kEcho);
  ASSERT_TRUE(generator != nullptr && filter != nullptr && echo != nullptr);
  const int timed = HistoryState().m_ChangeList.Count();
  delay("0", false);
  Key(generator->FreqMyTBar, Qt::Key_PageUp);
  Settle();
  delay("300", false);
  Key(filter->m_pSliders[4], Qt::Key_PageDown);  // the band starts at its top
  Settle();
  delay("500", true);
  Key(echo->DelayTBar, Qt::Key_PageUp);
  Settle();
  ASSERT_TRUE(m_Answers.empty()) << m_Answers.size() << " delay dialogs did not come " << ::testing::PrintToString(RecordedSince(timed));
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), timed + 3) << ::testing::PrintToString(RecordedSince(timed));
  EXPECT_EQ(HistoryState().m_ChangeList.Get(timed + 1)->m_Duration, 300u);
  EXPECT_EQ(HistoryState().m_ChangeList.Get(timed + 2)->m_Duration, 500u);
  EXPECT_TRUE(HistoryState().m_ChangeList.Get(timed + 2)->IsGradual());

  // Time off: the loop's cycles asked, two by the arrow key.
  m_Answers.push_back([](QDialog* dialog) {
    auto* form = qobject_cast<TLoopCyclesForm*>(dialog);
    ASSERT_NE(form, nullptr) << dialog->windowTitle().toStdString();
    form->Edit1->setFocus();
    QTest::keyClick(form->Edit1, Qt::Key_Up);
    QTest::keyClick(form->Edit1, Qt::Key_Up);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  QTest::mouseClick(m_pForm->TimeToolButton, Qt::LeftButton);
  ASSERT_TRUE(WaitWithEvents([&] { return m_Answers.empty() && HistoryState().m_LoopStartIndex == -1; }, 5000));
  EXPECT_FALSE(HistoryState().m_bTimeMode.load());
  EXPECT_EQ(HistoryState().m_ChangeList.Last()->m_LoopBackIndex, timed);
  EXPECT_GT(HistoryState().m_ChangeList.Last()->m_RepeatCount, 1);

  // A comment on the last change, typed into its window (Ctrl+A: Mods > Add comment).
  m_Answers.push_back([this](QDialog* dialog) {
    auto* memo = qobject_cast<TModMemoForm*>(dialog);
    ASSERT_NE(memo, nullptr) << dialog->windowTitle().toStdString();
    memo->Memo1->setFocus();
    QTest::keyClicks(memo->Memo1, "echo longer");
    memo->move(Panel()->mapToGlobal(QPoint(300, 200)));
    QTest::mouseClick(memo->SaveButton, Qt::LeftButton);
  });
  QTest::keyClick(m_pForm.get(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_TRUE(WaitWithEvents([&] { return m_Answers.empty(); }, 3000));
  EXPECT_STREQ(HistoryState().m_ChangeList.Last()->m_Memo.m_Text, "echo longer");
  Settle();
  Shoot(m_pForm.get(), "road-2-generator-chart-timed");
  EXPECT_EQ(m_Failures, Lines{});

  // Stage 3: saved with the tool button, closed, reopened from the recent list: the same engine
  // chart, drawing and history; the write-file records the reopened chart.
  const std::string dumps = Dumps();
  const Lines history = HistoryAsSaved();
  const std::string chart = folder.filePath("generator road.trx").toStdString();
  AnswerFileDialog(chart);
  QTest::mouseClick(m_pForm->SaveToolButton, Qt::LeftButton);
  Settle();
  ASSERT_EQ(m_pForm->ChartPath(), chart);
  OpenMenu(m_pForm->File1, m_pForm->Close1);
  Settle();
  EXPECT_EQ(DumpDrawnChart(*m_pForm), "");
  // The first session's recording is kept aside; the reopened chart records into a new file.
  ASSERT_GT(WavData(wav).size(), 0u);
  std::filesystem::rename(wav, folder.filePath("first session.wav").toStdString());
  OpenMenu(m_pForm->File1, m_pForm->Reopen1->menuAction());
  Settle();
  ASSERT_EQ(m_pForm->ChartPath(), chart);
  EXPECT_EQ(Dumps(), dumps);
  EXPECT_EQ(HistoryAsSaved(), history);
  MoveWindowsAside();
  Shoot(m_pForm.get(), "road-3-reopened");
  // About a second of the reopened chart recorded, then the chart closed (the file completed).
  QTest::qWait(1200);
  OpenMenu(m_pForm->File1, m_pForm->Close1);
  Settle();
  EXPECT_EQ(m_Failures, Lines{});
  const std::string recorded = WavData(wav);
  ASSERT_GT(recorded.size(), 22050u);
  EXPECT_NE(recorded.find_first_not_of('\0'), std::string::npos) << "the generator is heard";
  std::filesystem::rename(wav, folder.filePath("window.wav").toStdString());

  // The replay: reopened again, stepped back with the Back button to before the timed changes,
  // then forward with the Forward button: the changes play again with their delays and loop,
  // the comment shows when the replay reaches its change, and the chart ends as it was saved.
  OpenMenu(m_pForm->File1, m_pForm->Reopen1->menuAction());
  Settle();
  ASSERT_EQ(Dumps(), dumps);
  // Back steps over a combined edit (the write-file window's format and name) at once.
  while (m_pForm->DrawnState().m_WindowPosition >= timed) {
    // The timer's next tick enables the button once the engine is free.
    ASSERT_TRUE(WaitWithEvents([&] { return m_pForm->BackToolButton->isEnabled(); }, 3000));
    QTest::mouseClick(m_pForm->BackToolButton, Qt::LeftButton);
    Settle();
  }
  EXPECT_NE(Dumps(), dumps);
  QElapsedTimer replay;
  replay.start();
  while (m_pForm->DrawnState().m_WindowPosition < HistoryState().m_ChangeList.Count() - 1) {
    ASSERT_TRUE(WaitWithEvents([&] { return m_pForm->FrwdToolButton->isEnabled(); }, 3000));
    QTest::mouseClick(m_pForm->FrwdToolButton, Qt::LeftButton);
    Settle();
  }
  EXPECT_GE(replay.elapsed(), 800) << "the delays of 300 and 500 ms are waited";
  EXPECT_EQ(m_pForm->DrawnState().m_WindowPosition, timed + 2);
  EXPECT_EQ(m_pForm->CommentLabel->text(), "echo longer");
  EXPECT_TRUE(m_pForm->CommentLabel->isVisibleTo(Panel()));
  EXPECT_EQ(Dumps(), dumps);
  Shoot(m_pForm.get(), "road-3-replayed");
  // The steps back and forward end where the chart was saved: nothing to save, no question (an
  // unexpected dialog fails the test).
  OpenMenu(m_pForm->File1, m_pForm->Close1);
  Settle();
  EXPECT_TRUE(m_pForm->ChartPath().empty()) << "the chart was not closed";
  EXPECT_EQ(m_Failures, Lines{});
  std::filesystem::remove(wav);
  m_pForm.reset();

  // The offline renderer makes the same samples of the saved chart.
  {
    CChartRenderer renderer;
    ASSERT_TRUE(renderer.Load(chart, CTextCoding())) << renderer.ErrorText();
    renderer.Render(static_cast<double>(recorded.size()) / (22050.0 * 2.0) + 0.5);
    EXPECT_EQ(renderer.ComponentErrors(), "");
  }
  const std::string rendered = WavData(wav);
  ASSERT_GE(rendered.size(), recorded.size());
  std::size_t i = 0;
  while (i < recorded.size() && recorded[i] == rendered[i]) ++i;
  EXPECT_EQ(i, recorded.size()) << "the window's recording and the render differ from byte " << i << " of "
                                << recorded.size();
}

// Stage 4: MIDI learn on the generator's frequency slider from a JACK MIDI client: a right press
// opens the learn dialog, the client's controller answers it, the recorded assignment ties the
// slider to the controller, and the controller then moves the slider and records.
TEST_F(WholeRoadTest, MidiLearnOnTheGeneratorWindow) {
  test::JackMidiSender sender;
  ASSERT_TRUE(sender.Ok()) << "no JACK server named by JACK_DEFAULT_SERVER";
  const int index = test::DeviceIndex(sender.PortName());
  ASSERT_GE(index, 0);
  // The sliders' MIDI input listens to the client's port.
  auto* input = new CMidiIn(index);
  ASSERT_TRUE(input->IsOpen());
  DragFromPalette(kSigGen, QPoint(60, 60));
  Settle();
  auto* generator = WindowOf<TSigGenForm>(kSigGen);
  ASSERT_NE(generator, nullptr);
  generator->show();
  TMyTrackBar* slider = generator->FreqMyTBar;
  bool sawDialog = false;
  QTimer::singleShot(300, [&] {
    sawDialog = qobject_cast<TWaitForMidiCC_Form*>(QApplication::activeModalWidget()) != nullptr;
    sender.Send({{0xB0, 7, 30}}, 1);
  });
  const int before = HistoryState().m_ChangeList.Count();
  QTest::mousePress(slider, Qt::RightButton, Qt::NoModifier, slider->rect().center());
  QTest::mouseRelease(slider, Qt::RightButton, Qt::NoModifier, slider->rect().center());
  EXPECT_TRUE(sawDialog);
  Settle();
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), before + 1);
  EXPECT_EQ(RecordedSince(before)[0].rfind("Midi 0/0/0/0/0", 0), 0u) << RecordedSince(before)[0];
  ASSERT_TRUE(WaitWithEvents([&] { return input->HasSlider(slider); }, 3000)) << "the assignment executed";
  const int position = slider->GetPosition();
  sender.Send({{0xB0, 7, 100}}, 1);
  EXPECT_TRUE(WaitWithEvents([&] { return slider->GetPosition() != position; }, 3000));
  Settle();
  const Lines moved = RecordedSince(before + 1);
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved.back().rfind("Setting 0/0/0/0/0 Frequency", 0), 0u) << moved.back();
  Shoot(generator, "road-4-midi-learned");
  EXPECT_EQ(m_Failures, Lines{});
}

// Stage 4: a VST plug-in opened in its window after a generator (the plug-in's file chosen in the
// Open dialog), and its first parameter typed: the engine's plug-in takes the value.
TEST_F(WholeRoadTest, AVstPlugInOpenedAndAParameterChanged) {
  DragFromPalette(kSigGen, QPoint(60, 60));
  Settle();
  DragFromPalette(kVst, OutputEnd(kSigGen)->geometry().center());
  Settle();
  MoveWindowsAside();
  auto* vst = WindowOf<TVstForm>(kVst);
  ASSERT_NE(vst, nullptr);
  vst->show();
  AnswerFileDialog(TEST_PLUGIN_default);
  QTest::mouseClick(vst->OpenFileButton, Qt::LeftButton);
  Settle();
  ASSERT_TRUE(WaitWithEvents([&] {
    CComponent* live = Live(kVst);
    return live != nullptr && std::string(static_cast<CVstSettings*>(live->GetSettings())->m_VstFileName) == TEST_PLUGIN_default &&
           !vst->RowText(0, 2).isEmpty();
  }, 5000));
  // The first parameter's value clicked, typed, Enter.
  const int before = HistoryState().m_ChangeList.Count();
  ClickTabOf(vst->ValuesDrawingPanel);
  QTest::mouseClick(vst->ValuesDrawingPanel, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  ASSERT_TRUE(vst->Edit1->isVisible());
  vst->Edit1->clear();
  QTest::keyClicks(vst->Edit1, "0.25");
  QTest::keyClick(vst->Edit1, Qt::Key_Return);
  Settle();
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), before + 1) << ::testing::PrintToString(RecordedSince(before));
  EXPECT_EQ(RecordedSince(before)[0].rfind("Setting 0/0/0/1/0 ", 0), 0u) << RecordedSince(before)[0];
  EXPECT_TRUE(WaitWithEvents([&] {
    return static_cast<CVstSettings*>(Live(kVst)->GetSettings())->m_ModParams[0] == 0.25f;
  }, 3000));
  Shoot(vst, "road-4-vst-parameter");
  EXPECT_EQ(m_Failures, Lines{});
}

}  // namespace
}  // namespace tarvex
