#pragma once
// The settingless mixing components on one-channel connectors: fork, average, sum, difference,
// amplitude modulation and swap. Each result is computed in double and stored once as a float.

#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"
#include "chart/FrameLoop.h"

namespace tarvex {

using CMixingBase = CTemplateComponent<DummySettings>;

// A mixing component whose frame is Mix(in, out); its block loop runs Mix inline.
template <void (*Mix)(const float*, float*)>
class TMixing : public CMixingBase {
 public:
  using CMixingBase::CMixingBase;
  void Process() override { Mix(m_In, m_Out); }
  bool HasBlockLoop() const override { return true; }
  void ProcessBlock(const float* input, float* output, int frames) override {
    LoopFrames(m_Out, input, output, frames, Mix);
  }
};

namespace mixing {
// One input to both outputs.
inline void Split(const float* in, float* out) { out[0] = in[0]; out[1] = in[0]; }
// (in0 + in1) / 2.
inline void Average(const float* in, float* out) {
  out[0] = static_cast<float>((static_cast<double>(in[0]) + in[1]) * 0.5);
}
inline void Add(const float* in, float* out) {
  out[0] = static_cast<float>(static_cast<double>(in[0]) + in[1]);
}
// The second input taken from the first.
inline void Difference(const float* in, float* out) {
  out[0] = static_cast<float>(static_cast<double>(in[0]) - in[1]);
}
// The first input modulates the second (the carrier) as 1 + in0.
inline void AmpMod(const float* in, float* out) {
  out[0] = static_cast<float>((1.0 + static_cast<double>(in[0])) * in[1]);
}
inline void Swap(const float* in, float* out) {
  const float first = in[0];
  out[0] = in[1];
  out[1] = first;
}
}  // namespace mixing

class CSplit final : public TMixing<mixing::Split> {
 public:
  using TMixing::TMixing;
};

class CAverage final : public TMixing<mixing::Average> {
 public:
  using TMixing::TMixing;
};

class CAdd final : public TMixing<mixing::Add> {
 public:
  using TMixing::TMixing;
};

class CDifference final : public TMixing<mixing::Difference> {
 public:
  using TMixing::TMixing;
};

class CAmpMod final : public TMixing<mixing::AmpMod> {
 public:
  using TMixing::TMixing;
};

class CSwap final : public TMixing<mixing::Swap> {
 public:
  using TMixing::TMixing;
};

}  // namespace tarvex
