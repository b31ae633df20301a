#pragma once
// Sound cards on the low-latency host over the JACK server named by JACK_DEFAULT_SERVER: an
// input card -> probe -> amplifier -> output card chart run by the processing thread, the
// engine's cycles inside the server's process callback.

#include <memory>
#include <vector>

#include "support/ChartBuilder.h"
#include "EngineOnHostKit.h"
#include "chart/CVolSettings.h"
#include "chart/CreateComponent.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CSoundCard.h"
#include "support/CardSettings.h"

namespace tarvex::test {

// Passes its input through and counts, once per block, what the driver's thread allocated.
class PeriodProbe final : public CTemplateComponent<DummySettings> {
 public:
  PeriodProbe() : CTemplateComponent<DummySettings>(2, 2, nullptr, 1) {}
  void Process() override {
    m_Meter.AtFrame();
    m_Out[0] = m_In[0];
    m_Out[1] = m_In[1];
  }

 private:
  PeriodAllocations m_Meter;
};

// Input card -> probe -> amplifier (gain 0.5) -> output card, run by the processing thread.
class CardsOnHost {
 public:
  CardsOnHost() {
    PeriodAllocations::Reset();
    m_pGroup = AddGroup(m_Chart, 48000);
    CCardSettings card;
    MakeAsioCard(card);
    CVolSettings gain;
    gain.m_bLogScale = false;
    gain.m_Level = 50.0f;
    std::vector<std::unique_ptr<CComponent>> comps;
    comps.push_back(CreateComponent(kCardIn, &card, 2));
    comps.push_back(std::make_unique<PeriodProbe>());
    comps.push_back(CreateComponent(kAmplify, &gain, 2));
    comps.push_back(CreateComponent(kCardOut, &card, 2));
    m_pIn = static_cast<CSoundCard*>(comps.front().get());
    m_pOut = static_cast<CSoundCard*>(comps.back().get());
    AddSeries(m_pGroup->m_pSubGroups->Get(0), std::move(comps));
    m_Chart.ComputeBufferTimings();
    m_Thread.m_pChart = &m_Chart;
    m_Thread.Resume();
  }
  ~CardsOnHost() {
    StopEngineOnHost(m_Thread, m_Chart);
    DeleteParkedDevices();  // a card that changed to a device of its own handed it back
    EXPECT_FALSE(Devices().AsioInputInUse.load());
    EXPECT_FALSE(Devices().AsioOutputInUse.load());
  }
  bool Running() const { return Devices().m_pAsioThing.load() != nullptr && Devices().m_bAsioMode.load(); }

  CComponentChart m_Chart;
  CComponentGroup* m_pGroup = nullptr;
  CSoundCard* m_pIn = nullptr;
  CSoundCard* m_pOut = nullptr;
  TProcessingThrd m_Thread{true};
};

}  // namespace tarvex::test
