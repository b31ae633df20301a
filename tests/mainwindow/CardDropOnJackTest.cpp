// A sound card dropped in the real main window on a machine without ALSA devices while a JACK
// server runs: the card goes in on the server, at its rate, and runs there without a failure. A
// failed ALSA card beside a JACK card is tried again from the failure dialog while the server
// runs the chart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/ArtefactPath.h"
#include "support/ChartMouseFixture.h"
#include "chart/CHistory.h"
#include "chart/CModifyComp.h"
#include "chart/CComponentChart.h"
#include "chart/TProcessingThrd.h"
#include "componentwindows/TCardInputForm.h"
#include "devices/CAsioThing.h"
#include "devices/CCardSettings.h"
#include "devices/CDevice_Info.h"
#include "devices/CSoundCard.h"
#include "mainwindow/CHistoryDialogs.h"
#include "mainwindow/TFailChangeForm.h"
#include "platform/asio/CJackAsioDriver.h"

namespace tarvex {
namespace {

// No ALSA device in this process: an empty ALSA configuration, in place before the first ALSA
// call (the device probe), whatever cards the machine has; removed when the process ends.
struct EmptyAlsaConfiguration {
  EmptyAlsaConfiguration() {
    std::ofstream(m_Path) << "# no devices\n";
    setenv("ALSA_CONFIG_PATH", m_Path.c_str(), 1);
  }
  ~EmptyAlsaConfiguration() { std::remove(m_Path.c_str()); }
  const std::string m_Path = QDir::tempPath().toStdString() + "/tarvex-no-alsa-" + std::to_string(::getpid()) + ".conf";
};
const EmptyAlsaConfiguration kAlsaWithoutDevices;

// The window's picture, kept as an artefact.
void Picture(QWidget* window, const char* file) {
  QApplication::processEvents();
  EXPECT_TRUE(window->grab().save(QString::fromStdString(test::ArtefactPath(file)))) << file;
}

class CardDropOnJackTest : public test::ChartMouseFixture {
 protected:
  void SetUp() override {
    StartServices();
    InstallHistoryDialogs(MainFormServices());  // the failure dialog among them
    StartForm();
    ASSERT_NO_FATAL_FAILURE(ShowWindow());
    // The devices and servers this process really finds decide the rates.
    m_pForm->RateRules().m_DeviceRateTest = nullptr;
    m_Answerer.setInterval(20);
    QObject::connect(&m_Answerer, &QTimer::timeout, [this] {
      // The idle work the application runs when its loop waits, which the tests' waits skip:
      // it opens the devices.
      m_pForm->AppIdle();
      // A failure dialog is answered Ignore (or Try again, as often as asked), its text kept.
      if (auto* fail = qobject_cast<TFailChangeForm*>(QApplication::activeModalWidget())) {
        m_Failures.push_back(fail->MessageLabel->text().toStdString());
        if (m_TriesLeft > 0) {
          --m_TriesLeft;
          QTest::mouseClick(fail->Button1, Qt::LeftButton);
        } else {
          fail->done(TFailChangeForm::kIgnore);
        }
      }
    });
    m_Answerer.start();
  }
  void TearDown() override {
    m_Answerer.stop();
    ChartMouseFixture::TearDown();
  }

  // An ALSA input card that cannot open beside an output card on JACK, which the server's
  // callbacks clock (the windows keep both cards on one driver interface; a replayed change or a
  // chart file need not): both dropped (they start on JACK, as ALSA offers no device), the input
  // card's change back to ALSA recorded and its failure reported.
  void AlsaInputBesideJack(TImage*& input, TImage*& output) {
    ASSERT_NE(std::getenv("JACK_DEFAULT_SERVER"), nullptr) << "needs the tests' JACK server";
    DragFromPalette(kCardIn, QPoint(60, 60));
    Settle();
    DragFromPalette(kCardOut, QPoint(60, 160));
    Settle();
    input = Icon(kCardIn);
    output = Icon(kCardOut);
    ASSERT_NE(input, nullptr) << ::testing::PrintToString(m_Messages);
    ASSERT_NE(output, nullptr) << ::testing::PrintToString(m_Messages);
    auto* outWindow = qobject_cast<TCardInputForm*>(output->Tag->m_pForm.data());
    ASSERT_NE(outWindow, nullptr);
    for (const TImage* icon : {input, output})
      ASSERT_EQ(static_cast<const CCardSettings*>(icon->Tag->m_pSettings.get())->m_DriverType, Driver::ASIO);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Devices().m_bAsioMode.load() && outWindow->ErrorShown().empty(); }, 8000))
        << outWindow->ErrorShown();
    // The input card back on ALSA, where no device opens, once the timer has linked its icon.
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->Tag->m_pSettings->m_pComponent != nullptr; }, 5000));
    CComponent* card = input->Tag->m_pSettings->m_pComponent;
    const CLocation at = GetComponentLocation(*m_pForm->ComponentChart(), card);
    auto alsa = std::make_unique<CModifyComp>(
        &at, 0, 0, 0, false, card->GetSettings()->FindInfo("Driver type")->CreateChange(static_cast<float>(Driver::MME), 0));
    ASSERT_TRUE(UpdateChangeList(std::move(alsa), false, false));
    const std::size_t failed = m_Failures.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Failures.size() > failed && EngineState().m_FailedComponents.Empty(); }, 8000))
        << card->m_ErrorText;
    ASSERT_TRUE(card->HasError());
    ASSERT_TRUE(Devices().m_bAsioMode.load()) << "JACK runs the chart";
  }

  QTimer m_Answerer;
  std::vector<std::string> m_Failures;
  int m_TriesLeft = 0;  // failure dialogs still to answer Try again
};

TEST_F(CardDropOnJackTest, ACardDroppedWithoutAlsaDevicesStartsOnJack) {
  const char* server = std::getenv("JACK_DEFAULT_SERVER");
  ASSERT_NE(server, nullptr) << "needs the tests' JACK server";
  const std::uint32_t serverRate = CJackAsioDriver::ServerRate(server);
  ASSERT_NE(serverRate, 0u) << "the server " << server << " runs";
  ASSERT_EQ(InputDeviceInfo().m_DeviceCount, 0) << "no ALSA device in this process";

  DragFromPalette(kCardIn, QPoint(60, 60));
  Settle();
  TImage* icon = Icon(kCardIn);
  ASSERT_NE(icon, nullptr) << ::testing::PrintToString(m_Messages);
  EXPECT_EQ(m_Messages, std::vector<std::string>{}) << "no refusal";
  EXPECT_EQ(RecordedSince(0), (std::vector<std::string>{"Ins 14 0/0/0/0/0 ch1 +", "Analyse 127/0/0/0/0->0/0/0/1/0 +",
                                                         "Rate 0/0/0/0/0 0->" + std::to_string(serverRate)}));
  const auto* copy = dynamic_cast<const CCardSettings*>(icon->Tag->m_pSettings.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_DriverType, Driver::ASIO);
  EXPECT_EQ(copy->m_DriverIndex, 0);
  auto* window = qobject_cast<TCardInputForm*>(icon->Tag->m_pForm.data());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible()) << "the drop shows the card's window";
  // The card runs on the server at once, with nothing reported.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Devices().m_bAsioMode.load() && window->m_AsioRowCount > 0 && window->ErrorShown().empty(); }, 8000))
      << window->ErrorShown();
  test::ClickTabOf(window->DriverCBox);
  EXPECT_EQ(window->DriverCBox->currentText(), "JACK");
  QTest::qWait(500);
  EXPECT_EQ(m_Failures, std::vector<std::string>{});
  EXPECT_TRUE(window->ErrorShown().empty()) << window->ErrorShown();
  EXPECT_EQ(m_Messages, std::vector<std::string>{});
  Picture(window, "card-dropped-without-alsa-on-jack.png");
}

// The failed ALSA input card beside the JACK card is tried again from the failure dialog while
// the server runs the chart: "Try again" applies its settings again while the callbacks go on,
// none finding the chart held: its device is reopened, fails again, and the dialog comes back;
// the JACK card plays on.
TEST_F(CardDropOnJackTest, AFailedAlsaCardIsTriedAgainWhileJackRunsTheChart) {
  TImage* input = nullptr;
  TImage* output = nullptr;
  ASSERT_NO_FATAL_FAILURE(AlsaInputBesideJack(input, output));
  CComponent* card = input->Tag->m_pSettings->m_pComponent;
  auto* outWindow = qobject_cast<TCardInputForm*>(output->Tag->m_pForm.data());
  TProcessingThrd* engine = m_pForm->Engine().ProcessingThread();
  ASSERT_NE(engine, nullptr);
  const std::uint64_t running = engine->m_CallbackCycles.load();
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine->m_CallbackCycles.load() > running + 10; }, 5000));

  // Reported again, as its window's retry would: Try again, then Ignore.
  const std::size_t reported = m_Failures.size();
  const std::string failure = card->m_ErrorText;
  const std::uint64_t misses = engine->m_CallbackMisses.load(), cycles = engine->m_CallbackCycles.load();
  m_TriesLeft = 1;
  EngineState().m_FailedComponents.Add(card);
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_Failures.size() == reported + 2; }, 10000))
      << "the retry's failure is reported again: " << ::testing::PrintToString(m_Failures);
  EXPECT_EQ(m_TriesLeft, 0);
  EXPECT_EQ(m_Failures[reported + 1], m_Failures[reported]);
  EXPECT_EQ(card->m_ErrorText, failure);
  EXPECT_EQ(input->Tag->m_pSettings->m_ErrorText, failure);
  EXPECT_EQ(engine->m_CallbackMisses.load(), misses)
      << "of " << engine->m_CallbackCycles.load() - cycles << " cycles the callbacks found the chart held";
  const std::uint64_t after = engine->m_CallbackCycles.load();
  EXPECT_TRUE(QTest::qWaitFor([&] { return engine->m_CallbackCycles.load() > after + 10; }, 5000)) << "the chart plays on";
  EXPECT_TRUE(outWindow->ErrorShown().empty()) << outWindow->ErrorShown();
}

// The failed ALSA input card deleted with the mouse while JACK plays the chart, put back by Undo
// and taken out again by Redo. The card put back goes in on the server's callback, set up beside
// the host as a card dropped beside it is: it plays through the server, with no device and no
// failure. (The rate changes of its sub-group the window records with the deletion are still
// applied holding the chart.)
TEST_F(CardDropOnJackTest, AnAlsaCardIsDeletedAndPutBackWhileJackPlaysTheChart) {
  TImage* input = nullptr;
  TImage* output = nullptr;
  ASSERT_NO_FATAL_FAILURE(AlsaInputBesideJack(input, output));
  TProcessingThrd* engine = m_pForm->Engine().ProcessingThread();
  ASSERT_NE(engine, nullptr);
  const std::size_t failures = m_Failures.size();
  DeleteByMenu(input);
  Settle();
  ASSERT_EQ(Icon(kCardIn), nullptr);
  const std::uint64_t lent = engine->m_LentSteps.load();
  m_pForm->Undo1Click();
  Settle();
  EXPECT_GT(engine->m_LentSteps.load(), lent) << "the card is put back on the callback";
  TImage* back = Icon(kCardIn);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return back->Tag->m_pSettings->m_pComponent != nullptr; }, 5000));
  auto* card = static_cast<CSoundCard*>(back->Tag->m_pSettings->m_pComponent);
  EXPECT_EQ(card->m_pDevice.load(), nullptr);
  EXPECT_FALSE(card->HasError()) << card->m_ErrorText;
  m_pForm->Redo1Click();
  Settle();
  EXPECT_EQ(Icon(kCardIn), nullptr);
  EXPECT_EQ(m_Failures.size(), failures) << ::testing::PrintToString(m_Failures);
  EXPECT_TRUE(Devices().m_bAsioMode.load()) << "JACK plays on";
  const std::uint64_t cycles = engine->m_CallbackCycles.load();
  EXPECT_TRUE(QTest::qWaitFor([&] { return engine->m_CallbackCycles.load() > cycles + 10; }, 5000)) << "the chart plays on";
}

}  // namespace
}  // namespace tarvex
