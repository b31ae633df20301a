#pragma once
// The hold keys: F5, F6 and F7 held act as Pause, Combine and Time besides the menu toggles, in
// whichever window of the program has the focus.

#include <cstdint>

namespace tarvex {

inline constexpr std::uint16_t VK_F5 = 0x74;
inline constexpr std::uint16_t VK_F6 = 0x75;
inline constexpr std::uint16_t VK_F7 = 0x76;

// Sets the hold flag of F5, F6 or F7; other keys do nothing. GUI thread.
void HoldKeyDown(std::uint16_t key);
// Clears the hold flag; releasing F6, or F7 while F6 is not held, ends the combined run of the
// last change. Other keys do nothing. GUI thread.
void HoldKeyUp(std::uint16_t key);
// Clears all three hold flags (a release that went to another program leaves a key held).
void ClearHoldKeys();

}  // namespace tarvex
