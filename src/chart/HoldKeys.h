#pragma once
// The hold keys: F5, F6 and F7 held act as Pause, Combine and Time besides the menu toggles, in
// whichever window of the program has the focus.

#include <cstdint>

#include "chart/CHistory.h"  // HoldKeyDown and HoldKeyUp

namespace tarvex {

inline constexpr std::uint16_t VK_F5 = 0x74;
inline constexpr std::uint16_t VK_F6 = 0x75;
inline constexpr std::uint16_t VK_F7 = 0x76;

// Clears all three hold flags (a release that went to another program leaves a key held).
void ClearHoldKeys();

}  // namespace tarvex
