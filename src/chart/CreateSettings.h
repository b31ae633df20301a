#pragma once
// The settings factory: the default settings of a component type. Defined in assembly/, above the
// settings classes.

#include <memory>

#include "chart/CSettings.h"

namespace tarvex {

// A new settings object with the defaults of the type code, or null for a type without settings
// (and for every code outside 14 to 42). Callers set the current component type first.
std::unique_ptr<CSettings> CreateSettings(std::uint8_t typeCode);

}  // namespace tarvex
