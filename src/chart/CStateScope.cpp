#include "chart/CStateScope.h"

#include "chart/CChange.h"
#include "chart/CUserAction.h"

namespace tarvex {

CStateScope::CStateScope()
    : m_pEngine(std::make_unique<CEngineState>()),
      m_pHistory(std::make_unique<CHistoryState>()),
      m_pPreviousEngine(g_pEngineState.exchange(m_pEngine.get(), std::memory_order_acq_rel)),
      m_pPreviousHistory(g_pHistoryState.exchange(m_pHistory.get(), std::memory_order_acq_rel)) {}

CStateScope::~CStateScope() {
  if (m_bLeftBehind) {
    (void)m_pEngine.release();
    (void)m_pHistory.release();
    return;
  }
  // The changes and actions go while their history is still the one in use: a change's
  // destructor reaches the states through the accessors.
  m_pHistory->m_UserActions.Clear();
  m_pHistory->m_ChangeList.Clear();
  g_pHistoryState.store(m_pPreviousHistory, std::memory_order_release);
  g_pEngineState.store(m_pPreviousEngine, std::memory_order_release);
}

}  // namespace tarvex
