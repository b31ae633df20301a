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

// The states a program has apart from its owners': the pair in use before any owner makes one
// (and after the last one ends), and the states of the scopes alive (and of those left behind),
// oldest first, whose last pair is in use. The live list: owners' threads only, one at a time.
// Scopes may end out of order (a window made before the one it replaces is gone), so the pair in
// use is taken from here rather than from the scope. The history goes first at the program's end:
// its changes reach the engine's state as they go.
struct CProcessStates {
  CEngineState m_Engine;
  CHistoryState m_History;
  std::vector<StatePair> m_Live;
};
CProcessStates g_States;

std::vector<StatePair>& LiveStates() { return g_States.m_Live; }

// Puts the newest scope's states in use, or the process's own when no scope is alive.
void UseLastStates() {
  CEngineState* engine = &ProcessEngineState();
  CHistoryState* history = &ProcessHistoryState();
  if (!LiveStates().empty()) std::tie(engine, history) = LiveStates().back();
  g_pHistoryState.store(history, std::memory_order_release);
  g_pEngineState.store(engine, std::memory_order_release);
}

}  // namespace

std::atomic<CEngineState*> g_pEngineState{&g_States.m_Engine};
std::atomic<CHistoryState*> g_pHistoryState{&g_States.m_History};

CEngineState& ProcessEngineState() { return g_States.m_Engine; }
CHistoryState& ProcessHistoryState() { return g_States.m_History; }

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
