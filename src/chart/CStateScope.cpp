#include "chart/CStateScope.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "chart/CChange.h"
#include "chart/COpener.h"
#include "chart/CUserAction.h"

namespace tarvex {

namespace {

using StatePair = std::pair<CEngineState*, CHistoryState*>;

// Scopes may end out of order (a window made before the one it replaces is gone), so the pair in
// use is taken from the live list rather than from the scope.
std::vector<StatePair>& LiveStates() { return g_States.m_Live; }

// Puts the newest scope's states in use, or the process's own when no scope is alive.
void UseLastStates() {
  CEngineState* engine = &ProcessEngineState();
  CHistoryState* history = &ProcessHistoryState();
  if (!LiveStates().empty()) std::tie(engine, history) = LiveStates().back();
  g_States.m_pHistory.store(history, std::memory_order_release);
  g_States.m_pEngine.store(engine, std::memory_order_release);
}

}  // namespace

CProcessStates::CProcessStates() : m_pOwnHistory(std::make_unique<CHistoryState>()) {
  m_pHistory.store(m_pOwnHistory.get(), std::memory_order_release);
}

CProcessStates::~CProcessStates() = default;

CProcessStates g_States;

CEngineState& ProcessEngineState() { return g_States.m_Engine; }
CHistoryState& ProcessHistoryState() { return *g_States.m_pOwnHistory; }

CStateScope::CStateScope()
    : m_pEngine(std::make_unique<CEngineState>()),
      m_pHistory(std::make_unique<CHistoryState>()) {
  m_pEngine->TakeChoicesOf(EngineState());
  LiveStates().emplace_back(m_pEngine.get(), m_pHistory.get());
  UseLastStates();
}

CStateScope::~CStateScope() {
  if (m_bLeftBehind) {
    // Stays listed (and in use while it is the newest): its engine may still read it.
    (void)m_pEngine.release();
    (void)m_pHistory.release();
    return;
  }
  // The changes and actions go while their history is still reachable: a change's destructor
  // reaches the states through the accessors.
  m_pHistory->m_UserActions.Clear();
  m_pHistory->m_ChangeList.Clear();
  std::vector<StatePair>& live = LiveStates();
  live.erase(std::remove(live.begin(), live.end(), StatePair(m_pEngine.get(), m_pHistory.get())), live.end());
  UseLastStates();
  // An opener's worker whose open returned late may have found this state just before.
  COpener::FenceEngineWakes();
}

}  // namespace tarvex
