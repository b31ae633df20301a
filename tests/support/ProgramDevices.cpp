// The devices' state of a test, bench or fuzz program: made before main, current to the program's
// end and never destroyed, since threads a test leaves running and static destructors may still
// reach it while the program exits.

#include <new>

#include "devices/CDevicesContext.h"

namespace {

// Static storage whose owner is made in place and never destroyed.
alignas(tarvex::CDevicesOwner) unsigned char g_OwnerStorage[sizeof(tarvex::CDevicesOwner)];
[[maybe_unused]] const tarvex::CDevicesOwner* const g_pOwner = new (g_OwnerStorage) tarvex::CDevicesOwner;

}  // namespace
