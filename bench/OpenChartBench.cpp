// The memory and time a chart of many groups takes to open: a chart of N groups, each a signal
// generator feeding an amplifier in a sub-group of its own at 48000 Hz, is saved, then read and
// built in the engine (the chart reader, the structure's modifications applied, every group's
// processing order built) as the renderer opens a chart. Reports, per N, the time to open
// (min/median/max over the runs), the heap bytes the open chart holds per group, and the
// process's resident memory with the chart open. Run each N in its own process for the resident
// figure to be the chart's alone.
//
//   bench_open_chart GROUPS [RUNS]

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assembly/CChartRenderer.h"
#include "chart/CChartFileSaver.h"
#include "chart/CChartStructure.h"
#include "chart/CompType.h"

namespace {

using tarvex::CChartStructure;

std::size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool SaveChart(const std::string& path, int groups) {
  CChartStructure s;
  s.m_Groups.resize(static_cast<std::size_t>(groups));
  for (CChartStructure::CGroupInfo& g : s.m_Groups) {
    g.m_SubGroups.resize(1);
    g.m_SubGroups[0].m_Rate = 48000;
    g.m_SubGroups[0].m_Series.resize(1);
    g.m_SubGroups[0].m_Series[0].m_Icons.push_back(CChartStructure::DefaultIcon(tarvex::kSigGen));
    g.m_SubGroups[0].m_Series[0].m_Icons.push_back(CChartStructure::DefaultIcon(tarvex::kAmplify));
  }
  tarvex::CChartFileSaver saver;
  const tarvex::TTypedList<tarvex::CChange> none(true);
  if (saver.SaveChart(path, tarvex::CMemoTextInfo{}, -1, none, s, tarvex::CTextCoding())) return true;
  std::fprintf(stderr, "cannot save %s: %s\n", path.c_str(), saver.ErrorText().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s GROUPS [RUNS]\n", argv[0]);
    return 2;
  }
  const int groups = std::atoi(argv[1]);
  const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
  if (groups <= 0 || runs <= 0) return 2;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tarvex-open-bench-" + std::to_string(getpid()) + ".trx");
  if (!SaveChart(path.string(), groups)) return 1;
  const auto fileBytes = std::filesystem::file_size(path);

  std::vector<double> seconds;
  std::size_t heldBytes = 0;
  std::size_t resident = 0;
  for (int run = 0; run < runs; ++run) {
    const std::size_t before = HeapInUse();
    const auto t0 = std::chrono::steady_clock::now();
    tarvex::CChartRenderer renderer;
    if (!renderer.Load(path.string(), tarvex::CTextCoding())) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), renderer.ErrorText().c_str());
      return 1;
    }
    renderer.Chart().RebuildOrders();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    heldBytes = std::max(heldBytes, HeapInUse() - before);
    resident = std::max(resident, ResidentBytes());
  }
  std::filesystem::remove(path);
  std::sort(seconds.begin(), seconds.end());
  std::printf("%d groups (%llu-byte file): open %.3f / %.3f / %.3f s (min/median/max of %d), "
              "%.1f kB heap per group, %.1f MB resident\n",
              groups, static_cast<unsigned long long>(fileBytes), seconds.front(),
              seconds[seconds.size() / 2], seconds.back(), runs,
              static_cast<double>(heldBytes) / groups / 1000.0, static_cast<double>(resident) / 1e6);
  return 0;
}
