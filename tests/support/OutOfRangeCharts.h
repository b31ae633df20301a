#pragma once
// Whole chart files, each with one value out of range, that a reader must refuse before anything
// of them reaches the engine: a rate change to 2147483 kHz, a sub-group of the structure section
// at 268,435,455 Hz, and a NaN chirp on time.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::test {

struct OutOfRangeChart {
  std::string m_Name;
  std::vector<std::uint8_t> m_Bytes;
};

inline std::vector<OutOfRangeChart> OutOfRangeCharts() {
  const std::vector<std::uint8_t> header{0x31, 0x9A, 0x47, 0x9E, 0x02, 0x01, 0x00, 0x00, 0x00};
  auto chart = [&](std::vector<std::uint8_t> rest) {
    std::vector<std::uint8_t> bytes = header;
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
  };
  return {
      // One history record: a rate change (class 4, kilohertz bit) from 0 to 2147483 kHz.
      {"rate_2147483kHz", chart({0x00, 0x01, 0x60, 0x04, 0x00, 0x81, 0x83, 0x89, 0x1B, 0x00})},
      // A signal generator starting a group whose sub-group is at 268,435,455 Hz.
      {"structure_rate_28bit",
       chart({0xFA, 0x89, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01, 0x1C, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00})},
      // A signal generator at 44100 Hz whose chirp on time (setting 10) is NaN.
      {"chirp_on_time_nan", chart({0xFA, 0x89, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01, 0x1C, 0x82, 0xD8, 0x44, 0x01,
                                   0x0A, 0x00, 0x00, 0xC0, 0x7F, 0x00})},
  };
}

}  // namespace tarvex::test
