// Cost of one frame through the plug-in component, frame by frame and in 256-frame blocks, next
// to the plug-in's own processing of one frame and of a 256-frame block: the component's frame step, the holder's busy flag, the MIDI file and input checks and
// one processReplacing call, against processReplacing called directly. The plug-ins are those
// of Debian's dpf-plugins-vst in /usr/lib/vst; a synthesizer plays a looping MIDI file.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chart/CompType.h"
#include "chart/CreateComponent.h"
#include "devices/CPlugInHolder.h"
#include "devices/CVst.h"

namespace tarvex {
namespace {

constexpr int kRate = 48000;

struct PlugIn {
  const char* name;
  const char* path;
  bool synth;
};
constexpr PlugIn kPlugIns[] = {
    {"3BandEQ", "/usr/lib/vst/3BandEQ-vst.so", false},
    {"MVerb", "/usr/lib/vst/MVerb-vst.so", false},
    {"Kars", "/usr/lib/vst/Kars-vst.so", true},
};

// A format 1 file at 120 beats per minute whose track 1 plays one note a quarter note long.
std::string WriteLoopFile() {
  const std::string path = (std::filesystem::temp_directory_path() / "tarvex-bench-vst.mid").string();
  const unsigned char bytes[] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,
      'M', 'T', 'r', 'k', 0, 0, 0, 11,
      0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,   // tempo 500000
      0x00, 0xFF, 0x2F, 0x00,
      'M', 'T', 'r', 'k', 0, 0, 0, 13,
      0x00, 0x90, 60, 100,                        // note-on
      0x83, 0x60, 0x80, 60, 0,                    // note-off 480 ticks later
      0x00, 0xFF, 0x2F, 0x00};
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  std::fwrite(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  return path;
}

// One plug-in component, loaded, with the plug-in's own parameter values, switched on.
struct Component {
  explicit Component(const PlugIn& p) {
    Devices().PlugInHolderList = new TTypedList<CPlugInHolder>(true);
    CVstSettings s;
    std::snprintf(s.m_VstFileName, sizeof s.m_VstFileName, "%s", p.path);
    if (p.synth) {
      midiPath = WriteLoopFile();
      std::snprintf(s.m_MidiFileName, sizeof s.m_MidiFileName, "%s", midiPath.c_str());
      s.m_bLoop = true;
      s.m_SelectedTracks[0] = 1;
    }
    {
      // A loaded holder joins the (owning) list; one that did not load is ours to delete.
      const unsigned char none[8] = {};
      auto* probe = new CPlugInHolder(p.path, kRate, nullptr, nullptr, none);
      for (int i = 0; i < probe->NumParams(); ++i) s.m_ModParams[i] = probe->ParamValue(i);
      if (!probe->m_bLoaded) delete probe;
    }
    std::unique_ptr<CComponent> c = CreateComponent(kVst, &s, 1);
    vst.reset(dynamic_cast<CVst*>(c.release()));
    vst->m_pRate = &rate;
    vst->ApplyAllSettings();
    IdleVstComponents();
  }
  ~Component() {
    vst.reset();
    delete Devices().PlugInHolderList;
    Devices().PlugInHolderList = nullptr;
    if (!midiPath.empty()) std::filesystem::remove(midiPath);
  }
  bool Ok() const { return vst && vst->Holder() != nullptr && vst->Holder()->MainsOn(); }

  std::atomic<std::int32_t> rate{kRate};
  std::unique_ptr<CVst> vst;
  std::string midiPath;
};

// A 1 kHz sine into the left and right inputs, one frame per iteration.
void RunComponent(benchmark::State& state, const PlugIn* p) {
  if (!std::filesystem::exists(p->path)) return state.SkipWithError("not installed");
  Component c(*p);
  if (!c.Ok()) return state.SkipWithError("does not load");
  float phase = 0.0f;
  for (auto _ : state) {
    const float x = 0.5f * std::sin(phase);
    phase += 0.1309f;
    if (phase > 6.2832f) phase -= 6.2832f;
    const float in[2] = {x, x};
    benchmark::DoNotOptimize(c.vst->ProcessFrame(in));
  }
  state.SetItemsProcessed(state.iterations());
}

void RunDirect(benchmark::State& state, const PlugIn* p) {
  if (!std::filesystem::exists(p->path)) return state.SkipWithError("not installed");
  Component c(*p);
  if (!c.Ok()) return state.SkipWithError("does not load");
  vst::AEffect* effect = c.vst->Holder()->m_pEffect;
  float in[16] = {}, out[16] = {};
  float* inputs[16];
  float* outputs[16];
  for (int i = 0; i < 16; ++i) {
    inputs[i] = &in[i];
    outputs[i] = &out[i];
  }
  float phase = 0.0f;
  for (auto _ : state) {
    in[0] = in[1] = 0.5f * std::sin(phase);
    phase += 0.1309f;
    if (phase > 6.2832f) phase -= 6.2832f;
    effect->processReplacing(effect, inputs, outputs, 1);
    benchmark::DoNotOptimize(out[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same sine through the component a 256-frame block per call (ProcessBlock, as the block
// walk calls it); items are frames.
void RunComponentBlock(benchmark::State& state, const PlugIn* p) {
  if (!std::filesystem::exists(p->path)) return state.SkipWithError("not installed");
  Component c(*p);
  if (!c.Ok()) return state.SkipWithError("does not load");
  constexpr int kBlock = 256;
  std::vector<float> block(2 * kBlock);
  float phase = 0.0f;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      block[2 * i] = block[2 * i + 1] = 0.5f * std::sin(phase);
      phase += 0.1309f;
      if (phase > 6.2832f) phase -= 6.2832f;
    }
    c.vst->ProcessBlock(block.data(), block.data(), kBlock);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// processReplacing called directly with 256-frame blocks: the plug-in's own per-frame cost at
// the block size the component passes.
void RunDirectBlock(benchmark::State& state, const PlugIn* p) {
  if (!std::filesystem::exists(p->path)) return state.SkipWithError("not installed");
  Component c(*p);
  if (!c.Ok()) return state.SkipWithError("does not load");
  constexpr int kBlock = 256;
  vst::AEffect* effect = c.vst->Holder()->m_pEffect;
  std::vector<float> in(16 * kBlock), out(16 * kBlock);
  float* inputs[16];
  float* outputs[16];
  for (int i = 0; i < 16; ++i) {
    inputs[i] = &in[static_cast<std::size_t>(i) * kBlock];
    outputs[i] = &out[static_cast<std::size_t>(i) * kBlock];
  }
  float phase = 0.0f;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      in[static_cast<std::size_t>(i)] = in[static_cast<std::size_t>(kBlock + i)] = 0.5f * std::sin(phase);
      phase += 0.1309f;
      if (phase > 6.2832f) phase -= 6.2832f;
    }
    effect->processReplacing(effect, inputs, outputs, kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

const bool kRegistered = [] {
  for (const PlugIn& p : kPlugIns) {
    benchmark::RegisterBenchmark((std::string("BM_VstComponentFrame/") + p.name).c_str(),
                                 RunComponent, &p);
    benchmark::RegisterBenchmark((std::string("BM_PlugInDirectFrame/") + p.name).c_str(),
                                 RunDirect, &p);
    benchmark::RegisterBenchmark((std::string("BM_VstComponentBlock256/") + p.name).c_str(),
                                 RunComponentBlock, &p);
    benchmark::RegisterBenchmark((std::string("BM_PlugInDirectBlock256/") + p.name).c_str(),
                                 RunDirectBlock, &p);
  }
  return true;
}();

}  // namespace
}  // namespace tarvex
