#pragma once
// The settingless mixing components on one-channel connectors: fork, average, sum, difference,
// amplitude modulation and swap. Each result is computed in double and stored once as a float.

#include "chart/CTemplateComponent.h"
#include "chart/CVolSettings.h"

namespace tarvex {

using CMixingBase = CTemplateComponent<DummySettings>;

// One input to both outputs.
class CSplit final : public CMixingBase {
 public:
  using CMixingBase::CMixingBase;
  void Process() override { m_Out[0] = m_In[0]; m_Out[1] = m_In[0]; }
};

// (in0 + in1) / 2.
class CAverage final : public CMixingBase {
 public:
  using CMixingBase::CMixingBase;
  void Process() override {
    m_Out[0] = static_cast<float>((static_cast<double>(m_In[0]) + m_In[1]) * 0.5);
  }
};

class CAdd final : public CMixingBase {
 public:
  using CMixingBase::CMixingBase;
  void Process() override { m_Out[0] = static_cast<float>(static_cast<double>(m_In[0]) + m_In[1]); }
};

// The second input taken from the first.
class CDifference final : public CMixingBase {
 public:
  using CMixingBase::CMixingBase;
  void Process() override { m_Out[0] = static_cast<float>(static_cast<double>(m_In[0]) - m_In[1]); }
};

// The first input modulates the second (the carrier) as 1 + in0.
class CAmpMod final : public CMixingBase {
 public:
  using CMixingBase::CMixingBase;
  void Process() override {
    m_Out[0] = static_cast<float>((1.0 + static_cast<double>(m_In[0])) * m_In[1]);
  }
};

class CSwap final : public CMixingBase {
 public:
  using CMixingBase::CMixingBase;
  void Process() override { m_Out[0] = m_In[1]; m_Out[1] = m_In[0]; }
};

}  // namespace tarvex
