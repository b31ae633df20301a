#include "chart/CreateSettings.h"

#include "chart/CVolSettings.h"
#include "chart/CompType.h"
#include "devices/CCardSettings.h"
#include "devices/CReadFileSettings.h"
#include "devices/CVstSettings.h"
#include "devices/CWriteFileSettings.h"
#include "dsp/CDelaySettings.h"
#include "dsp/CDynamicSettings.h"
#include "dsp/CFilterSettings.h"
#include "dsp/CLF_FilterSettings.h"
#include "dsp/CSigGenSettings.h"

namespace tarvex {

std::unique_ptr<CSettings> CreateSettings(std::uint8_t typeCode) {
  switch (typeCode) {
    case kCardIn:
    case kCardOut: return std::make_unique<CCardSettings>();
    case kReadFile: return std::make_unique<CReadFileSettings>();
    case kSigGen: return std::make_unique<CSigGenSettings>();
    case kWriteFile: return std::make_unique<CWriteFileSettings>();
    case kAmplify: return std::make_unique<CVolSettings>();
    case kLFFilter: return std::make_unique<CLF_FilterSettings>();
    case kFilter: return std::make_unique<CFilterSettings>();
    case kCxFilter: return std::make_unique<CBPF_Settings>();
    case kLimiter:
    case kMute:
    case kCompressor:
    case kExpander: return std::make_unique<CDynamicSettings>(typeCode);
    case kDelay: return std::make_unique<CDelaySettings>();
    case kEcho: return std::make_unique<CReverbSettings>();
    case kBalance: return std::make_unique<CSingleSetting>();
    case kVst: return std::make_unique<CVstSettings>();  // sets the current type to 42 itself
    default: return nullptr;
  }
}

}  // namespace tarvex
