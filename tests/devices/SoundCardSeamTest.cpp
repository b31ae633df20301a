#include <gtest/gtest.h>

#include "devices/CSoundCard.h"

namespace tarvex {
namespace {

class NullCard : public CSoundCard {
 public:
  using CSoundCard::CSoundCard;
  void Process() override {}
};

TEST(SoundCard, DestroyingACardFreesOnlyItsOwnSlotAndFlagsTheChange) {
  CCardSettings s;
  auto in = std::make_unique<NullCard>(0, 2, &s, true);
  auto out = std::make_unique<NullCard>(2, 0, &s, false);
  auto spare = std::make_unique<NullCard>(0, 2, &s, true);
  EXPECT_EQ(in->m_Channels, 1);
  EXPECT_EQ(in->m_OutChannels, 2);
  Devices().CurrentCard[kDirInput] = in.get();
  Devices().CurrentCard[kDirOutput] = out.get();
  EngineState().DeviceChanged = false;

  spare.reset();  // not current: the slots stay
  EXPECT_EQ(Devices().CurrentCard[kDirInput].load(), in.get());
  EXPECT_TRUE(EngineState().DeviceChanged.load());

  EngineState().DeviceChanged = false;
  in.reset();
  EXPECT_EQ(Devices().CurrentCard[kDirInput].load(), nullptr);
  EXPECT_EQ(Devices().CurrentCard[kDirOutput].load(), out.get());
  EXPECT_TRUE(EngineState().DeviceChanged.load());
  out.reset();
  EXPECT_EQ(Devices().CurrentCard[kDirOutput].load(), nullptr);
  EngineState().DeviceChanged = false;
}

}  // namespace
}  // namespace tarvex
