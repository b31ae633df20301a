#pragma once
// Builds Standard MIDI File bytes for the tests.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::test {

using Bytes = std::vector<std::uint8_t>;

inline void PutVarLen(Bytes& b, std::uint32_t v) {
  std::uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) b.push_back(groups[--n] | 0x80);
  b.push_back(groups[0]);
}

inline void PutBig(Bytes& b, std::uint32_t v, int count) {
  for (int i = count - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One track's events, each with its delta time in ticks.
struct TrackBytes {
  Bytes b;
  TrackBytes& Msg(std::uint32_t delta, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
    PutVarLen(b, delta);
    b.insert(b.end(), {s, d1, d2});
    return *this;
  }
  // A message without its status byte (running status) or a two-byte message.
  TrackBytes& Short(std::uint32_t delta, std::uint8_t x, std::uint8_t y) {
    PutVarLen(b, delta);
    b.insert(b.end(), {x, y});
    return *this;
  }
  TrackBytes& Tempo(std::uint32_t delta, std::uint32_t usPerQuarter) {
    PutVarLen(b, delta);
    b.insert(b.end(), {0xFF, 0x51, 0x03});
    PutBig(b, usPerQuarter, 3);
    return *this;
  }
  TrackBytes& Name(std::uint32_t delta, const std::string& name) {
    PutVarLen(b, delta);
    b.push_back(0xFF);
    b.push_back(0x03);
    PutVarLen(b, static_cast<std::uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return *this;
  }
  TrackBytes& SysEx(std::uint32_t delta, std::uint32_t length) {
    PutVarLen(b, delta);
    b.push_back(0xF0);
    PutVarLen(b, length);
    b.insert(b.end(), length, 0x11);
    return *this;
  }
  TrackBytes& End(std::uint32_t delta = 0) {
    PutVarLen(b, delta);
    b.insert(b.end(), {0xFF, 0x2F, 0x00});
    return *this;
  }
  TrackBytes& Raw(std::initializer_list<std::uint8_t> raw) {
    b.insert(b.end(), raw);
    return *this;
  }
};

inline Bytes MidiFileBytes(std::uint16_t format, std::uint16_t division,
                           const std::vector<TrackBytes>& tracks, int declaredTracks = -1) {
  Bytes b{'M', 'T', 'h', 'd'};
  PutBig(b, 6, 4);
  PutBig(b, format, 2);
  PutBig(b, declaredTracks < 0 ? static_cast<std::uint32_t>(tracks.size())
                               : static_cast<std::uint32_t>(declaredTracks), 2);
  PutBig(b, division, 2);
  for (const TrackBytes& t : tracks) {
    b.insert(b.end(), {'M', 'T', 'r', 'k'});
    PutBig(b, static_cast<std::uint32_t>(t.b.size()), 4);
    b.insert(b.end(), t.b.begin(), t.b.end());
  }
  return b;
}

}  // namespace tarvex::test
