// The whole-process renderer: runs a chart file through the engine as fast as the engine goes,
// for a given number of seconds of audio, with a clock that advances block by block (no
// devices, no window), and reports the throughput. The chart's read-file and write-file
// components name the files it reads and writes.
//
//   tarvex_render [--allow-any-plugin] CHART.trx SECONDS
//
// A plug-in library outside the plug-in folders is refused (its code would run unasked) unless
// --allow-any-plugin is given. A plug-in that does not answer (an open or a call that does not
// return) is named on standard error after a few seconds; after TARVEX_RENDER_PLUGIN_WAIT seconds
// (30 unless set) the renderer gives up with status 1.

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "assembly/CChartRenderer.h"
#include "devices/CDevicesContext.h"
#include "devices/CVst.h"
#include "platform/kernel/Kernel.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The renderer has no window to wait in: a plug-in that stops answering is named on standard
// error once it has not answered for kNoticeMs, and the process ends with status 1 once it has
// not answered for the bound.
class CUnansweredPlugInWatch {
 public:
  static constexpr std::uint64_t kNoticeMs = 3000;
  static constexpr std::uint64_t kPollMs = 100;

  CUnansweredPlugInWatch(const char* program, std::uint64_t boundMs)
      : m_Program(program), m_BoundMs(boundMs), m_Thread([this] { Watch(); }) {}
  ~CUnansweredPlugInWatch() {
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_bStop = true;
    }
    m_Wake.notify_all();
    m_Thread.join();
  }
  CUnansweredPlugInWatch(const CUnansweredPlugInWatch&) = delete;
  CUnansweredPlugInWatch& operator=(const CUnansweredPlugInWatch&) = delete;

 private:
  // The plug-in not answering for longer than afterMs, and for how long; false when none.
  static bool Unanswered(std::uint64_t afterMs, std::string& name, std::uint64_t& forMs) {
    if (tarvex::FindStuckPlugInOpen(afterMs, name, forMs)) return true;
    tarvex::CStalledPlugIn stalled;
    const std::uint64_t now = tarvex::GetTickCount64();
    if (!tarvex::FindStalledPlugIn(now, afterMs, stalled)) return false;
    name = stalled.m_Name;
    forMs = now - stalled.m_Since;
    return true;
  }
  void Watch() {
    std::string told;
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Wake.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return m_bStop; })) {
      std::string name;
      std::uint64_t forMs = 0;
      if (!Unanswered(kNoticeMs, name, forMs)) continue;
      if (forMs >= m_BoundMs) {
        std::fprintf(stderr, "%s: gave up: the plug-in \"%s\" has not answered for %llu s\n", m_Program, name.c_str(),
                     static_cast<unsigned long long>(forMs / 1000));
        std::fflush(stderr);
        // Nothing can be let go of in order while the plug-in holds the engine.
        std::_Exit(1);
      }
      if (name == told) continue;
      told = name;
      std::fprintf(stderr, "%s: the plug-in \"%s\" has not answered for %llu s; giving up after %llu s\n", m_Program,
                   name.c_str(), static_cast<unsigned long long>(forMs / 1000),
                   static_cast<unsigned long long>(m_BoundMs / 1000));
      std::fflush(stderr);
    }
  }

  const char* m_Program;
  std::uint64_t m_BoundMs;
  std::mutex m_Lock;
  std::condition_variable m_Wake;
  bool m_bStop = false;
  std::thread m_Thread;
};

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  const bool allowAnyPlugIn = argc > 1 && std::strcmp(argv[1], "--allow-any-plugin") == 0;
  if (allowAnyPlugIn) {
    --argc;
    ++argv;
    argv[0] = const_cast<char*>(program);
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--allow-any-plugin] CHART.trx SECONDS\n", program);
    return 2;
  }
  char* end = nullptr;
  const double seconds = std::strtod(argv[2], &end);
  if (end == argv[2] || *end != '\0' || !(seconds > 0.0)) {
    std::fprintf(stderr, "%s: not a number of seconds: %s\n", argv[0], argv[2]);
    return 2;
  }
  std::uint64_t waitSeconds = 30;
  if (const char* wait = std::getenv("TARVEX_RENDER_PLUGIN_WAIT")) {
    char* waitEnd = nullptr;
    const unsigned long long value = std::strtoull(wait, &waitEnd, 10);
    if (waitEnd == wait || *waitEnd != '\0' || value == 0) {
      std::fprintf(stderr, "%s: TARVEX_RENDER_PLUGIN_WAIT is not a number of seconds: %s\n", argv[0], wait);
      return 2;
    }
    waitSeconds = value;
  }
  const CUnansweredPlugInWatch watch(argv[0], waitSeconds * 1000);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = ProcessCpuSeconds();
  std::uint64_t frames = 0;
  std::string errors;
  {
    tarvex::CChartRenderer renderer;
    if (allowAnyPlugIn) tarvex::Devices().AllPlugInPathsAllowed.store(true, std::memory_order_release);
    if (!renderer.Load(argv[1], tarvex::CTextCoding())) {
      std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], renderer.ErrorText().c_str());
      return 1;
    }
    frames = renderer.Render(seconds);
    errors = renderer.ComponentErrors();
  }  // the write-file components complete their files here
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ProcessCpuSeconds() - c0;
  if (!errors.empty()) std::fprintf(stderr, "%s: component errors:\n%s\n", argv[0], errors.c_str());
  std::printf("%.1f s of audio, %llu frames: %.3f s wall, %.3f s CPU, %.1f x real time\n",
              seconds, static_cast<unsigned long long>(frames), wall, cpu, seconds / wall);
  return errors.empty() ? 0 : 1;
}
