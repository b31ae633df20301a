#include "chart/CStateScope.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "chart/CChange.h"
#include "chart/CUserAction.h"

namespace tarvex {

namespace {

using StatePair = std::pair<CEngineState*, CHistoryState*>;

// The states of the scopes alive (and of those left behind), oldest first; the last pair is in
// use. Owners' threads only, one at a time. Scopes may end out of order (a window made before the
// one it replaces is gone), so the one in use is taken from here rather than from the scope.
std::vector<StatePair>& LiveStates() {
  static std::vector<StatePair> states;
  return states;
}

// Puts the newest scope's states in use, or the process's own when no scope is alive.
void UseLastStates() {
  CEngineState* engine = &ProcessEngineState();
  CHistoryState* history = &ProcessHistoryState();
  if (!LiveStates().empty()) std::tie(engine, history) = LiveStates().back();
  g_pHistoryState.store(history, std::memory_order_release);
  g_pEngineState.store(engine, std::memory_order_release);
}

}  // namespace

CStateScope::CStateScope()
    : m_pEngine(std::make_unique<CEngineState>()),
      m_pHistory(std::make_unique<CHistoryState>()) {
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
}

}  // namespace tarvex
