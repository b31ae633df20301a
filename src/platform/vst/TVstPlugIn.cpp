#include "platform/vst/TVstPlugIn.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/Kernel.h"
#include "platform/vst/CVstProcess.h"
#include "platform/vst/PlugInFolders.h"

namespace tarvex::vst {

namespace {

bool TraceFromEnvironment() {
  const char* v = std::getenv("TARVEX_VST_TRACE");
  return v != nullptr && v[0] == '1';
}

// The host's canDo answers.
constexpr const char* kHostCanDo[] = {"supplyIdle", "receiveVstMidiEvent"};

}  // namespace

CVstProcess::CVstProcess() : s_bTrace(TraceFromEnvironment()) {}

CVstProcess g_Vst;

// The effect record is the plug-in's: after effClose it may be gone, so it is not touched here.
TVstPlugIn::~TVstPlugIn() {
  if (m_hModule != nullptr) dlclose(m_hModule);
}

TVstLoadResult TVstPlugIn::Load(const char* path) {
  m_LoadError.clear();
  // A library's constructors run inside dlopen: what it is and where it lies are checked first,
  // without blocking on a FIFO or device named as the library.
  const std::string real = CanonicalPlugInPath(path ? path : "");
  if (real.empty()) {
    m_LoadError = std::string(path ? path : "") + ": " + std::strerror(errno);
    return TVstLoadResult::NoLibrary;
  }
  const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (fd >= 0) ::close(fd);
  if (!regular) {
    m_LoadError = real + ": not a regular file";
    return TVstLoadResult::NotRegular;
  }
  if (!InPlugInFolder(real) && !PlugInPathAllowed(real)) {
    m_LoadError = real + ": outside the plug-in folders";
    return TVstLoadResult::NotAllowed;
  }
  m_hModule = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hModule == nullptr) {
    const char* e = dlerror();
    m_LoadError = e ? e : "cannot load library";
    return TVstLoadResult::NoLibrary;
  }
  void* entry = dlsym(m_hModule, "VSTPluginMain");
  if (entry == nullptr) entry = dlsym(m_hModule, "main");
  if (entry == nullptr) {
    m_LoadError = "no entry point \"VSTPluginMain\" or \"main\"";
    return TVstLoadResult::NoEntry;
  }
  AEffect* effect = reinterpret_cast<EntryProc>(entry)(&TVstPlugIn::HostCallback);
  if (effect == nullptr) return TVstLoadResult::NullEffect;
  if (effect->magic != kEffectMagic) return TVstLoadResult::BadMagic;
  effect->resvd1 = reinterpret_cast<std::intptr_t>(this);
  m_pEffect = effect;
  return TVstLoadResult::Loaded;
}

std::intptr_t TVstPlugIn::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt) {
  if (m_pEffect == nullptr) return 0;
  const std::intptr_t r = m_pEffect->dispatcher(m_pEffect, opcode, index, value, ptr, opt);
  if (Tracing())
    std::fprintf(stderr, "vst %p dispatch %d index %d value %ld opt %g -> %ld\n",
                 static_cast<void*>(m_pEffect), opcode, index, static_cast<long>(value), opt,
                 static_cast<long>(r));
  return r;
}

void TVstPlugIn::GetString(std::int32_t opcode, std::int32_t index, char* dst,
                           std::size_t maxChars, std::intptr_t value) {
  std::memset(m_Scratch, 0, sizeof m_Scratch);
  Dispatch(opcode, index, value, m_Scratch);
  m_Scratch[kScratchSize - 1] = 0;
  const std::size_t n = std::min(std::strlen(m_Scratch), maxChars);
  std::memcpy(dst, m_Scratch, n);
  dst[n] = 0;
}

int TVstPlugIn::NumParams() const { return m_pEffect ? std::max(m_pEffect->numParams, 0) : 0; }
int TVstPlugIn::NumPrograms() const {
  return m_pEffect ? std::max(m_pEffect->numPrograms, 0) : 0;
}
int TVstPlugIn::NumInputs() const { return m_pEffect ? std::max(m_pEffect->numInputs, 0) : 0; }
int TVstPlugIn::NumOutputs() const { return m_pEffect ? std::max(m_pEffect->numOutputs, 0) : 0; }

float TVstPlugIn::GetParameter(int index) {
  if (index < 0 || index >= NumParams()) return 0.0f;
  return m_pEffect->getParameter(m_pEffect, index);
}

void TVstPlugIn::SetParameter(int index, float value) {
  if (index < 0 || index >= NumParams()) return;
  m_pEffect->setParameter(m_pEffect, index, value);
}

void TVstPlugIn::SetDirectory(const char* folder) {
  const std::string path = folder ? folder : "";
  auto& directory = g_Vst.m_Directory;
  std::lock_guard<std::mutex> lock(directory.m_Mutex);
  // The folders plug-ins lie in are few: each is kept once, for the life of the process.
  auto known = std::find_if(directory.m_Paths.begin(), directory.m_Paths.end(), [&](const auto& p) { return *p == path; });
  if (known == directory.m_Paths.end()) known = directory.m_Paths.insert(directory.m_Paths.end(), std::make_unique<const std::string>(path));
  directory.m_pCurrent.store((*known)->c_str(), std::memory_order_release);
}

const char* TVstPlugIn::Directory() {
  return g_Vst.m_Directory.m_pCurrent.load(std::memory_order_acquire);
}

bool TVstPlugIn::HostCanDo(const char* what) {
  if (what == nullptr) return false;
  return std::any_of(std::begin(kHostCanDo), std::end(kHostCanDo),
                     [what](const char* s) { return std::strcmp(s, what) == 0; });
}

std::intptr_t TVstPlugIn::HostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                       std::intptr_t value, void* ptr, float opt) {
  // The rows that need a holder are served only for an effect that points back at a host object
  // whose holder has finished loading.
  TVstPlugIn* self =
      effect != nullptr ? reinterpret_cast<TVstPlugIn*>(effect->resvd1) : nullptr;
  TVstHostHandler* host =
      (self != nullptr && self->m_pHandler != nullptr && self->m_pHandler->Ready())
          ? self->m_pHandler
          : nullptr;
  std::intptr_t answer = 0;
  switch (opcode) {
    case audioMasterAutomate:
      if (host) host->OnAutomate();
      break;
    case audioMasterVersion:
      answer = kHostVersion;
      break;
    case audioMasterIdle:
      Sleep(1);
      answer = 1;
      break;
    case audioMasterWantMidi:
      if (host) host->OnWantMidi();
      break;
    case audioMasterNeedIdle:
      if (host) host->OnNeedIdle();
      break;
    case audioMasterGetSampleRate:
      if (host) host->OnGetSampleRate();
      break;
    case audioMasterGetBlockSize:
      // Answered, not told through a nested effSetBlockSize: plug-ins ask this from inside
      // their own effMainsChanged.
      answer = self != nullptr ? self->m_BlockSize.load(std::memory_order_relaxed) : kBlockSize;
      break;
    case audioMasterWillReplaceOrAccumulate:
      answer = 1;
      break;
    case audioMasterGetVendorString:
      if (ptr) std::memcpy(ptr, kVendor, std::strlen(kVendor) + 1);
      answer = 1;
      break;
    case audioMasterGetProductString:
      if (ptr) std::memcpy(ptr, kProduct, std::strlen(kProduct) + 1);
      answer = 1;
      break;
    case audioMasterGetVendorVersion:
      answer = kVendorVersion;
      break;
    case audioMasterCanDo:
      answer = HostCanDo(static_cast<const char*>(ptr)) ? 1 : 0;
      break;
    case audioMasterGetLanguage:
      answer = 1;
      break;
    case audioMasterGetDirectory:
      answer = reinterpret_cast<std::intptr_t>(Directory());
      break;
    case audioMasterUpdateDisplay:
      if (host) host->OnUpdateDisplay();
      break;
    case audioMasterBeginEdit:
      if (host) host->OnBeginEdit();
      answer = 1;
      break;
    case audioMasterEndEdit:
      if (host) host->OnEndEdit();
      answer = 1;
      break;
    default:
      break;
  }
  if (Tracing())
    std::fprintf(stderr, "vst %p host %d index %d value %ld opt %g -> %ld\n",
                 static_cast<void*>(effect), opcode, index, static_cast<long>(value), opt,
                 static_cast<long>(answer));
  return answer;
}

}  // namespace tarvex::vst
