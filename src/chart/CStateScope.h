#pragma once
// Owner of an engine's state and its history's state: makes both fresh (the engine's with the
// clock and block walk of the state in use) and puts them in use for its lifetime; when it ends,
// the newest scope still alive has its states in use again (the process's own when none is).

#include <memory>

#include "chart/CHistoryState.h"
#include "chart/EngineState.h"

namespace tarvex {

// Made and destroyed on the owner's thread (the GUI thread, a renderer's or a test's), one owner
// at a time, while no thread of an engine runs on the states it replaces or ends.
class CStateScope {
 public:
  CStateScope();
  ~CStateScope();
  CStateScope(const CStateScope&) = delete;
  CStateScope& operator=(const CStateScope&) = delete;

  CEngineState& Engine() const { return *m_pEngine; }
  CHistoryState& History() const { return *m_pHistory; }

  // An engine thread that never ended may still read the states: they stay in use, never freed,
  // when the scope ends.
  void LeaveBehind() { m_bLeftBehind = true; }

 private:
  std::unique_ptr<CEngineState> m_pEngine;
  std::unique_ptr<CHistoryState> m_pHistory;
  bool m_bLeftBehind = false;
};

}  // namespace tarvex
