// A sound card dropped in the real main window on a machine without ALSA devices while a JACK
// server runs: the card goes in at the server's rate, its device's failure is reported, and its
// window, shown at once, moves it to the server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/ArtefactPath.h"
#include "support/ChartMouseFixture.h"
#include "componentwindows/TCardInputForm.h"
#include "devices/CAsioThing.h"
#include "devices/CCardSettings.h"
#include "devices/CDevice_Info.h"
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
      // A failure dialog is answered Ignore, its text kept.
      if (auto* fail = qobject_cast<TFailChangeForm*>(QApplication::activeModalWidget())) {
        m_Failures.push_back(fail->MessageLabel->text().toStdString());
        fail->done(TFailChangeForm::kIgnore);
      }
    });
    m_Answerer.start();
  }
  void TearDown() override {
    m_Answerer.stop();
    ChartMouseFixture::TearDown();
  }

  QTimer m_Answerer;
  std::vector<std::string> m_Failures;
};

TEST_F(CardDropOnJackTest, ACardDroppedWithoutAlsaDevicesOpensItsWindowAndCanChooseJack) {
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
  auto* window = qobject_cast<TCardInputForm*>(icon->Tag->m_pForm.data());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible()) << "the drop shows the card's window";
  // The default ALSA device does not open: the card is reported on the failed list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !m_Failures.empty(); }, 5000)) << window->ErrorShown();
  EXPECT_NE(m_Failures.front().find("device"), std::string::npos) << m_Failures.front();

  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->ErrorShown().empty(); }, 2000));

  // "JACK" chosen in the window with the keyboard: the card runs on the server.
  const int before = HistoryState().m_ChangeList.Count();
  test::ClickTabOf(window->DriverCBox);
  Picture(window, "card-dropped-without-alsa.png");
  ASSERT_TRUE(window->DriverCBox->isVisible());
  ASSERT_TRUE(window->DriverCBox->isEnabled()) << "the driver list stays usable beside the failure panel";
  window->DriverCBox->setFocus();
  QTest::keyClick(window->DriverCBox, Qt::Key_J);
  EXPECT_EQ(window->DriverCBox->currentText(), "JACK");
  Settle();
  EXPECT_GT(HistoryState().m_ChangeList.Count(), before);
  const auto* copy = dynamic_cast<const CCardSettings*>(icon->Tag->m_pSettings.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_DriverType, Driver::ASIO);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Devices().m_bAsioMode.load() && window->m_AsioRowCount > 0 && window->ErrorShown().empty(); }, 8000))
      << window->ErrorShown();
  EXPECT_EQ(m_Messages, std::vector<std::string>{});
  Picture(window, "card-dropped-without-alsa-on-jack.png");
}

}  // namespace
}  // namespace tarvex
