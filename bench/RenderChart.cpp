// The whole-process renderer: runs a chart file through the engine as fast as the engine goes,
// for a given number of seconds of audio, with a clock that advances block by block (no
// devices, no window), and reports the throughput. The chart's read-file and write-file
// components name the files it reads and writes.
//
//   tarvex_render [--allow-any-plugin] CHART.trx SECONDS
//
// A plug-in library outside the plug-in folders is refused (its code would run unasked) unless
// --allow-any-plugin is given.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assembly/CChartRenderer.h"
#include "devices/CDevicesContext.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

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
