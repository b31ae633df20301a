// A small VST 2 plug-in built by the tests: three parameters, three programs, a gain process
// (output = input x 2 x "Gain"), MIDI reception, and a log of every call it receives.
// Variants (compile definitions) break the loading in one way each, or add an editor (one that
// also opens a window of its own on the X server, as some plug-ins' notices do), or misbehave in
// one call: an open that throws, an open or an editor open that does not return until the test
// lets go (TestPlugInLetGo; TestPlugInHangAgain arms them again). Any variant hangs in a settings
// call (a dispatcher opcode, or setParameter) once a test arms it with TestPlugInHangIn, until the
// test lets go. TARVEX_TEST_PLUGIN_CHANNELS,
// when set, is the channel count every instance made afterwards reports on each side.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "TestPlugInLog.h"
#include "platform/vst/VstAbi.h"

#ifdef TP_EDITOR_WINDOWS
#include <X11/Xlib.h>
#endif

using namespace tarvex::vst;
using tarvex::test::TestPlugInLog;

namespace {

// Set by every instance's entry, read by every instance's calls: instances of one library are made
// and used on different threads at once (an opener worker, the engine).
std::atomic<HostCallbackProc> g_Host{nullptr};

// One instance per entry call; the effect record comes first so that the record's address is
// the instance's.
struct Instance {
  AEffect effect{};
  int program = 0;
  float params[3] = {0.5f, 0.5f, 0.5f};
  std::atomic<bool> inProcess{false};
  TestPlugInLog log;
#ifdef TP_EDITOR_WINDOWS
  Display* display = nullptr;  // the editor's own connection, for its extra window
#endif
#ifdef TP_OWN_THREAD
  // A thread of its own from effOpen to effClose that keeps working while switched off, as
  // synthesizers with a middleware thread do.
  std::atomic<bool> stop{false};
  std::thread worker;
  void Stop() {
    stop = true;
    if (worker.joinable()) worker.join();
  }
  ~Instance() { Stop(); }
#endif
};
// Instances are made by opens on several threads at once, and closed on threads nobody joins (an
// abandoned opener worker): a close passes through this lock, and so does the instances' end when
// the library goes, which then comes after every close.
std::mutex g_InstancesLock;
struct CInstances {
  std::unique_ptr<Instance> all[tarvex::test::kMaxTestInstances];
  std::unique_ptr<Instance>& operator[](int i) { return all[i]; }
  ~CInstances() {
    std::lock_guard<std::mutex> lock(g_InstancesLock);
    for (auto& instance : all) instance.reset();
  }
} g_Instances;
std::atomic<int> g_NumInstances{0};  // published once the instance is made

Instance& Of(AEffect* e) { return *reinterpret_cast<Instance*>(e); }
constexpr float kPrograms[3][3] = {{0.5f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.1f}, {1.0f, 0.0f, 0.9f}};
// Longer than any limit of the interface: the host must cut what it keeps.
constexpr const char* kLong =
    "A very long text that ignores every length limit of the plug-in interface and goes on "
    "well past one hundred characters, to see that the host copies it with a bound.";

// The hanging calls wait here until the test lets go; g_Hanging counts the calls inside.
std::atomic<bool> g_LetGo{false};
std::atomic<int> g_Hanging{0};
[[maybe_unused]] void HangUntilLetGo() {
  ++g_Hanging;
  while (!g_LetGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  --g_Hanging;
}

// The call that hangs until the test lets go (an opcode, or kHangInSetParameter); -1 for none.
using tarvex::test::kHangInSetParameter;
std::atomic<int> g_HangIn{-1};
void HangIfArmed(int call) {
  if (call != g_HangIn.load()) return;
  ++g_Hanging;
  while (!g_LetGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  --g_Hanging;
}

// How long every effEditIdle call takes, as an editor that draws a lot.
std::atomic<int> g_EditIdleMicros{0};

std::uint64_t ThreadHash() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

void Copy(void* ptr, const char* s) { std::strcpy(static_cast<char*>(ptr), s); }

std::intptr_t Dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index,
                         std::intptr_t value, void* ptr, float opt) {
  Instance& in = Of(effect);
  TestPlugInLog& log = in.log;
  auto Ask = [effect](std::int32_t op, void* p = nullptr) { return g_Host.load()(effect, op, 0, 0, p, 0.0f); };
  if (in.inProcess.load()) ++log.overlaps;
  if (log.numCalls < TestPlugInLog::kMaxCalls)
    log.calls[log.numCalls++] = {opcode, index, value, opt, ThreadHash(), log.frames};
  HangIfArmed(opcode);
  int& prog = in.program;
  float* params = in.params;
  switch (opcode) {
    case effOpen: {
      log.hostVersion = Ask(audioMasterVersion);
      log.hostVendorVersion = Ask(audioMasterGetVendorVersion);
      log.hostLanguage = Ask(audioMasterGetLanguage);
      log.willReplace = Ask(audioMasterWillReplaceOrAccumulate);
      log.canDoReceiveMidi = Ask(audioMasterCanDo, const_cast<char*>("receiveVstMidiEvent"));
      log.canDoSupplyIdle = Ask(audioMasterCanDo, const_cast<char*>("supplyIdle"));
      log.canDoOther = Ask(audioMasterCanDo, const_cast<char*>("sendVstMidiEvent"));
      log.canDoWrongCase = Ask(audioMasterCanDo, const_cast<char*>("SupplyIdle"));
      Ask(audioMasterGetVendorString, log.hostVendor);
      Ask(audioMasterGetProductString, log.hostProduct);
      if (const char* dir = reinterpret_cast<const char*>(Ask(audioMasterGetDirectory)))
        std::strncpy(log.hostDirectory, dir, sizeof log.hostDirectory - 1);
      // Asked while opening: the host is not ready yet and must not take note.
      Ask(audioMasterWantMidi);
#ifdef TP_OWN_THREAD
      in.worker = std::thread([&in] {
        while (!in.stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
#endif
#if defined(TP_OPEN_THROWS)
      throw std::runtime_error("sample library missing");
#elif defined(TP_OPEN_THROWS_OTHER)
      throw 42;  // not a standard exception
#elif defined(TP_OPEN_HANGS)
      HangUntilLetGo();
#endif
      return 0;
    }
    case effClose: {
#ifdef TP_OWN_THREAD
      in.Stop();
#endif
      std::lock_guard<std::mutex> closed(g_InstancesLock);
      return 0;
    }
    case effSetProgram:
      if (value >= 0 && value < 3) {
        prog = static_cast<int>(value);
        std::memcpy(params, kPrograms[prog], 3 * sizeof(float));
      }
      return 0;
    case effGetProgram:
      return prog;
    case effGetProgramName:
      Copy(ptr, prog == 2 ? kLong : prog == 1 ? "Bright" : "Default");
      return 0;
    case effGetParamLabel:
      Copy(ptr, index == 0 ? "dB" : "%");
      return 0;
    case effGetParamDisplay:
      if (index == 2) Copy(ptr, kLong);
      else std::snprintf(static_cast<char*>(ptr), 16, "%.2f", static_cast<double>(params[index]));
      return 0;
    case effGetParamName:
      Copy(ptr, index == 0 ? "Gain" : index == 1 ? "Pan" : kLong);
      return 0;
    case effSetSampleRate:
      log.sampleRate = opt;
      if (log.on) log.sampleRateWhileOn = opt;
      return 0;
    case effMainsChanged:
      if ((value != 0) == log.on) ++log.repeatedSwitches;
      log.on = value != 0;
      // Older plug-ins ask for MIDI when they are switched on; VST 2.4 plug-ins only say that they
      // receive MIDI events (effCanDo).
#ifndef TP_NO_WANT_MIDI
      if (value == 1) Ask(audioMasterWantMidi);
#endif
      return 0;
    case effProcessEvents: {
      const auto* block = static_cast<const VstEventBlock<1>*>(ptr);
      for (int i = 0; i < block->numEvents && log.numMidi < TestPlugInLog::kMaxMidi; ++i) {
        const auto* e = reinterpret_cast<const VstMidiEvent*>(block->events[i]);
        auto& m = log.midi[log.numMidi++];
        m.frame = log.frames;
        m.sample = log.samples + e->deltaFrames;
        for (int b = 0; b < 3; ++b) m.bytes[b] = static_cast<std::uint8_t>(e->midiData[b]);
      }
      return 1;
    }
    case effEditGetRect: {
      static ERect rect{0, 0, 200, 300};
      *static_cast<ERect**>(ptr) = &rect;
      return 1;
    }
    case effEditOpen:
      ++log.editorOpens;
      log.editorWindow = reinterpret_cast<std::intptr_t>(ptr);
#ifdef TP_EDITOR_HANGS
      HangUntilLetGo();
#endif
#ifdef TP_EDITOR_WINDOWS
      // A top-level window beside the editor, which only this plug-in can take down again.
      if (in.display == nullptr) in.display = XOpenDisplay(nullptr);
      if (in.display != nullptr) {
        const Window w = XCreateSimpleWindow(in.display, DefaultRootWindow(in.display), 10, 10, 200,
                                             60, 1, 0, 0xFFFFFF);
        XStoreName(in.display, w, "Test notice");
        XMapWindow(in.display, w);
        XSync(in.display, False);
        log.extraWindow = static_cast<std::uintptr_t>(w);
      }
#endif
      return 1;
    case effEditIdle:
      std::this_thread::sleep_for(std::chrono::microseconds(g_EditIdleMicros.load()));
      return 0;
    case effEditClose:
      ++log.editorCloses;
#ifdef TP_EDITOR_WINDOWS
      if (in.display != nullptr) {
        if (log.extraWindow != 0) XDestroyWindow(in.display, static_cast<Window>(log.extraWindow));
        XCloseDisplay(in.display);
        in.display = nullptr;
      }
#endif
      return 1;
    case effGetEffectName:
      Copy(ptr, kLong);
      return 1;
    case effGetVendorString:
      Copy(ptr, "Test Vendor");
      return 1;
    case effGetProductString:
      Copy(ptr, kLong);
      return 1;
    case effGetVendorVersion:
      return 4321;
    case effCanDo:
#ifdef TP_NO_MIDI
      return 0;
#else
      return std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : -1;
#endif
    default:
      return 0;
  }
}

void SetParameter(AEffect* e, std::int32_t index, float value) {
  Instance& in = Of(e);
  if (in.inProcess.load()) ++in.log.overlaps;
  ++in.log.setParameterCalls;
  HangIfArmed(kHangInSetParameter);
  if (index >= 0 && index < 3) in.params[index] = value;
}
float GetParameter(AEffect* e, std::int32_t index) {
  Instance& in = Of(e);
  if (in.inProcess.load()) ++in.log.overlaps;
  return index >= 0 && index < 3 ? in.params[index] : 0.0f;
}

// While set, every processReplacing call waits in it, as a plug-in that hangs.
std::atomic<bool> g_HoldProcess{false};

void ProcessReplacing(AEffect* e, float** inputs, float** out, std::int32_t frames) {
  Instance& in = Of(e);
  in.inProcess.store(true);
#ifdef TP_MULTIPLE_OF_8
  // As plug-ins whose filters assert it: any other count ends the process.
  if (frames % 8 != 0) std::abort();
#endif
  while (g_HoldProcess.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  in.log.largestBlock = std::max(in.log.largestBlock, frames);
  in.log.smallestBlock = in.log.smallestBlock == 0 ? frames : std::min(in.log.smallestBlock, frames);
  in.log.processThread = ThreadHash();
  for (int i = 0; i < frames; ++i) {
    out[0][i] = inputs[0][i] * 2.0f * in.params[0];
    out[1][i] = inputs[1][i] * 2.0f * in.params[0];
    // Every channel it reports is read and written.
    for (int c = 2; c < e->numOutputs; ++c) out[c][i] = inputs[c % e->numInputs][i];
  }
  ++in.log.frames;
  in.log.samples += frames;
  in.inProcess.store(false);
}

[[maybe_unused]] AEffect* Entry(HostCallbackProc host) {
  g_Host = host;
#ifdef TP_SLOW_OPEN
  // A plug-in that takes its time to start, as one reading large sample sets does.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
#endif
#ifdef TP_NULL_EFFECT
  return nullptr;
#endif
  std::unique_lock<std::mutex> made(g_InstancesLock);
  const int n = g_NumInstances.load();
  if (n == tarvex::test::kMaxTestInstances) return nullptr;
  g_Instances[n] = std::make_unique<Instance>();
  AEffect& fx = g_Instances[n]->effect;
  g_NumInstances.store(n + 1);
  made.unlock();
  fx.magic = kEffectMagic;
#ifdef TP_BAD_MAGIC
  fx.magic = 0x12345678;
#endif
  fx.dispatcher = &Dispatcher;
  fx.setParameter = &SetParameter;
  fx.getParameter = &GetParameter;
  fx.processReplacing = &ProcessReplacing;
  fx.numPrograms = 3;
  fx.numParams = 3;
#ifdef TP_NEGATIVE_COUNTS
  fx.numPrograms = -3;
  fx.numParams = -5;
#endif
  fx.numInputs = 2;
  fx.numOutputs = 2;
#ifdef TP_MANY_CHANNELS
  fx.numInputs = 40;
  fx.numOutputs = 40;
#endif
  if (const char* channels = std::getenv("TARVEX_TEST_PLUGIN_CHANNELS")) {
    fx.numInputs = std::atoi(channels);
    fx.numOutputs = fx.numInputs;
  }
  fx.flags = effFlagsCanReplacing | effFlagsIsSynth;
#if defined(TP_EDITOR) || defined(TP_EDITOR_WINDOWS) || defined(TP_EDITOR_HANGS)
  fx.flags |= effFlagsHasEditor;
#endif
  return &fx;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TestPlugInLog* TestPlugInGetLog(int instance) {
  return instance >= 0 && instance < g_NumInstances ? &g_Instances[instance]->log : nullptr;
}

__attribute__((visibility("default"))) int TestPlugInInstanceOf(const AEffect* effect) {
  for (int i = 0; i < g_NumInstances; ++i)
    if (&g_Instances[i]->effect == effect) return i;
  return -1;
}

// Lets a test make an instance call its host now, from the test's thread.
__attribute__((visibility("default"))) std::intptr_t TestPlugInCallHost(int instance,
                                                                         std::int32_t opcode) {
  Instance& in = *g_Instances[instance];
  const std::intptr_t answer = g_Host.load()(&in.effect, opcode, 0, 0, nullptr, 0.0f);
  if (opcode == audioMasterGetSampleRate) in.log.answerSampleRate = answer;
  return answer;
}

// Ends every hanging call now and from now on; how many calls hang now; makes the hanging calls
// hang again from now on.
__attribute__((visibility("default"))) void TestPlugInLetGo() { g_LetGo.store(true); }
__attribute__((visibility("default"))) void TestPlugInHangAgain() { g_LetGo.store(false); }
__attribute__((visibility("default"))) int TestPlugInHangingCalls() { return g_Hanging.load(); }

// Makes every call of the opcode (kHangInSetParameter: setParameter) hang until TestPlugInLetGo.
__attribute__((visibility("default"))) void TestPlugInHangIn(int call) {
  g_LetGo.store(false);
  g_HangIn.store(call);
}

// Makes every effEditIdle call take micros microseconds.
__attribute__((visibility("default"))) void TestPlugInSlowEditIdle(int micros) { g_EditIdleMicros.store(micros); }

// Makes every processReplacing call wait in the plug-in while hold is set.
__attribute__((visibility("default"))) void TestPlugInHoldProcess(bool hold) { g_HoldProcess.store(hold); }

// Lets a test change an instance's program and gain as the plug-in's own editor would, without
// the host knowing.
__attribute__((visibility("default"))) void TestPlugInChangeItself(int instance, int program,
                                                                  float gain) {
  Instance& in = *g_Instances[instance];
  in.program = program;
  in.params[0] = gain;
}

// Lets a test make an instance move a parameter as its own editor does: the new value, then the
// automate host call with it (opcode audioMasterAutomate), or a begin or end edit call alone.
__attribute__((visibility("default"))) std::intptr_t TestPlugInEditorCall(int instance, std::int32_t opcode,
                                                                          std::int32_t index, float value) {
  Instance& in = *g_Instances[instance];
  if (opcode == audioMasterAutomate && index >= 0 && index < 3) in.params[index] = value;
  return g_Host.load()(&in.effect, opcode, index, 0, nullptr, value);
}

#if defined(TP_MAIN_ONLY)
// Older plug-ins export their entry as "main"; C++ does not allow that name for it.
__attribute__((visibility("default"))) AEffect* OldEntry(HostCallbackProc host) __asm__("main");
AEffect* OldEntry(HostCallbackProc host) { return Entry(host); }
#elif !defined(TP_NO_ENTRY)
__attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallbackProc host) {
  return Entry(host);
}
#endif
}
