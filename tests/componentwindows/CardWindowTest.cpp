// The sound-card windows of an input card -> output card chart: the driver, device and format
// choices recorded and applied, the pairing of the two windows as a table of cases, the JACK
// page's channel grid, and a chart-file device index that names no device. The cards make no
// devices here (the cards-on-JACK tests open real ones).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "CardPairRig.h"
#include "componentwindows/TCardInputForm.h"
#include "devices/CAsioThing.h"
#include "devices/CCardSettings.h"
#include "devices/CDevice_Info.h"
#include "devices/CSoundCard.h"
#include "mainwindow/CChartEditor.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex {
namespace {

using test::CardPairRig;
using test::Choose;
using test::Recorded;
using test::Reveal;

TEST(CardWindow, PagesAndTexts) {
  CardPairRig rig;
  EXPECT_EQ(rig.Out()->windowTitle(), "Loudspeaker");
  EXPECT_FALSE(rig.Out()->PageControl->isTabVisible(rig.Out()->PageControl->indexOf(rig.Out()->LevelTabSheet)));
  EXPECT_TRUE(rig.In()->PageControl->isTabVisible(rig.In()->PageControl->indexOf(rig.In()->LevelTabSheet)));
  EXPECT_EQ(rig.In()->IOtypeLabel->text(), "Input");
  EXPECT_EQ(rig.Out()->IOtypeLabel->text(), "Output");
  EXPECT_EQ(rig.In()->DriverCBox->currentText(), "ALSA");
  EXPECT_EQ(rig.In()->m_pPaired, rig.Out());
  EXPECT_EQ(rig.Out()->m_pPaired, rig.In());
  EXPECT_EQ(rig.In()->MMEorDSLabel->text(), "ALSA is selected");
  EXPECT_TRUE(rig.In()->OnOffSpeedBtn->isChecked());
}

// Each choice is one modification the engine's card takes; its undo puts card and window back.
TEST(CardWindow, ChoicesRecordedAndUndone) {
  CardPairRig rig;
  struct Row {
    const char* what;
    int card;
    std::function<void(TCardInputForm*)> act;
    const char* setting;
    int value;
    int changes;  // in the one undo step
  };
  const std::vector<Row> rows = {
      {"8 bits", 0, [](TCardInputForm* f) { Choose(f->BitsCBox, 0); }, "Bits per sample", 8, 1},
      {"24 bits", 1, [](TCardInputForm* f) { Choose(f->BitsCBox, 2); }, "Bits per sample", 24, 1},
      {"one channel", 0, [](TCardInputForm* f) { Choose(f->ChnlsCBox, 0); }, "Number of channels", 1, 1},
      // The buffer size given up as well, whatever the driver.
      {"switched off", 1, [](TCardInputForm* f) { Reveal(f->OnOffSpeedBtn); QTest::mouseClick(f->OnOffSpeedBtn, Qt::LeftButton); }, "On", 1, 2},
      {"polled driver", 0, [](TCardInputForm* f) { Choose(f->DriverCBox, 1); }, "Driver type", 38, 1},
  };
  // The window follows the undo while Undo waits, or the engine has undone the step before the
  // window's next follow (Undo then takes the change out of the list first).
  for (const bool followWhileWaiting : {true, false})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (followWhileWaiting ? "" : ", undone before followed"));
      TCardInputForm* form = rig.m_pForms[row.card];
      const auto before = test::Snapshot(form);
      const double old = rig.Live(row.card).FindInfo(row.setting)->GetValue(0);
      const int first = HistoryState().m_ChangeList.Count();
      row.act(form);
      ASSERT_EQ(HistoryState().m_ChangeList.Count(), first + row.changes);
      rig.Settle();
      EXPECT_EQ(rig.Live(row.card).FindInfo(row.setting)->GetValue(0), row.value);
      rig.UndoStep(followWhileWaiting);
      EXPECT_EQ(rig.Live(row.card).FindInfo(row.setting)->GetValue(0), old);
      EXPECT_EQ(test::Snapshot(form), before) << "the window is back";
    }
}

// The pairing rules: the types before, the choice, the message and the changes in order.
TEST(CardWindow, PairedChanges) {
  struct Case {
    const char* what;
    Driver in, out;
    bool inOff, outOff;
    int inIndex;
    int card;      // the window the user works in
    const char* action;  // "driver <n>" or "off"/"on"
    int item;
    std::vector<std::string> messages;
    std::vector<std::string> changes;
  };
  const std::vector<Case> cases = {
      {"alsa to polled beside alsa: no message", Driver::MME, Driver::MME, false, false, 0, 0, "driver", 1, {},
       {"in Driver type=38 |"}},
      {"polled to alsa beside jack", Driver::MME, Driver::ASIO, false, false, 2, 0, "driver", 1,
       {"Output driver type will also be changed to ALSA (polled)"},
       // The other card is asked first, so that a pair that does not follow records nothing.
       {"out Driver type=38", "in Driver index=0", "in Driver type=38 |"}},
      {"jack off: the other follows", Driver::ASIO, Driver::ASIO, false, false, 0, 0, "off", 0,
       {"Output of JACK driver will also be shut down."},
       {"out Driver type=36", "out On=1", "in ASIO Buffer size=0", "in On=1 |"}},
      {"alsa off beside alsa: the buffer size given up too, no message", Driver::MME, Driver::DirectSound, false, false, 0, 0,
       "off", 0, {}, {"in ASIO Buffer size=0", "in On=1 |"}},
      {"jack off beside an output switched off: no message", Driver::ASIO, Driver::None, false, true, 0, 0, "off", 0, {},
       {"in ASIO Buffer size=0", "in On=1 |"}},
      // A card leaving JACK gives up its buffer size though it asks for the server's already (0).
      {"jack card switched off picks alsa: no message", Driver::ASIO, Driver::ASIO, true, false, 3, 0, "driver", 0, {},
       {"in ASIO Buffer size=0", "in Driver index=0", "in Driver type=37 |"}},
      {"jack to alsa beside alsa: no message", Driver::ASIO, Driver::MME, false, false, 0, 0, "driver", 0, {},
       {"in ASIO Buffer size=0", "in Driver type=37 |"}},
      {"output to jack beside alsa input", Driver::MME, Driver::MME, false, false, 0, 1, "driver", 2,
       {"Input driver type will also be changed to JACK"},
       {"in Driver type=39", "out Driver type=39 |"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardPairRig rig([&c](CCardSettings& s, bool input) {
      s.m_DriverType = input ? c.in : c.out;
      s.m_bOff = input ? c.inOff : c.outOff;
      if (input) s.m_DriverIndex = static_cast<std::uint8_t>(c.inIndex);
    });
    TCardInputForm* form = rig.m_pForms[c.card];
    const int first = HistoryState().m_ChangeList.Count();
    if (std::string(c.action) == "driver") {
      Choose(form->DriverCBox, c.item);
    } else {
      Reveal(form->OnOffSpeedBtn);
      QTest::mouseClick(form->OnOffSpeedBtn, Qt::LeftButton);
    }
    EXPECT_EQ(rig.m_Messages, c.messages);
    EXPECT_EQ(Recorded(first), c.changes);
    rig.Settle();
    rig.UndoStep();
    EXPECT_EQ(rig.Live(0).m_DriverType, c.in) << "one undo step restores both cards";
    EXPECT_EQ(rig.Live(1).m_DriverType, c.out);
    EXPECT_EQ(rig.Live(0).m_bOff, c.inOff);
    EXPECT_EQ(rig.Live(1).m_bOff, c.outOff);
  }
}

// A card input dropped while the output card uses JACK: its window's first refresh tells the
// user and moves the card to JACK, ending the drop's undo step.
TEST(CardWindow, CardDroppedBesideJackBecomesJack) {
  CardPairRig rig([](CCardSettings& s, bool input) {
    s.m_DriverType = input ? Driver::MME : Driver::ASIO;
    if (input) s.m_DriverIndex = 1;
  });
  const int first = HistoryState().m_ChangeList.Count();
  rig.m_Host.m_bJackPending[0] = true;
  rig.Refresh();
  EXPECT_FALSE(rig.m_Host.m_bJackPending[0]);
  EXPECT_EQ(rig.m_Messages, std::vector<std::string>{"Input will be set to JACK to make it the same driver type as output.\n"});
  EXPECT_EQ(Recorded(first), (std::vector<std::string>{"in Driver index=0", "in Driver type=39 |"}));
  rig.Settle();
  EXPECT_EQ(rig.Live(0).m_DriverType, Driver::ASIO);
  EXPECT_EQ(rig.In()->DriverCBox->currentText(), "JACK");
}

// A window held disabled (a refresh pending, an error shown) and enabled again keeps the controls
// its driver leaves out switched off: the format boxes under JACK, the host's under ALSA.
TEST(CardWindow, ReEnabledWindowKeepsTheDriversControlsOnly) {
  for (Driver d : {Driver::MME, Driver::DirectSound, Driver::ASIO}) {
    SCOPED_TRACE(static_cast<int>(d));
    CardPairRig rig([d](CCardSettings& s, bool) { s.m_DriverType = d; });
    const bool jack = d == Driver::ASIO;
    TCardInputForm* form = rig.In();
    form->EnableControls(false);
    form->EnableControls(true);
    EXPECT_EQ(form->BitsCBox->isEnabled(), !jack);
    EXPECT_EQ(form->ChnlsCBox->isEnabled(), !jack);
    EXPECT_EQ(form->BufferSizeComboBox->isEnabled(), jack);
    EXPECT_EQ(form->ASIOdriverComboBox->isEnabled(), jack);
  }
}

// The other window never refreshes: the wait ends, nothing is recorded for either card, and the
// user is told.
TEST(CardWindow, PairedWaitIsBounded) {
  CardPairRig rig([](CCardSettings& s, bool input) { s.m_DriverType = input ? Driver::MME : Driver::ASIO; });
  rig.m_Refresh.stop();
  TCardInputForm::Pair().PairedWaitMs = 200;
  const int first = HistoryState().m_ChangeList.Count();
  Choose(rig.In()->DriverCBox, 0 + 1);
  ASSERT_EQ(rig.m_Messages.size(), 2u);
  EXPECT_EQ(rig.m_Messages[1], "Output sound card did not follow: nothing was changed.");
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), first);
  EXPECT_EQ(rig.In()->DriverCBox->currentText(), "ALSA") << "the box shows the card's driver again";
  EXPECT_FALSE(TCardInputForm::Pair().PairedTypeRequest);
  TCardInputForm::Pair().PairedWaitMs = TCardInputForm::kPairedWaitMs;
}

// A chart file may hold any device byte: an index past the devices shows no device.
TEST(CardWindow, DeviceIndexOutOfRange) {
  for (Driver d : {Driver::MME, Driver::DirectSound, Driver::ASIO}) {
    SCOPED_TRACE(static_cast<int>(d));
    CardPairRig rig([d](CCardSettings& s, bool) {
      s.m_DriverType = d;
      s.m_DriverIndex = 250;
    });
    for (TCardInputForm* form : rig.m_pForms) {
      EXPECT_EQ(form->ProdCBox->currentIndex(), -1);
      EXPECT_EQ(form->ASIOdriverComboBox->currentIndex(), -1);
    }
    rig.Settle();
  }
}

// What the JACK server reports to the input card's window: its driver list (one "JACK server"
// entry or none), the buffer sizes 128 and 256 on offer, the current size, 512 frames of latency
// and the capture ports.
struct JackServerShown {
  CCommonAsioInfo common;
  CAsioInfoForDisplay record;
  JackServerShown(int drivers, int ports, std::uint32_t bufferSize) {
    common.m_DriverCount = static_cast<std::uint8_t>(drivers);
    if (drivers > 0) {
      std::snprintf(common.m_DriverNames[0], 33, "JACK server");
      std::snprintf(common.m_CurrentDriverName, 33, "JACK server");
    }
    common.m_BufferSize = bufferSize;
    common.m_OfferedSizes[0] = 128;
    common.m_OfferedSizes[1] = 256;
    record.m_pCommon = &common;
    const int count = std::min(ports, static_cast<int>(kMaxAsioChannels));
    record.m_ChannelCount = static_cast<std::int8_t>(ports);
    for (int i = 0; i < count; ++i)
      std::snprintf(record.m_ChannelNames[static_cast<std::size_t>(i)].data(), 29, "capture_%d", i + 1);
    record.m_bChannelListChanged = true;
    record.m_bBufferInfoChanged = true;
    record.m_Latency = 512;
  }
};

// The JACK page lists the server's ports of the card's direction; the grid stops at 32 rows.
TEST(CardWindow, JackChannelGrid) {
  for (int ports : {2, 6, 40}) {
    SCOPED_TRACE(ports);
    CardPairRig rig([](CCardSettings& s, bool) { s.m_DriverType = Driver::ASIO; });
    JackServerShown server(1, ports, 256);
    CAsioInfoForDisplay& record = server.record;
    rig.m_pDisplay[0] = &record;
    rig.Refresh();
    TCardInputForm* in = rig.In();
    EXPECT_EQ(in->m_AsioRowCount, std::min(ports, 32));
    EXPECT_EQ(in->AsioChnlPanel->findChildren<QCheckBox*>().size(), static_cast<qsizetype>(std::min(ports, 32)));
    EXPECT_TRUE(in->m_AsioChecks[0]->isChecked());
    EXPECT_TRUE(in->m_AsioChecks[1]->isChecked());
    EXPECT_EQ(in->ASIOdriverComboBox->currentText(), "JACK server");
    EXPECT_EQ(in->BufferSizeComboBox->currentText(), "256");
    EXPECT_EQ(in->Label14->text(), "10.67");
    if (ports > 9) {
      const int first = HistoryState().m_ChangeList.Count();
      Reveal(in->m_AsioChecks[9]);
      in->AsioChnlScrollBox->ensureWidgetVisible(in->m_AsioChecks[9]);
      QTest::mouseClick(in->m_AsioChecks[9], Qt::LeftButton, Qt::NoModifier, QPoint(6, 7));
      EXPECT_EQ(Recorded(first), std::vector<std::string>{"in ASIO channels=2 |"});
      rig.Settle();
      EXPECT_EQ(rig.Live(0).m_AsioChannels[1], 2);
      rig.UndoStep();
      EXPECT_EQ(rig.Live(0).m_AsioChannels[1], 0);
      EXPECT_FALSE(in->m_AsioChecks[9]->isChecked());
    }
    rig.m_pDisplay[0] = nullptr;
  }
}

// The JACK page's edges: no server found, a buffer size the server does not offer, no sample rate
// in the sub-group, and a card on another driver, whose channel rows cannot be ticked.
TEST(CardWindow, JackPageWithoutServerRateOrOfferedSize) {
  const struct {
    const char* what;
    Driver type;
    int rate;
    int drivers;
    std::uint32_t size;
    const char* shownSize;
    int sizeIndex;  // the offered size selected, -1 for none
    const char* duration;
    const char* latency;
    bool rowsEnabled;
  } cases[] = {
      {"on JACK at 48000 Hz", Driver::ASIO, 48000, 1, 256, "256", 1, "5.333", "10.67", true},
      {"no server found", Driver::ASIO, 48000, 0, 256, "256", 1, "5.333", "10.67", true},
      {"a size not offered", Driver::ASIO, 48000, 1, 200, "200", -1, "4.167", "10.67", true},
      {"no sample rate", Driver::ASIO, 0, 1, 256, "256", 1, "-", "-", true},
      {"card on ALSA", Driver::MME, 48000, 1, 256, "256", 1, "5.333", "10.67", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardPairRig rig([&c](CCardSettings& s, bool) { s.m_DriverType = c.type; }, false, c.rate);
    JackServerShown server(c.drivers, 2, c.size);
    rig.m_pDisplay[0] = &server.record;
    rig.Refresh();
    TCardInputForm* in = rig.In();
    EXPECT_EQ(!in->ASIOdriverComboBox->isHidden(), c.drivers > 0);
    EXPECT_EQ(!in->ASIOnotSelectedLabel->isHidden(), c.drivers == 0);
    EXPECT_EQ(in->ASIOnotSelectedLabel->text(), "none found");
    EXPECT_EQ(in->BufferSizeComboBox->currentText(), c.shownSize);
    EXPECT_EQ(in->BufferSizeComboBox->currentIndex(), c.sizeIndex);
    EXPECT_EQ(in->Label12->text(), c.duration);
    EXPECT_EQ(in->Label14->text(), c.latency);
    ASSERT_EQ(in->m_AsioRowCount, 2);
    for (int r = 0; r < 2; ++r) EXPECT_EQ(in->m_AsioChecks[static_cast<std::size_t>(r)]->isEnabled(), c.rowsEnabled);
    if (c.sizeIndex < 0) {
      // The shown size cannot be typed over: keys change nothing and record nothing.
      const int first = HistoryState().m_ChangeList.Count();
      Reveal(in->BufferSizeComboBox);
      QTest::keyClicks(in->BufferSizeComboBox, "99");
      QTest::keyClick(in->BufferSizeComboBox, Qt::Key_Return);
      EXPECT_EQ(in->BufferSizeComboBox->currentText(), "200");
      EXPECT_EQ(HistoryState().m_ChangeList.Count(), first);
      // The server then takes an offered size: it is selected, and the box is a plain list again.
      server.common.m_BufferSize = 128;
      server.record.m_bBufferInfoChanged = true;
      rig.Refresh();
      EXPECT_EQ(in->BufferSizeComboBox->currentIndex(), 0);
      EXPECT_FALSE(in->BufferSizeComboBox->isEditable());
    }
    rig.m_pDisplay[0] = nullptr;
  }
}

// The pairing of two JACK cards beyond the driver type: a buffer size chosen in one window is
// recorded for the other card first, an ASIO driver picked in one makes the other follow both the
// type and the driver, and switching one off records its buffer size going to 0 also when no size
// was shown yet and the card asked for none. Each is one undo step of both cards.
TEST(CardWindow, PairedBufferSizeDriverAndSwitchingOffOnJack) {
  struct Case {
    const char* what;
    bool shown;  // the windows show the server's record (sizes 128 and 256, two drivers)
    std::function<void(CardPairRig&)> act;
    std::vector<std::string> messages;
    std::vector<std::string> changes;
    int undoneSize;  // both cards' "ASIO Buffer size" after Undo: the size shown before, once recorded
  };
  const std::vector<Case> cases = {
      {"buffer size chosen in the input window", true, [](CardPairRig& rig) { Choose(rig.In()->BufferSizeComboBox, 0); },
       {"Output JACK buffer size will also be changed"},
       {"out ASIO Buffer size=128", "in ASIO Buffer size=128 |"}, 256},
      {"driver picked in the output window", true, [](CardPairRig& rig) { Choose(rig.Out()->ASIOdriverComboBox, 1); },
       {"Input of JACK driver will also be changed to\nsecond server"},
       {"in Driver type=39", "in Driver index=1", "out Driver index=1 |"}, 0},
      {"input switched off before any size was shown", false,
       [](CardPairRig& rig) {
         Reveal(rig.In()->OnOffSpeedBtn);
         QTest::mouseClick(rig.In()->OnOffSpeedBtn, Qt::LeftButton);
       },
       {"Output of JACK driver will also be shut down."},
       {"out Driver type=36", "out On=1", "in ASIO Buffer size=0", "in On=1 |"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardPairRig rig([](CCardSettings& s, bool) { s.m_DriverType = Driver::ASIO; });
    JackServerShown servers[2] = {{2, 2, 256}, {2, 2, 256}};
    if (c.shown) {
      for (int d = 0; d < 2; ++d) {
        std::snprintf(servers[d].common.m_DriverNames[1], 33, "second server");
        rig.m_pDisplay[d] = &servers[d].record;
      }
      rig.Refresh();
      ASSERT_EQ(rig.In()->BufferSizeComboBox->currentText(), "256");
    }
    ASSERT_EQ(TCardInputForm::Pair().LastAsioBufferSize, c.shown ? 256u : 0u);
    rig.m_Messages.clear();
    const int first = HistoryState().m_ChangeList.Count();
    c.act(rig);
    EXPECT_EQ(rig.m_Messages, c.messages);
    EXPECT_EQ(Recorded(first), c.changes);
    rig.Settle();
    rig.UndoStep();
    for (int d = 0; d < 2; ++d) {
      EXPECT_EQ(rig.Live(d).m_DriverType, Driver::ASIO) << d;
      EXPECT_EQ(rig.Live(d).m_DriverIndex, 0) << d;
      EXPECT_FALSE(rig.Live(d).m_bOff) << d;
      EXPECT_EQ(rig.Live(d).m_AsioBufferSize, c.undoneSize) << d;
    }
    rig.m_pDisplay[0] = rig.m_pDisplay[1] = nullptr;
  }
}

// The window opens 1.2 times as wide as designed, within a design width to one and a half times
// it; widening or narrowing it widens or narrows the device lists and the JACK channel column with
// it, the sample types keeping their column at the right.
TEST(CardWindow, OpensWiderThanDesignedAndLaysItsPagesOutWhenResized) {
  CardPairRig rig([](CCardSettings& s, bool) { s.m_DriverType = Driver::ASIO; });
  JackServerShown server(1, 3, 256);
  rig.m_pDisplay[0] = &server.record;
  rig.Refresh();
  TCardInputForm* in = rig.In();
  ASSERT_EQ(in->m_AsioRowCount, 3);
  const int design = in->minimumWidth();
  EXPECT_EQ(in->maximumWidth(), design * 3 / 2);
  EXPECT_EQ(in->width(), design * 6 / 5);
  struct Widths {
    int devices, drivers, grid, channel, typeLeft;
  };
  const auto measure = [in] {
    return Widths{in->ProdCBox->width(), in->ASIOdriverComboBox->width(), in->AsioChnlScrollBox->width(),
                  in->m_AsioChecks[2]->width(), in->m_AsioTypes[2]->x()};
  };
  const Widths before = measure();
  for (const int width : {design * 3 / 2, design}) {
    SCOPED_TRACE(width);
    in->resize(width, in->height());
    QApplication::processEvents();
    const int grown = width - design * 6 / 5;
    const Widths after = measure();
    EXPECT_EQ(after.devices, before.devices + grown);
    EXPECT_EQ(after.drivers, before.drivers + grown);
    EXPECT_EQ(after.grid, before.grid + grown);
    EXPECT_EQ(after.channel, before.channel + grown);
    EXPECT_EQ(after.typeLeft, before.typeLeft + grown);
    EXPECT_LE(in->m_AsioTypes[2]->x() + in->m_AsioTypes[2]->width(), in->AsioChnlPanel->width());
  }
  rig.m_pDisplay[0] = nullptr;
  rig.Settle();
}

// Switching a JACK card off records its buffer size from the size the server last ran with,
// also when the card's own setting asks for the server's preferred size (0): Undo gives that
// size back with the card switched on.
TEST(CardWindow, SwitchingOffOnJackGivesBackTheServersBufferSize) {
  CardPairRig rig([](CCardSettings& s, bool) { s.m_DriverType = Driver::ASIO; });
  TCardInputForm::Pair().LastAsioBufferSize = 256;
  const int first = HistoryState().m_ChangeList.Count();
  Reveal(rig.In()->OnOffSpeedBtn);
  QTest::mouseClick(rig.In()->OnOffSpeedBtn, Qt::LeftButton);
  EXPECT_EQ(Recorded(first),
            (std::vector<std::string>{"out Driver type=36", "out On=1", "in ASIO Buffer size=0", "in On=1 |"}));
  rig.Settle();
  EXPECT_TRUE(rig.Live(0).m_bOff);
  EXPECT_EQ(rig.Live(0).m_AsioBufferSize, 0);
  rig.UndoStep();
  EXPECT_FALSE(rig.Live(0).m_bOff);
  EXPECT_EQ(rig.Live(0).m_AsioBufferSize, 256);
  EXPECT_EQ(rig.In()->m_pCardSettings->m_AsioBufferSize, 256) << "the window's copy follows";
}

// "Show all" opens the list of the device's rates below the button; the list scrolls within
// its height limit, and the pop-up hides when it loses the focus.
TEST(CardWindow, RatesPopUpScrollsAndHidesOnFocusLoss) {
  CardPairRig rig;
  TCardInputForm* in = rig.In();
  in->activateWindow();
  QTRY_VERIFY(in->isActiveWindow());
  Reveal(in->ShowAllButton);
  QTest::mouseClick(in->ShowAllButton, Qt::LeftButton);
  QTRY_VERIFY(in->RatesPopup->isVisible());
  EXPECT_EQ(in->RatesPopup->pos(), in->ShowAllButton->mapToGlobal(QPoint(0, in->ShowAllButton->height())));
  QTRY_VERIFY(in->RatesPopup->isActiveWindow());
  EXPECT_LE(in->RatesPopup->height(), 50);
  EXPECT_GT(in->RatesLabel->height(), in->RatesPopup->viewport()->height()) << "the heading alone is taller";
  EXPECT_GT(in->RatesPopup->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(in->RatesLabel->text().startsWith("Sample rates \nsupported by \nthis driver:"));
  in->activateWindow();
  QTRY_VERIFY(in->RatesPopup->isHidden());
}

// Two devices of which ALSA names the first one's card: the maker label shows that card's
// driver and long name, and the other device's unknown maker.
class TwoDevices final : public CDevice_Info {
 public:
  TwoDevices() : CDevice_Info(true) { Probe(); }

 protected:
  bool QueryCaps(int d) override { return d < 2; }
  std::string GetDeviceName(int d) override { return d == 0 ? "HDA Intel PCH" : "Loopback"; }
  std::string GetMakerName(int d) override { return d == 0 ? "HDA-Intel: HDA Intel PCH at 0xf7f10000 irq 33" : ""; }
  std::vector<bool> ProbeRates(int) override {
    std::vector<bool> ok(kRates, false);
    ok[2] = true;  // 44100 Hz
    return ok;
  }
};

TEST(CardWindow, MakerLabelNamesTheCardsMaker) {
  const TwoDevices devices;
  CardPairRig rig;
  TCardInputForm* in = rig.In();
  in->m_pDeviceInfo = &devices;
  in->UpdateControl(in->m_pCardSettings->FindInfo("Driver index"));
  ASSERT_EQ(in->ProdCBox->count(), 2);
  EXPECT_EQ(in->ProdCBox->currentText(), "HDA Intel PCH");
  EXPECT_EQ(in->ManfrLabel->text(), "HDA-Intel: HDA Intel PCH at 0xf7f10000 irq 33");
  Choose(in->ProdCBox, 1);
  rig.Settle();
  EXPECT_EQ(in->ManfrLabel->text(), "unknown manufacturer.  ID= 0");
  // The machine's own devices: the label names a maker or says it is unknown, never nothing.
  in->m_pDeviceInfo = &InputDeviceInfo();
  in->UpdateControl(in->m_pCardSettings->FindInfo("Driver index"));
  const std::string maker = InputDeviceInfo().m_MakerNames[1];
  if (InputDeviceInfo().m_pRateTables[1]) {
    EXPECT_EQ(in->ManfrLabel->text().toStdString(), maker.empty() ? "unknown manufacturer.  ID= 0" : maker);
  }
  rig.Settle();
}

// While the host reloads its driver, the JACK page keeps what it shows and takes the new port
// list at a later refresh, although the card has cleared its change bytes meanwhile. The card's
// channels are almost white, the others the window's colour; a channel just ticked is light grey.
TEST(CardWindow, JackPageWaitsForTheHostsResetAndColoursItsChannels) {
  CardPairRig rig([](CCardSettings& s, bool) { s.m_DriverType = Driver::ASIO; });
  rig.m_Refresh.stop();
  TCardInputForm* in = rig.In();
  JackServerShown server(1, 3, 256);
  rig.m_pDisplay[0] = &server.record;
  Devices().m_bAsioResetInProgress = true;
  rig.Refresh();
  EXPECT_EQ(in->m_AsioRowCount, 0);
  EXPECT_EQ(in->BufferSizeComboBox->count(), 0);
  server.record.m_bChannelListChanged = false;
  server.record.m_bBufferInfoChanged = false;
  Devices().m_bAsioResetInProgress = false;
  rig.Refresh();
  ASSERT_EQ(in->m_AsioRowCount, 3);
  EXPECT_EQ(in->BufferSizeComboBox->currentText(), "256");
  const auto colour = [](QWidget* w) { return w->autoFillBackground() ? w->palette().color(w->backgroundRole()) : QColor(); };
  EXPECT_EQ(colour(in->m_AsioChecks[0]), QColor(252, 252, 252));
  EXPECT_EQ(colour(in->m_AsioChecks[1]), QColor(252, 252, 252));
  EXPECT_EQ(colour(in->m_AsioChecks[2]), QColor(TComponentForm::kWindowColour)) << "unticked: the window's colour";
  Reveal(in->m_AsioChecks[2]);
  QTest::mouseClick(in->m_AsioChecks[2], Qt::LeftButton, Qt::NoModifier, QPoint(6, 7));
  EXPECT_TRUE(in->m_AsioChecks[2]->isChecked());
  EXPECT_EQ(colour(in->m_AsioChecks[2]), QColor(225, 225, 225));
  EXPECT_EQ(colour(in->m_AsioTypes[2]), QColor(TComponentForm::kWindowColour));
  rig.m_pDisplay[0] = nullptr;
  rig.Settle();
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// Pictures of the input window on each driver's page, and of the JACK page with six ports:
// artefacts/window-card-*.png (and *-xvfb.png on a real X server).
TEST(CardWindowPictures, EachDriverPage) {
  const std::string suffix = std::getenv("TARVEX_TEST_ON_X") != nullptr ? "-xvfb.png" : ".png";
  for (Driver d : {Driver::MME, Driver::DirectSound, Driver::ASIO}) {
    CardPairRig rig([d](CCardSettings& s, bool) { s.m_DriverType = d; });
    TCardInputForm* in = rig.In();
    CCommonAsioInfo common;
    CAsioInfoForDisplay record;
    if (d == Driver::ASIO) {
      common.m_DriverCount = 1;
      std::snprintf(common.m_DriverNames[0], 33, "JACK server");
      std::snprintf(common.m_CurrentDriverName, 33, "JACK server");
      common.m_BufferSize = 256;
      common.m_OfferedSizes[0] = 256;
      record.m_pCommon = &common;
      record.m_ChannelCount = 6;
      for (int i = 0; i < 6; ++i) {
        auto& entry = record.m_ChannelNames[static_cast<std::size_t>(i)];
        std::snprintf(entry.data(), 29, "system:capture_%d", i + 1);
        std::snprintf(entry.data() + 29, 35, "32-bit float");
      }
      record.m_bChannelListChanged = true;
      record.m_bBufferInfoChanged = true;
      record.m_Latency = 512;
      rig.m_pDisplay[0] = &record;
      rig.Refresh();
    }
    const int driverPage = in->PageControl->indexOf(in->DriverTabSheet);
    const int devicePage = in->PageControl->indexOf(d == Driver::ASIO ? in->AsioTabSheet : in->SamplesTabSheet);
    const std::string name = d == Driver::MME ? "alsa" : d == Driver::DirectSound ? "alsa-polled" : "jack";
    in->PageControl->setCurrentIndex(driverPage);
    test::SaveWindowPicture(in, "window-card-" + name + "-driver" + suffix);
    in->PageControl->setCurrentIndex(devicePage);
    test::SaveWindowPicture(in, "window-card-" + name + suffix);
    rig.m_pDisplay[0] = nullptr;
  }
}

}  // namespace
}  // namespace tarvex
