#include "platform/asio/AsioHostFunctions.h"

#include <cstring>

#include "platform/asio/AsioDrivers.h"
#include "platform/asio/CAsioProcess.h"

namespace tarvex {

CAsioProcess g_Asio;

namespace {
IASIO* Loaded() { return g_Asio.theAsioDriver.load(std::memory_order_acquire); }

void CopyText(char* dest, std::size_t size, const char* text) {
  std::strncpy(dest, text, size - 1);
  dest[size - 1] = '\0';
}
}  // namespace

ASIOError ASIOInit(ASIODriverInfo* info) {
  info->driverVersion = 0;
  CopyText(info->name, sizeof info->name, "No ASIO Driver");
  IASIO* driver = Loaded();
  if (!driver) return ASE_NotPresent;
  if (!driver->init(info->sysRef)) {
    driver->getErrorMessage(info->errorMessage);
    g_Asio.theAsioDriver.store(nullptr, std::memory_order_release);
    return ASE_NotPresent;
  }
  CopyText(info->errorMessage, sizeof info->errorMessage, "No ASIO Driver Error");
  driver->getDriverName(info->name);
  info->driverVersion = driver->getDriverVersion();
  return ASE_OK;
}

ASIOError ASIOExit() {
  if (AsioDrivers* drivers = g_Asio.asioDrivers.load(std::memory_order_acquire)) drivers->removeCurrentDriver();
  g_Asio.theAsioDriver.store(nullptr, std::memory_order_release);
  return ASE_OK;
}

ASIOError ASIOStart() {
  IASIO* driver = Loaded();
  return driver ? driver->start() : ASE_NotPresent;
}

ASIOError ASIOStop() {
  IASIO* driver = Loaded();
  return driver ? driver->stop() : ASE_NotPresent;
}

ASIOError ASIOGetChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels) {
  IASIO* driver = Loaded();
  if (!driver) {
    *numInputChannels = *numOutputChannels = 0;
    return ASE_NotPresent;
  }
  return driver->getChannels(numInputChannels, numOutputChannels);
}

ASIOError ASIOGetLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency) {
  IASIO* driver = Loaded();
  if (!driver) {
    *inputLatency = *outputLatency = 0;
    return ASE_NotPresent;
  }
  return driver->getLatencies(inputLatency, outputLatency);
}

ASIOError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                            std::int32_t* granularity) {
  IASIO* driver = Loaded();
  if (!driver) {
    *minSize = *maxSize = *preferredSize = *granularity = 0;
    return ASE_NotPresent;
  }
  return driver->getBufferSize(minSize, maxSize, preferredSize, granularity);
}

ASIOError ASIOCanSampleRate(ASIOSampleRate sampleRate) {
  IASIO* driver = Loaded();
  return driver ? driver->canSampleRate(sampleRate) : ASE_NotPresent;
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* currentRate) {
  IASIO* driver = Loaded();
  return driver ? driver->getSampleRate(currentRate) : ASE_NotPresent;
}

ASIOError ASIOSetSampleRate(ASIOSampleRate sampleRate) {
  IASIO* driver = Loaded();
  return driver ? driver->setSampleRate(sampleRate) : ASE_NotPresent;
}

ASIOError ASIOGetSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) {
  IASIO* driver = Loaded();
  return driver ? driver->getSamplePosition(samplePosition, timeStamp) : ASE_NotPresent;
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
  IASIO* driver = Loaded();
  if (!driver) {
    info->channelGroup = -1;
    info->type = 0;
    CopyText(info->name, sizeof info->name, "None");
    return ASE_NotPresent;
  }
  return driver->getChannelInfo(info);
}

ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels,
                            std::int32_t bufferSize, ASIOCallbacks* callbacks) {
  IASIO* driver = Loaded();
  if (!driver) {
    for (std::int32_t i = 0; bufferInfos && i < numChannels; ++i)
      bufferInfos[i].buffers[0] = bufferInfos[i].buffers[1] = nullptr;
    return ASE_NotPresent;
  }
  return driver->createBuffers(bufferInfos, numChannels, bufferSize, callbacks);
}

ASIOError ASIODisposeBuffers() {
  IASIO* driver = Loaded();
  return driver ? driver->disposeBuffers() : ASE_NotPresent;
}

ASIOError ASIOOutputReady() {
  IASIO* driver = Loaded();
  return driver ? driver->outputReady() : ASE_NotPresent;
}

ASIOError ASIOChangeChannels(ASIOBufferInfo* bufferInfos, std::int32_t numChannels) {
  IASIO* driver = Loaded();
  return driver ? driver->changeChannels(bufferInfos, numChannels) : ASE_NotPresent;
}

ASIOError ASIOCommitChannels() {
  IASIO* driver = Loaded();
  return driver ? driver->commitChannels() : ASE_NotPresent;
}

}  // namespace tarvex
