#pragma once
// Owns everything about one VST 2 effect record: the loaded library, the entry call, the
// back-pointer from the effect to its host object, the dispatcher and parameter calls with
// bounded string copies and clamped counts, and the host callback's fixed answers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vst/CVstProcess.h"
#include "platform/vst/VstAbi.h"

namespace tarvex::vst {

// What the host side (the plug-in holder) answers for the callback rows that need a holder.
// The callback serves these rows only while Ready() is true; the thread is whichever thread the
// plug-in calls from.
class TVstHostHandler {
 public:
  virtual ~TVstHostHandler() = default;
  virtual bool Ready() const = 0;
  virtual void OnAutomate() = 0;
  virtual void OnWantMidi() = 0;
  virtual void OnNeedIdle() = 0;
  virtual void OnGetSampleRate() = 0;
  virtual void OnUpdateDisplay() = 0;
  // The user starts or ends a gesture on a parameter in the plug-in's own editor.
  virtual void OnBeginEdit() {}
  virtual void OnEndEdit() {}
};

// Why a load failed, for the caller's error text and for the tests.
// NotRegular: the path names no regular file (a FIFO, a device, a folder); NotAllowed: a library
// outside the plug-in folders that the user has not allowed. Neither is ever opened.
enum class TVstLoadResult : std::uint8_t { Loaded, NoLibrary, NoEntry, NullEffect, BadMagic, NotRegular, NotAllowed };

class TVstPlugIn {
 public:
  // The host's answers to the plug-in.
  static constexpr const char* kVendor = "Hollenby";
  static constexpr const char* kProduct = "Tarvex";
  static constexpr std::intptr_t kHostVersion = 2300;
  static constexpr std::intptr_t kVendorVersion = 1200;
  // The block size answered before a plug-in is told one with SetBlockSize (a plug-in asking
  // from its entry point): more than the host ever passes to processReplacing.
  static constexpr std::intptr_t kBlockSize = 512;
  // Room for strings that plug-ins write; many ignore the interface's small limits.
  static constexpr std::size_t kScratchSize = 1024;

  explicit TVstPlugIn(TVstHostHandler* handler) : m_pHandler(handler) {}
  TVstPlugIn(const TVstPlugIn&) = delete;
  TVstPlugIn& operator=(const TVstPlugIn&) = delete;
  // Frees the library (the caller has closed the effect with effClose first).
  ~TVstPlugIn();

  // Loads the library when it is a regular file inside the plug-in folders or allowed (see
  // PlugInFolders.h), calls "VSTPluginMain" (or "main") with the host callback and accepts an
  // effect with the right magic, which then points back at this object.
  TVstLoadResult Load(const char* path);
  // The dlopen or dlsym message of the last failed load, or empty.
  const std::string& LoadError() const { return m_LoadError; }

  AEffect* Effect() const { return m_pEffect; }
  bool HasEffect() const { return m_pEffect != nullptr; }

  std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f);
  // Asks the plug-in for a string (effGetParamName and the like) into a cleared scratch buffer
  // and copies at most maxChars characters of it, always terminated, into dst.
  void GetString(std::int32_t opcode, std::int32_t index, char* dst, std::size_t maxChars,
                 std::intptr_t value = 0);
  // Tells the plug-in the largest block processReplacing will get (effSetBlockSize), and answers
  // it to audioMasterGetBlockSize from then on. The loading thread.
  void SetBlockSize(std::intptr_t frames) {
    m_BlockSize.store(frames, std::memory_order_relaxed);
    Dispatch(effSetBlockSize, 0, frames);
  }
  // effCanDo with a text: the plug-in's answer.
  std::intptr_t CanDo(const char* what) { return Dispatch(effCanDo, 0, 0, const_cast<char*>(what)); }

  // Counts as the plug-in reports them, negative ones taken as 0.
  int NumParams() const;
  int NumPrograms() const;
  int NumInputs() const;
  int NumOutputs() const;
  std::int32_t Flags() const { return m_pEffect ? m_pEffect->flags : 0; }

  // Parameter access; indices outside the reported count do nothing and read 0.
  float GetParameter(int index);
  void SetParameter(int index, float value);
  // One processReplacing call. Processing thread; no allocation.
  void ProcessReplacing(float** inputs, float** outputs, std::int32_t frames) {
    m_pEffect->processReplacing(m_pEffect, inputs, outputs, frames);
  }

  // The folder answered to audioMasterGetDirectory (the last one set, any plug-in asking).
  static void SetDirectory(const char* folder);
  static const char* Directory();

  // Tracing of every dispatcher and host call to stderr, switched on at run time (or by the
  // environment variable TARVEX_VST_TRACE=1). Never use it while timing the audio path.
  static void SetTrace(bool on) { g_Vst.s_bTrace.store(on, std::memory_order_relaxed); }

  // The host callback given to every plug-in: one switch over the opcodes.
  static std::intptr_t HostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                    std::intptr_t value, void* ptr, float opt);

 private:
  static bool HostCanDo(const char* what);
  static bool Tracing() { return g_Vst.s_bTrace.load(std::memory_order_relaxed); }

  TVstHostHandler* m_pHandler;
  void* m_hModule = nullptr;
  AEffect* m_pEffect = nullptr;
  std::string m_LoadError;
  char m_Scratch[kScratchSize] = {};
  // Read by the host callback on whichever thread the plug-in asks from.
  std::atomic<std::intptr_t> m_BlockSize{kBlockSize};
};

}  // namespace tarvex::vst
