#include "chart/CreateComponent.h"

#include <type_traits>

#include "chart/CVolSettings.h"
#include "devices/CReadFileComp.h"
#include "devices/CWriteFileComp.h"
#include "devices/CVst.h"
#include "devices/CSoundCard.h"
#include "dsp/CAmplify.h"
#include "dsp/CBalance.h"
#include "dsp/CDelay.h"
#include "dsp/CDynamic.h"
#include "dsp/CFilter.h"
#include "dsp/CLF_Filter.h"
#include "dsp/CSigGen.h"
#include "dsp/CSplit.h"

namespace tarvex {

namespace {

// Makes C over settings class S; a settings object of another class (a damaged chart) makes
// nothing rather than a component that misreads its settings.
template <typename C, typename S>
std::unique_ptr<CComponent> Make(CompType type, const CSettings* settings, int channels) {
  const S* typed = nullptr;
  if constexpr (!std::is_same_v<S, DummySettings>) {
    typed = dynamic_cast<const S*>(settings);
    if (typed == nullptr) return nullptr;
  }
  return std::make_unique<C>(NumInputs(type), NumOutputs(type), typed, channels);
}

std::unique_ptr<CComponent> MakeComponent(CompType type, const CSettings* settings, int channels) {
  switch (type) {
    case kCardIn: return Make<CCardIn, CCardSettings>(type, settings, 1);
    case kCardOut: return Make<CCardOut, CCardSettings>(type, settings, 1);
    case kSigGen: {
      const auto* typed = dynamic_cast<const CSigGenSettings*>(settings);
      if (typed == nullptr) return nullptr;
      return std::make_unique<CSigGen>(NumInputs(type), NumOutputs(type), typed);
    }
    case kAmplify: return Make<CAmplify, CVolSettings>(type, settings, channels);
    case kFork: return Make<CSplit, DummySettings>(type, settings, 1);
    case kAverage: return Make<CAverage, DummySettings>(type, settings, 1);
    case kAdd: return Make<CAdd, DummySettings>(type, settings, 1);
    case kDifference: return Make<CDifference, DummySettings>(type, settings, 1);
    case kAmpMod: return Make<CAmpMod, DummySettings>(type, settings, 1);
    case kSwap: return Make<CSwap, DummySettings>(type, settings, 1);
    case kBalance: return Make<CBalance, CSingleSetting>(type, settings, 1);
    case kReadFile: return Make<CReadFileComp, CReadFileSettings>(type, settings, 1);
    case kWriteFile: return Make<CWriteFileComp, CWriteFileSettings>(type, settings, 1);
    case kLFFilter: return Make<CLF_Filter, CLF_FilterSettings>(type, settings, channels);
    case kFilter: return Make<CFilter, CFilterSettings>(type, settings, channels);
    case kCxFilter: return Make<CBPF, CBPF_Settings>(type, settings, channels);
    case kLimiter: return Make<CLimiter, CDynamicSettings>(type, settings, channels);
    case kMute: return Make<CMute, CDynamicSettings>(type, settings, channels);
    case kCompressor: return Make<CCompressor, CDynamicSettings>(type, settings, channels);
    case kExpander: return Make<CExpander, CDynamicSettings>(type, settings, channels);
    case kDelay: return Make<CDelay, CDelaySettings>(type, settings, channels);
    case kEcho: return Make<CReverb, CReverbSettings>(type, settings, channels);
    case kVst: return Make<CVst, CVstSettings>(type, settings, channels);
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<CComponent> CreateComponent(CompType type, const CSettings* settings,
                                            int channels) {
  if (channels != 1 && channels != 2) return nullptr;
  std::unique_ptr<CComponent> component = MakeComponent(type, settings, channels);
  if (component) {
    component->m_Type = type;
    component->m_InsertedChannels = channels;
  }
  return component;
}

}  // namespace tarvex
