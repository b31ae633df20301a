// Copies a 600 s stereo 44.1 kHz 16-bit WAV file read-file -> write-file through the components
// as fast as they run (frame by frame, and in 256-frame blocks), against "sox in.wav out.wav" on the same file in the same run.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchClocks.h"
#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "devices/CReadFileComp.h"
#include "devices/CWriteFileComp.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 600;

struct Files {
  std::string dir, in, out;
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    in = dir + "/in.wav";
    out = dir + "/out.wav";
    const std::string cmd = "sox -V1 -R -r 44100 -c 2 -n -b 16 -t wavpcm '" + in + "' synth " +
                            std::to_string(kSeconds) + " sine 440 sine 660 gain -3";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sox failed\n");
  }
  ~Files() { std::filesystem::remove_all(dir); }
};

Files& TheFiles() {
  static Files files;
  return files;
}

// One copy of the file read-file -> write-file, a frame at a time as the engine runs them, or
// with block > 0 a block of that many frames per call (ProcessBlock, as the block walk runs them).
void CopyThroughComponents(const Files& f, int block) {
  using namespace tarvex;
  const std::atomic<std::int32_t> rate{kRate};
  CReadFileSettings rs;
  std::strcpy(rs.m_FileName, f.in.c_str());
  rs.m_Vol.m_Level = 100.0f;
  CWriteFileSettings ws;
  std::strcpy(ws.m_FileName, f.out.c_str());
  ws.m_MaximumLength = 0.0f;
  std::unique_ptr<CComponent> reader = CreateComponent(kReadFile, &rs, 2);
  std::unique_ptr<CComponent> writer = CreateComponent(kWriteFile, &ws, 2);
  reader->m_pRate = &rate;
  writer->m_pRate = &rate;
  reader->ApplyAllSettings();
  writer->ApplyAllSettings();
  const float silence[2] = {0.0f, 0.0f};
  if (block <= 0) {
    for (int i = 0; i < kRate * kSeconds; ++i) writer->ProcessFrame(reader->ProcessFrame(silence));
  } else {
    std::vector<float> buffer(2 * static_cast<std::size_t>(block));
    for (int done = 0; done < kRate * kSeconds; done += block) {
      const int n = std::min(block, kRate * kSeconds - done);
      reader->ProcessBlock(buffer.data(), buffer.data(), n);
      writer->ProcessBlock(buffer.data(), buffer.data(), n);
    }
  }
  writer.reset();  // closes the file
}

// The Tarvex copy and "sox in.wav out.wav" timed side by side in each iteration; the ratio sox
// time / Tarvex time above 1 means Tarvex is faster. The CPU-time ratio compares the work more
// fairly on a busy machine.
// The argument is the block size (0: frame by frame).
void BM_CopyVersusSox(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  using tarvex::bench::ChildrenCpuSeconds;
  using tarvex::bench::ThreadCpuSeconds;
  Files& f = TheFiles();
  const std::string cmd = "sox -V1 '" + f.in + "' '" + f.out + "'";
  double tarvexSeconds = 0.0, soxSeconds = 0.0, tarvexCpu = 0.0, soxCpu = 0.0;
  for (auto _ : state) {
    std::filesystem::remove(f.out);
    const double c0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    CopyThroughComponents(f, block);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ThreadCpuSeconds();
    std::filesystem::remove(f.out);
    const double s0 = ChildrenCpuSeconds();
    const auto t2 = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    const auto t3 = std::chrono::steady_clock::now();
    const double s1 = ChildrenCpuSeconds();
    if (status != 0) state.SkipWithError("sox failed");
    tarvexSeconds += std::chrono::duration<double>(t1 - t0).count();
    soxSeconds += std::chrono::duration<double>(t3 - t2).count();
    tarvexCpu += c1 - c0;
    soxCpu += s1 - s0;
  }
  const double copies = static_cast<double>(state.iterations());
  state.counters["tarvex_s"] = tarvexSeconds / copies;
  state.counters["sox_s"] = soxSeconds / copies;
  state.counters["sox_over_tarvex"] = soxSeconds / tarvexSeconds;
  state.counters["cpu_sox_over_tarvex"] = soxCpu / tarvexCpu;
  state.counters["tarvex_ns_per_frame"] = tarvexSeconds * 1e9 / (copies * kRate * kSeconds);
  state.counters["tarvex_MB/s"] = copies * kRate * kSeconds * 4 / 1e6 / tarvexSeconds;
}
BENCHMARK(BM_CopyVersusSox)->Arg(0)->Arg(256)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
