#include "chart/CHistoryState.h"

#include "chart/CChange.h"
#include "chart/CUserAction.h"

namespace tarvex {

CHistoryState::CHistoryState() = default;
CHistoryState::~CHistoryState() = default;

}  // namespace tarvex
