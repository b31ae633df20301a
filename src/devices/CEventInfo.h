#pragma once
// One MIDI event as the MIDI files and the MIDI input hand it to the plug-ins: a delta time,
// the three message bytes and a state byte.

#include <cstdint>

namespace tarvex {

struct CEventInfo {
  // Kinds (state byte) of a MIDI file's events; a channel message carries its track's index.
  static constexpr std::uint8_t kNotDelivered = 0xFE;
  static constexpr std::uint8_t kTempo = 0xFF;

  std::uint32_t m_Delta = 0;        // ticks (files) or milliseconds (input) since the event before
  std::uint8_t m_Message[3] = {};   // status, data 1, data 2
  std::uint8_t m_State = 0;         // files: the kind above; input: 0 due, 0xFE not due yet
};

static_assert(sizeof(CEventInfo) == 8);

}  // namespace tarvex
