#pragma once
// The host's entry points to the loaded driver. Each checks that a driver is loaded and otherwise
// answers ASE_NotPresent with neutral outputs, so the host may call them in any state. They keep
// no lock: the host calls them from one thread at a time (GUI, processing or driver thread). The
// driver list and loaded driver they use are g_Asio's (CAsioProcess.h).

#include <atomic>

#include "platform/asio/AsioTypes.h"

namespace tarvex {

ASIOError ASIOInit(ASIODriverInfo* info);
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(std::int32_t* numInputChannels, std::int32_t* numOutputChannels);
ASIOError ASIOGetLatencies(std::int32_t* inputLatency, std::int32_t* outputLatency);
ASIOError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize, std::int32_t* preferredSize,
                            std::int32_t* granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate sampleRate);
ASIOError ASIOGetSampleRate(ASIOSampleRate* currentRate);
ASIOError ASIOSetSampleRate(ASIOSampleRate sampleRate);
ASIOError ASIOGetSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, std::int32_t numChannels,
                            std::int32_t bufferSize, ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOOutputReady();
// See IASIO::changeChannels and IASIO::commitChannels.
ASIOError ASIOChangeChannels(ASIOBufferInfo* bufferInfos, std::int32_t numChannels);
ASIOError ASIOCommitChannels();

}  // namespace tarvex
