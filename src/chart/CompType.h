#pragma once
// Component type codes (14 to 42) with their connector counts, names and class names.

#include <cstdint>
#include <string_view>

namespace tarvex {

using CompType = std::uint8_t;

// The component type codes that have a component class.
enum : CompType {
  kCardIn = 14, kReadFile = 15, kSigGen = 16, kCardOut = 17, kWriteFile = 18, kAmplify = 19,
  kLFFilter = 20, kFilter = 21, kCxFilter = 22, kLimiter = 25, kMute = 26, kCompressor = 27,
  kExpander = 28, kDelay = 29, kEcho = 30, kFork = 31, kAverage = 32, kAdd = 33,
  kDifference = 34, kAmpMod = 36, kBalance = 40, kSwap = 41, kVst = 42
};

inline constexpr CompType kFirstCompType = 14;
inline constexpr CompType kLastCompType = 42;

struct CompTypeInfo {
  std::uint8_t inputs;
  std::uint8_t outputs;
  std::string_view name;            // palette and drawn-chart name; empty without a class
  std::string_view componentClass;  // empty for codes without a component
  std::string_view settingsClass;   // empty when the type has no settings object
};

// The table row of a code; codes outside 14 to 42 give the empty row.
const CompTypeInfo& GetCompTypeInfo(int code);

// Connector counts; the code is taken as a signed byte, and only 14 to 42 have connectors.
int NumInputs(int code);
int NumOutputs(int code);
// Whether the code names a component type that can be made.
bool HasComponentClass(int code);

}  // namespace tarvex
