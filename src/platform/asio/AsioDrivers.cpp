#include "platform/asio/AsioDrivers.h"

#include <algorithm>
#include <cstring>

#include "platform/asio/AsioHostFunctions.h"
#include "platform/asio/CJackAsioDriver.h"
#include "platform/asio/CAsioProcess.h"

namespace tarvex {
namespace {
constexpr std::size_t kMaxRecordName = 127;
constexpr std::int32_t kNameSize = 32;
}  // namespace

AsioDriverList::AsioDriverList() : AsioDriverList({CJackAsioDriver::DefaultServerName()}) {}

AsioDriverList::AsioDriverList(const std::vector<std::string>& serverNames) {
  for (const std::string& server : serverNames) {
    // A server that does not answer is left out, and the following ones move up one id.
    if (!CJackAsioDriver::ServerRuns(server)) continue;
    std::string name = "JACK " + server;
    if (name.size() > kMaxRecordName) name.resize(kMaxRecordName);
    m_Records.push_back({static_cast<std::int32_t>(m_Records.size()), server, std::move(name), nullptr});
  }
}

AsioDriverList::~AsioDriverList() = default;

AsioDriverList::Record* AsioDriverList::Find(std::int32_t driverId) {
  for (Record& r : m_Records)
    if (r.id == driverId) return &r;
  return nullptr;
}

const AsioDriverList::Record* AsioDriverList::Find(std::int32_t driverId) const {
  return const_cast<AsioDriverList*>(this)->Find(driverId);
}

ASIOError AsioDriverList::asioOpenDriver(std::int32_t driverId, IASIO** driver) {
  if (!driver) return DRVERR_invalid_param;
  Record* r = Find(driverId);
  if (!r) return DRVERR_device_not_found;
  if (r->driver) return DRVERR_device_already_open;
  r->driver = std::make_unique<CJackAsioDriver>(r->serverName);
  *driver = r->driver.get();
  return ASE_OK;
}

ASIOError AsioDriverList::asioCloseDriver(std::int32_t driverId) {
  if (Record* r = Find(driverId)) r->driver.reset();
  return ASE_OK;
}

ASIOError AsioDriverList::asioGetDriverName(std::int32_t driverId, char* name, std::int32_t size) const {
  if (!name || size < 4) return DRVERR_invalid_param;
  const Record* r = Find(driverId);
  if (!r) return DRVERR_device_not_found;
  const auto room = static_cast<std::size_t>(size);
  if (r->name.size() >= room) {
    std::memcpy(name, r->name.data(), room - 4);
    std::memcpy(name + room - 4, "...", 4);
  } else {
    std::memcpy(name, r->name.c_str(), r->name.size() + 1);
  }
  return ASE_OK;
}

AsioDrivers::~AsioDrivers() { removeCurrentDriver(); }

bool AsioDrivers::getCurrentDriverName(char* name) const {
  name[0] = '\0';
  if (m_CurrentDriverId == -1) return false;
  return asioGetDriverName(m_CurrentDriverId, name, kNameSize) == ASE_OK;
}

std::int32_t AsioDrivers::getDriverNames(char** names, std::int32_t maximum) const {
  const std::int32_t count = std::min(asioGetNumDev(), maximum);
  for (std::int32_t i = 0; i < count; ++i) asioGetDriverName(i, names[i], kNameSize);
  return count;
}

ASIOError AsioDrivers::loadDriver(std::int32_t driverId) {
  removeCurrentDriver();
  IASIO* driver = nullptr;
  const ASIOError rc = asioOpenDriver(driverId, &driver);
  g_Asio.theAsioDriver.store(rc == ASE_OK ? driver : nullptr, std::memory_order_release);
  if (rc == ASE_OK) m_CurrentDriverId = driverId;
  return rc;
}

void AsioDrivers::removeCurrentDriver() {
  if (m_CurrentDriverId != -1) {
    // The loaded driver is this one: forget it before it is destroyed.
    g_Asio.theAsioDriver.store(nullptr, std::memory_order_release);
    asioCloseDriver(m_CurrentDriverId);
  }
  m_CurrentDriverId = -1;
}

}  // namespace tarvex
