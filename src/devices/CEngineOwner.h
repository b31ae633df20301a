#pragma once
// Owner of everything one running engine needs besides its chart: the devices' state and the
// engine's and the history's state, made together and put in use for the owner's lifetime (the
// engine host, the offline renderer, a test's fixture).

#include "chart/CHistoryState.h"
#include "chart/CStateScope.h"
#include "chart/EngineState.h"
#include "devices/CDevicesContext.h"

namespace tarvex {

// Made and destroyed on the owner's thread, before and after the threads of the engine it serves
// (the rules of CDevicesOwner and CStateScope, its two parts).
class CEngineOwner {
 public:
  CEngineOwner() = default;
  CEngineOwner(const CEngineOwner&) = delete;
  CEngineOwner& operator=(const CEngineOwner&) = delete;

  CEngineState& Engine() const { return m_State.Engine(); }
  CHistoryState& History() const { return m_State.History(); }
  CDevicesContext& Devices() const { return m_Devices.Context(); }

  // A thread that may still read the engine's and the history's state (a display thread) was
  // left running: those states stay in use, never freed.
  void LeaveStatesBehind() { m_State.LeaveBehind(); }
  // An engine thread was left running: the devices' state stays as well.
  void LeaveBehind() {
    m_Devices.LeaveBehind();
    m_State.LeaveBehind();
  }

 private:
  // The devices first: they outlive the engine's and the history's state, whose changes and
  // components may still reach the devices as they go.
  CDevicesOwner m_Devices;
  CStateScope m_State;
};

}  // namespace tarvex
