// The whole program against sox on the same file, each chart saved as a chart file and rendered
// by tarvex_render (a process of its own: reading the chart, building it in the engine and
// running it block by block) from the same 600 s stereo 44.1 kHz WAV file to a WAV file:
// - read-file -> compressor -> nine-band filter -> echo -> write-file against the nearest sox
//   chain;
// - read-file -> write-file (a copy at level 100 %) against "sox in.wav out.wav".
// The ratio sox time / Tarvex time above 1 means Tarvex is faster; wall-clock and CPU times are
// both reported, the CPU times comparing the work more fairly on a busy machine.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "SoxChain.h"
#include "chart/CChartFileSaver.h"
#include "chart/CompType.h"
#include "dsp/CFilterSettings.h"

namespace tarvex {
namespace {

constexpr int kRate = 44100;

void SetText(CSettings& settings, const char* name, const std::string& text) {
  CBaseSettingInfo* info = settings.FindInfo(name);
  std::memset(info->ValueBytes(), 0, static_cast<std::size_t>(info->m_nElements));
  std::memcpy(info->ValueBytes(), text.data(), text.size());
}

// A chart of one series: read-file (level 100 %) -> the given components -> write-file (no
// maximum length).
bool SaveChart(const std::string& path, const std::string& in, const std::string& out,
               bool withChain) {
  CChartStructure chart;
  CChartStructure::CSeriesInfo series;
  series.m_Icons.push_back(CChartStructure::DefaultIcon(kReadFile));
  SetText(*series.m_Icons.back().m_pSettings, "File name", in);
  series.m_Icons.back().m_pSettings->FindInfo("Level")->SetValue(0, 100.0);
  if (withChain) {
    series.m_Icons.push_back(CChartStructure::DefaultIcon(kCompressor));
    series.m_Icons.push_back(CChartStructure::DefaultIcon(kFilter));
    auto* filter = static_cast<CFilterSettings*>(series.m_Icons.back().m_pSettings.get());
    for (int b = 0; b < 9; ++b) filter->m_BandLevels[b] = b % 2 == 0 ? 100 : 50;
    series.m_Icons.push_back(CChartStructure::DefaultIcon(kEcho));
  }
  series.m_Icons.push_back(CChartStructure::DefaultIcon(kWriteFile));
  SetText(*series.m_Icons.back().m_pSettings, "File name", out);
  series.m_Icons.back().m_pSettings->FindInfo("Maximum length")->SetValue(0, 0.0);
  chart.m_Groups.resize(1);
  chart.m_Groups[0].m_SubGroups.resize(1);
  chart.m_Groups[0].m_SubGroups[0].m_Rate = kRate;
  chart.m_Groups[0].m_SubGroups[0].m_Series.push_back(std::move(series));
  CChartFileSaver saver;
  const TTypedList<CChange> none(true);
  return saver.SaveChart(path, CMemoTextInfo{}, -1, none, chart, CTextCoding());
}

// Renders the chart (the chain, or the plain copy) and runs sox on the same file, side by side
// in each iteration: "sox -V1 <soxOptions> in.wav out.wav <soxEffects>".
void RenderVersusSox(benchmark::State& state, bool withChain, const std::string& soxOptions,
                     const std::string& soxEffects) {
  const int seconds = static_cast<int>(state.range(0));
  // Chart files hold names in lower case: the folder's name is lower case throughout.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarvex-render-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.wav").string();
  const std::string chart = (dir / "chain.trx").string();
  const std::string made = "sox -V1 -R -r " + std::to_string(kRate) + " -c 2 -n -b 16 -t wavpcm '" +
                           in + "' synth " + std::to_string(seconds) + " whitenoise gain -6";
  const std::filesystem::path ours = dir / "tarvex.wav";
  const std::filesystem::path theirs = dir / "sox.wav";
  if (std::system(made.c_str()) != 0 || !SaveChart(chart, in, ours.string(), withChain)) {
    state.SkipWithError("cannot make the input file or the chart");
    std::filesystem::remove_all(dir);
    return;
  }
  const std::string render = std::string("'") + TARVEX_RENDER_PATH + "' '" + chart + "' " +
                             std::to_string(seconds) + " >/dev/null";
  const std::string sox =
      "sox -V1 " + soxOptions + " '" + in + "' '" + theirs.string() + "' " + soxEffects;
  double tarvexSeconds = 0.0;
  double soxSeconds = 0.0;
  double tarvexCpu = 0.0;
  double soxCpu = 0.0;
  for (auto _ : state) {
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    const double c0 = bench::ChildrenCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int renderStatus = std::system(render.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = bench::ChildrenCpuSeconds();
    const int soxStatus = std::system(sox.c_str());
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = bench::ChildrenCpuSeconds();
    if (renderStatus != 0 || soxStatus != 0) state.SkipWithError("tarvex_render or sox failed");
    tarvexSeconds = std::chrono::duration<double>(t1 - t0).count();
    soxSeconds = std::chrono::duration<double>(t2 - t1).count();
    tarvexCpu = c1 - c0;
    soxCpu = c2 - c1;
  }
  // The renderer's output holds the seconds asked for (16-bit stereo).
  const auto written = std::filesystem::file_size(ours);
  std::filesystem::remove_all(dir);
  state.counters["tarvex_s"] = tarvexSeconds;
  state.counters["sox_s"] = soxSeconds;
  state.counters["sox_over_tarvex"] = soxSeconds / tarvexSeconds;
  state.counters["cpu_sox_over_tarvex"] = soxCpu / tarvexCpu;
  state.counters["tarvex_x_realtime"] = seconds / tarvexSeconds;
  state.counters["written_s"] = static_cast<double>(written - 44) / (4.0 * kRate);
}

void BM_RenderVersusSox(benchmark::State& state) {
  RenderVersusSox(state, true, "-D", bench::SoxEffects(kRate));
}
BENCHMARK(BM_RenderVersusSox)->ArgName("seconds")->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CopyVersusSox(benchmark::State& state) { RenderVersusSox(state, false, "", ""); }
BENCHMARK(BM_CopyVersusSox)->ArgName("seconds")->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tarvex
