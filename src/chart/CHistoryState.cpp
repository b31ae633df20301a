#include "chart/CHistoryState.h"

#include "chart/CChange.h"
#include "chart/CUserAction.h"

namespace tarvex {

namespace {
// The state in use before any owner makes one (and after the last owner ends).
CHistoryState g_ProcessHistoryState;
}  // namespace

std::atomic<CHistoryState*> g_pHistoryState{&g_ProcessHistoryState};

CHistoryState& ProcessHistoryState() { return g_ProcessHistoryState; }

CHistoryState::CHistoryState() = default;
CHistoryState::~CHistoryState() = default;

}  // namespace tarvex
