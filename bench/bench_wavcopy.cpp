// Copies a 600 s stereo 44.1 kHz 16-bit WAV file read-file -> write-file through the components
// as fast as they run, against "sox in.wav out.wav" on the same file in the same run.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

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

void BM_CopyThroughComponents(benchmark::State& state) {
  using namespace tarvex;
  Files& f = TheFiles();
  const std::atomic<std::int32_t> rate{kRate};
  for (auto _ : state) {
    std::filesystem::remove(f.out);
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
    for (int i = 0; i < kRate * kSeconds; ++i) writer->ProcessFrame(reader->ProcessFrame(silence));
    writer.reset();  // closes the file
  }
  state.counters["frames/s"] = benchmark::Counter(double(kRate) * kSeconds * state.iterations(),
                                                  benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(double(kRate) * kSeconds * 4 * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyThroughComponents)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_SoxCopy(benchmark::State& state) {
  Files& f = TheFiles();
  const std::string cmd = "sox -V1 '" + f.in + "' '" + f.out + "'";
  for (auto _ : state) {
    std::filesystem::remove(f.out);
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sox failed");
  }
  state.counters["frames/s"] = benchmark::Counter(double(kRate) * kSeconds * state.iterations(),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoxCopy)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
