// A sample-rate change of a card on the low-latency host, applied by the processing thread while
// the server's callbacks run the chart: it is handed to the next buffer switch, which clears the
// host's buffers itself, never while a switch reads them (ThreadSanitizer watches the hand-over;
// the host's other atomics order the two threads too often for it to see a clearing made here).

#include <gtest/gtest.h>

#include "AsioHostRig.h"
#include "CardsOnHost.h"
#include "support/WaitUntil.h"

namespace tarvex {
namespace {

using namespace test;

TEST(CardRateOnAsio, RateChangeOffTheCallbackIsAppliedByTheNextSwitch) {
  CardsOnHost cards;
  ASSERT_TRUE(WaitUntil([&] { return cards.Running(); }, 10000));
  CAsioThing* host = Devices().m_pAsioThing.load();
  const double rate = host->SampleRate();
  const int blocks = PeriodAllocations::s_Blocks.load();
  // This thread stands in for the processing thread applying a handed-over rate change.
  int handed = 0;
  for (int i = 0; i < 8; ++i) {
    cards.m_pIn->SetSampleRate(static_cast<int>(rate));
    handed += host->m_bRatePending.load() ? 1 : 0;
    ASSERT_TRUE(WaitUntil([&] { return !host->m_bRatePending.load(); }, 5000)) << "taken by the next switch";
  }
  // A switch may take a request before this thread looks, but not eight of them.
  EXPECT_GT(handed, 0) << "handed to the switch, not applied here";
  EXPECT_EQ(host->SampleRate(), rate);
  EXPECT_STREQ(cards.m_pIn->m_ErrorText, "");
  EXPECT_TRUE(WaitUntil([&] { return PeriodAllocations::s_Blocks.load() > blocks + 10; }, 5000)) << "the chart runs on";
}

}  // namespace
}  // namespace tarvex
