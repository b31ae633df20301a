#pragma once
// What the test plug-in records for the tests: every dispatcher call with its thread, the host's
// answers to its questions, and the MIDI events with the frame they arrived in.

#include <cstdint>

namespace tarvex::test {

struct TestCall {
  std::int32_t opcode;
  std::int32_t index;
  std::intptr_t value;
  float opt;
  std::uint64_t thread;        // hash of the calling thread's id
  std::int64_t framesBefore;   // processReplacing calls made before this call
};

struct TestMidi {
  std::int64_t frame;          // processReplacing calls made before the event came
  std::int64_t sample;         // the sample frame it acts at: frames processed before + deltaFrames
  std::uint8_t bytes[3];
};

struct TestPlugInLog {
  static constexpr int kMaxCalls = 8192;
  static constexpr int kMaxMidi = 8192;
  int numCalls = 0;
  TestCall calls[kMaxCalls];
  int numMidi = 0;
  TestMidi midi[kMaxMidi];
  std::int64_t frames = 0;            // processReplacing calls
  std::int64_t samples = 0;           // sample frames processed (the calls' sampleFrames summed)
  std::int32_t largestBlock = 0;      // largest sampleFrames given to processReplacing
  std::int32_t smallestBlock = 0;     // smallest sampleFrames given to processReplacing
  std::uint64_t processThread = 0;    // thread of the last processReplacing call
  float sampleRate = 0;
  // The host's answers asked during effOpen.
  std::intptr_t hostVersion = 0;
  std::intptr_t hostVendorVersion = 0;
  std::intptr_t hostLanguage = 0;
  std::intptr_t canDoReceiveMidi = 0;
  std::intptr_t canDoSupplyIdle = 0;
  std::intptr_t canDoOther = 0;
  std::intptr_t canDoWrongCase = 0;
  std::intptr_t willReplace = 0;
  char hostVendor[64] = {};
  char hostProduct[64] = {};
  char hostDirectory[512] = {};
  std::intptr_t answerSampleRate = -1;   // what audioMasterGetSampleRate returned when asked
  int setParameterCalls = 0;
  std::intptr_t editorWindow = 0;      // the native window effEditOpen gave
  std::uintptr_t extraWindow = 0;      // the window the editor opened of its own, last
  int editorOpens = 0;                 // effEditOpen calls
  int editorCloses = 0;                // effEditClose calls
  // Calls that came while processReplacing ran on another thread (must stay 0).
  int overlaps = 0;
  // The plug-in's switch (the last effMainsChanged), and switches to the state it was in.
  bool on = false;
  int repeatedSwitches = 0;
  float sampleRateWhileOn = 0.0f;  // a rate given while switched on (must stay 0)
};

// Instances a test can look at, in the order the library made them.
inline constexpr int kMaxTestInstances = 64;
// TestPlugInHangIn's code for the setParameter call (the dispatcher's calls go by opcode).
constexpr int kHangInSetParameter = -2;

}  // namespace tarvex::test
