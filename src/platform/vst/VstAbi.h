#pragma once
// The VST 2 plug-in binary interface as this host uses it: the effect record, the editor
// rectangle, the event block and the MIDI event, with the opcodes we send and answer. Laid out
// for 64-bit Linux: the words that are pointer-sized in the interface are intptr_t here.

#include <cstddef>
#include <cstdint>

namespace tarvex::vst {

struct AEffect;

using HostCallbackProc = std::intptr_t (*)(AEffect* effect, std::int32_t opcode,
                                           std::int32_t index, std::intptr_t value, void* ptr,
                                           float opt);
using DispatcherProc = std::intptr_t (*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                             std::int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   std::int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, std::int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, std::int32_t index);
// The library's entry point ("VSTPluginMain", or "main" in older libraries).
using EntryProc = AEffect* (*)(HostCallbackProc host);

// "VstP" read as a big-endian 32-bit value.
inline constexpr std::int32_t kEffectMagic = 0x56737450;

struct AEffect {
  std::int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // accumulating process, not used by this host
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  std::int32_t numPrograms;
  std::int32_t numParams;
  std::int32_t numInputs;
  std::int32_t numOutputs;
  std::int32_t flags;
  std::intptr_t resvd1;  // reserved for the host: points back at the host's adapter
  std::intptr_t resvd2;
  std::int32_t initialDelay;
  std::int32_t realQualities;
  std::int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  std::int32_t uniqueID;
  std::int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

// Effect flags used by the host.
inline constexpr std::int32_t effFlagsHasEditor = 1 << 0;
inline constexpr std::int32_t effFlagsCanReplacing = 1 << 4;
inline constexpr std::int32_t effFlagsIsSynth = 1 << 8;

struct ERect {
  std::int16_t top;
  std::int16_t left;
  std::int16_t bottom;
  std::int16_t right;
};

struct VstEvent {
  std::int32_t type;
  std::int32_t byteSize;
  std::int32_t deltaFrames;
  std::int32_t flags;
  char data[16];
};

struct VstMidiEvent {
  std::int32_t type;      // kVstMidiType
  std::int32_t byteSize;  // 24: the size after type and byteSize
  std::int32_t deltaFrames;
  std::int32_t flags;
  std::int32_t noteLength;
  std::int32_t noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

inline constexpr std::int32_t kVstMidiType = 1;

// The event block with room for N event pointers (the interface declares two and lets hosts
// allocate more).
template <int N>
struct VstEventBlock {
  std::int32_t numEvents;
  std::intptr_t reserved;
  VstEvent* events[N];
};

static_assert(sizeof(AEffect) == 192, "effect record layout");
static_assert(offsetof(AEffect, resvd1) == 64, "effect record layout");
static_assert(offsetof(AEffect, processReplacing) == 120, "effect record layout");
static_assert(sizeof(VstMidiEvent) == 32 && sizeof(VstEvent) == 32, "event layout");
static_assert(offsetof(VstEventBlock<2>, events) == 16, "event block layout");

// Dispatcher opcodes sent to the plug-in.
enum EffOpcode : std::int32_t {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effProcessEvents = 25,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effCanDo = 51,
  effIdle = 53,
};

// Host-callback opcodes answered by the host.
enum AudioMasterOpcode : std::int32_t {
  audioMasterAutomate = 0,
  audioMasterVersion = 1,
  audioMasterIdle = 3,
  audioMasterWantMidi = 6,
  audioMasterNeedIdle = 14,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterWillReplaceOrAccumulate = 22,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

}  // namespace tarvex::vst
