#pragma once
// A gradual controller: moves one element of a setting from its old to its new value in equal
// steps, one step every so many sample frames.

#include <cstdint>

#include "chart/SettingElementTypes.h"

namespace tarvex {

class CGradModCtrlr {
 public:
  // Controllers are owned through this base class by the modification that made them.
  virtual ~CGradModCtrlr() = default;
  // Writes the start value into the target and restarts the countdown. Engine thread.
  virtual void Start() = 0;
  // One frame of the ramp; true when it wrote its target. Engine thread.
  virtual bool Step() = 0;
  // Points the controller at another value array (target = values + element index) and starts it.
  // values is the array of the element type the controller was made for.
  virtual void AttachTo(void* values) = 0;

  bool m_bDone = false;
  float m_Current = 0.0f;
  std::int32_t m_ElementIndex = 0;
};

template <typename T>
class CTemplateGradModCtrlr final : public CGradModCtrlr {
 public:
  CTemplateGradModCtrlr(std::int32_t elementIndex, float start, float end, float step,
                        std::int32_t period, T* target)
      : m_Step(step), m_Period(period < 1 ? 1 : period), m_pTarget(target), m_Start(start),
        m_End(end) {
    m_ElementIndex = elementIndex;
  }

  void Start() override {
    m_bDone = false;
    Write(m_Start);
    m_Current = m_Start;
    m_Countdown = m_Period;
  }

  bool Step() override {
    if (m_bDone) return false;
    if (--m_Countdown != 0) return false;
    m_Countdown = m_Period;
    m_Current = m_Current + m_Step;
    // Only a value strictly past the end finishes the ramp; a zero step never finishes.
    if ((m_Step < 0.0f && m_Current < m_End) || (m_Step > 0.0f && m_Current > m_End)) {
      Write(m_End);
      m_bDone = true;
    } else {
      Write(m_Current);
    }
    return true;
  }

  void AttachTo(void* values) override { Attach(static_cast<T*>(values)); }

  void Attach(T* values) {
    if (values != nullptr) m_pTarget = values + m_ElementIndex;
    Start();
  }

  float m_Step;
  std::int32_t m_Period;  // frames between two steps, at least 1
  std::int32_t m_Countdown = 0;
  T* m_pTarget;
  float m_Start;
  float m_End;

 private:
  void Write(float v) {
    if (m_pTarget != nullptr) *m_pTarget = ElementTraits<T>::FromDouble(static_cast<double>(v));
  }
};

}  // namespace tarvex
