#include "devices/CDevice_Info.h"

#include "devices/CAsioThing.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace tarvex {
namespace {

// Devices 0, 2 and 3 exist: 0 takes 44100 and 48000 Hz, 2 takes nothing, 3 takes every rate.
class FakeInfo final : public CDevice_Info {
 public:
  FakeInfo() : CDevice_Info(false) { Probe(); }
  int probes = 0;

 protected:
  bool QueryCaps(int d) override { return d == 0 || d == 2 || d == 3; }
  std::string GetDeviceName(int d) override {
    return d == 0 ? "Zero" : "A device name longer than thirty-two characters";
  }
  std::vector<bool> ProbeRates(int d) override {
    ++probes;
    std::vector<bool> ok(kRates, false);
    for (int i = 0; i < kRates; ++i) {
      const auto r = ProbeOrder()[i];
      ok[i] = d == 3 || (d == 0 && (r == 48000 || r == 44100));
    }
    return ok;
  }
};

TEST(DeviceInfo, ProbeKeepsAcceptingDevicesWithTheirRatesInProbingOrder) {
  FakeInfo info;
  EXPECT_EQ(info.probes, 3) << "one probe per existing device, none for missing ones";
  ASSERT_EQ(info.m_DeviceCount, 2);
  EXPECT_EQ(info.m_DeviceIds[0], 0);
  EXPECT_EQ(info.m_DeviceIds[1], 3);
  EXPECT_STREQ(info.m_Names[0].data(), "Zero");
  EXPECT_EQ(std::string(info.m_Names[1].data()).size(), 32u);
  ASSERT_TRUE(info.m_pRateTables[0]);
  EXPECT_EQ((*info.m_pRateTables[0])[0], 44100u);
  EXPECT_EQ((*info.m_pRateTables[0])[1], 48000u);
  EXPECT_EQ((*info.m_pRateTables[0])[2], 0u);
  EXPECT_FALSE(info.m_pRateTables[2]);
  EXPECT_EQ((*info.m_pRateTables[3])[0], 11025u);
  EXPECT_EQ((*info.m_pRateTables[3])[102], 100000u);
}

void ClearAsioRateTables() {
  for (auto& table : Devices().RateTables)
    for (auto& entry : table) entry.store(0);
}

TEST(DeviceInfo, RateChecksByDriverTypeAndDeviceIndex) {
  FakeInfo info;
  ClearAsioRateTables();
  Devices().RateTables[1][0] = 96000;
  struct Case { Driver type; int index; std::uint32_t rate; bool expected; };
  const Case cases[] = {
      {Driver::MME, 0, 48000, true},   {Driver::MME, 0, 22050, false},
      {Driver::MME, 2, 48000, false},  {Driver::MME, 3, 1000, true},
      {Driver::MME, 0, 0, false},      {Driver::MME, 10, 48000, false},
      {Driver::MME, 255, 48000, false}, {Driver::MME, -1, 48000, false},
      {Driver::DirectSound, 0, 48000, true},  // the default device: table of device 0
      {Driver::DirectSound, 1, 48000, true},  // device k is callback device k - 1
      {Driver::DirectSound, 4, 22050, true},  {Driver::DirectSound, 3, 48000, false},
      {Driver::DirectSound, 10, 48000, false}, {Driver::DirectSound, 0, 0, false},
      {Driver::ASIO, 1, 96000, true},  {Driver::ASIO, 1, 48000, false},
      {Driver::ASIO, 12, 96000, false}, {Driver::ASIO, 1, 0, false},
      {Driver::None, 0, 48000, true},  {Driver::None, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(info.IsRateSupported(c.type, c.index, c.rate), c.expected)
        << int(c.type) << " index " << c.index << " rate " << c.rate;
  ClearAsioRateTables();
}

TEST(DeviceInfo, ProbeOrderIsTheSupportedRateTable) {
  const auto& r = CDevice_Info::ProbeOrder();
  EXPECT_EQ(r[0], 11025u);
  EXPECT_EQ(r[2], 44100u);
  EXPECT_EQ(r[3], 1000u);
  EXPECT_EQ(r[50], 48000u);
  EXPECT_EQ(std::set<std::uint32_t>(r.begin(), r.end()).size(), 103u);
}

}  // namespace
}  // namespace tarvex
