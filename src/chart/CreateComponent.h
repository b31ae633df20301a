#pragma once
// The component factory: the component of a type code with its connector counts and a clone of
// the settings the inserting change carries. Defined in assembly/, above the component classes.

#include <memory>

#include "chart/CComponent.h"
#include "chart/CSettings.h"
#include "chart/CompType.h"

namespace tarvex {

// Null for a code without a component class, for a channel count other than 1 or 2, and for a
// type with settings when the settings are missing or of another class; the caller then inserts
// nothing. Settingless types ignore the settings. Engine thread.
std::unique_ptr<CComponent> CreateComponent(CompType type, const CSettings* settings, int channels);

}  // namespace tarvex
