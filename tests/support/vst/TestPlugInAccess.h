#pragma once
// Reaches the test plug-in instance behind a holder: its log and its host calls; and the
// sixteen channels the plug-in component passes.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "TestPlugInLog.h"
#include "devices/CPlugInHolder.h"

namespace tarvex {

using test::TestPlugInLog;
using namespace vst;

inline std::uint64_t ThisThread() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

// The log of the test plug-in instance behind a holder.
inline TestPlugInLog& LogOf(CPlugInHolder& holder) {
  void* lib = dlopen(holder.m_pPath, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr);
  auto instanceOf = reinterpret_cast<int (*)(const AEffect*)>(dlsym(lib, "TestPlugInInstanceOf"));
  auto getLog = reinterpret_cast<TestPlugInLog* (*)(int)>(dlsym(lib, "TestPlugInGetLog"));
  TestPlugInLog* log = getLog(instanceOf(holder.m_pEffect));
  dlclose(lib);
  return *log;
}

inline std::intptr_t PlugInCallsHost(CPlugInHolder& holder, std::int32_t opcode) {
  void* lib = dlopen(holder.m_pPath, RTLD_NOW | RTLD_NOLOAD);
  auto instanceOf = reinterpret_cast<int (*)(const AEffect*)>(dlsym(lib, "TestPlugInInstanceOf"));
  auto call = reinterpret_cast<std::intptr_t (*)(int, std::int32_t)>(dlsym(lib, "TestPlugInCallHost"));
  const std::intptr_t answer = call(instanceOf(holder.m_pEffect), opcode);
  dlclose(lib);
  return answer;
}

// The plug-in changes its own program and gain, as through its own editor.
inline void PlugInChangesItself(CPlugInHolder& holder, int program, float gain) {
  void* lib = dlopen(holder.m_pPath, RTLD_NOW | RTLD_NOLOAD);
  auto instanceOf = reinterpret_cast<int (*)(const AEffect*)>(dlsym(lib, "TestPlugInInstanceOf"));
  auto change = reinterpret_cast<void (*)(int, int, float)>(dlsym(lib, "TestPlugInChangeItself"));
  change(instanceOf(holder.m_pEffect), program, gain);
  dlclose(lib);
}

// The opcodes (with value, or the rate for effSetSampleRate) of the calls from index on.
inline std::vector<std::pair<int, long>> Calls(const TestPlugInLog& log, int from = 0) {
  std::vector<std::pair<int, long>> v;
  for (int i = from; i < log.numCalls; ++i) {
    const auto& c = log.calls[i];
    v.emplace_back(c.opcode, c.opcode == effSetSampleRate ? static_cast<long>(c.opt)
                                                          : static_cast<long>(c.value));
  }
  return v;
}

// A stand-in for the GUI side's plug-in editor window: keeps its visibility and counts the
// windows made and destroyed.
struct CountedEditorWindow : CPlugInEditorWindow {
  CountedEditorWindow() { made.fetch_add(1); }
  ~CountedEditorWindow() override { destroyed.fetch_add(1); }
  void* NativeHandle() override { return nullptr; }
  void SetCaption(const char*) override {}
  void SetClientSize(int, int) override {}
  void MoveTo(int, int) override {}
  void Show() override { visible = true; }
  void Hide() override { visible = false; }
  bool IsVisible() const override { return visible; }
  bool visible = false;
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> destroyed{0};
};

// Sixteen input and output channels, as the plug-in component passes them.
struct Channels {
  float in[16] = {};
  float out[16] = {};
  float* inputs[16];
  float* outputs[16];
  Channels() {
    for (int i = 0; i < 16; ++i) {
      inputs[i] = &in[i];
      outputs[i] = &out[i];
    }
  }
};

}  // namespace tarvex
