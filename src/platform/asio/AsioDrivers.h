#pragma once
// The list of low-latency drivers the program can load: one per JACK server it reaches, numbered
// from 0, each created on demand as a CJackAsioDriver; AsioDrivers adds the one loaded driver.
// Used by the host only, on the thread that runs the host's operation at that moment.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/asio/AsioTypes.h"

namespace tarvex {

class AsioDriverList {
 public:
  // Lists the default server when it runs (JACK_DEFAULT_SERVER names it).
  AsioDriverList();
  // Lists those of the named servers that run, in this order; the others are left out.
  explicit AsioDriverList(const std::vector<std::string>& serverNames);
  virtual ~AsioDriverList();
  AsioDriverList(const AsioDriverList&) = delete;
  AsioDriverList& operator=(const AsioDriverList&) = delete;

  std::int32_t asioGetNumDev() const { return static_cast<std::int32_t>(m_Records.size()); }
  // 0, or DRVERR_invalid_param without a place for the object, DRVERR_device_not_found for an
  // unknown id, DRVERR_device_already_open for an open one. The list keeps the object.
  ASIOError asioOpenDriver(std::int32_t driverId, IASIO** driver);
  ASIOError asioCloseDriver(std::int32_t driverId);
  // A name that does not fit size characters is cut to size - 4 characters and "...".
  ASIOError asioGetDriverName(std::int32_t driverId, char* name, std::int32_t size) const;

 private:
  struct Record {
    std::int32_t id;
    std::string serverName;
    std::string name;                 // at most 127 characters
    std::unique_ptr<IASIO> driver;    // none while not open
  };
  Record* Find(std::int32_t driverId);
  const Record* Find(std::int32_t driverId) const;

  std::vector<Record> m_Records;
};

class AsioDrivers : public AsioDriverList {
 public:
  AsioDrivers() = default;
  explicit AsioDrivers(const std::vector<std::string>& serverNames) : AsioDriverList(serverNames) {}
  ~AsioDrivers() override;

  // False with an empty name when no driver is loaded. name holds 32 characters.
  bool getCurrentDriverName(char* name) const;
  // Copies the names (32 characters each) of the first min(count, maximum) drivers.
  std::int32_t getDriverNames(char** names, std::int32_t maximum) const;
  // Unloads the current driver, then opens driverId as the loaded driver (AsioLoadedDriver).
  ASIOError loadDriver(std::int32_t driverId);
  void removeCurrentDriver();

 private:
  std::int32_t m_CurrentDriverId = -1;
};

}  // namespace tarvex
