#include "chart/CompType.h"

#include <array>

namespace tarvex {

namespace {

constexpr CompTypeInfo kNoType{0, 0, "", "", ""};

constexpr std::array<CompTypeInfo, kLastCompType - kFirstCompType + 1> kTypes{{
    {0, 2, "CARDIN", "CCardIn", "CCardSettings"},            // 14
    {0, 2, "READFILE", "CReadFileComp", "CReadFileSettings"},  // 15
    {0, 2, "SIGGEN", "CSigGen", "CSigGenSettings"},            // 16
    {2, 0, "LOUDSPEAKER", "CCardOut", "CCardSettings"},        // 17
    {2, 0, "WRITEFILE", "CWriteFileComp", "CWriteFileSettings"},  // 18
    {1, 1, "AMPLIFY", "CAmplify", "CVolSettings"},             // 19
    {1, 1, "LF_FILTER", "CLF_Filter", "CLF_FilterSettings"},   // 20
    {1, 1, "FILTER", "CFilter", "CFilterSettings"},            // 21
    {1, 1, "CX_FILTER", "CBPF", "CBPF_Settings"},              // 22
    {1, 1, "", "", ""},                                        // 23
    {0, 0, "", "", ""},                                        // 24
    {1, 1, "LIMITER", "CLimiter", "CDynamicSettings"},         // 25
    {1, 1, "MUTE", "CMute", "CDynamicSettings"},               // 26
    {1, 1, "COMPRESSOR", "CCompressor", "CDynamicSettings"},   // 27
    {1, 1, "EXPANDER", "CExpander", "CDynamicSettings"},       // 28
    {1, 1, "DELAY", "CDelay", "CDelaySettings"},               // 29
    {1, 1, "ECHO", "CReverb", "CReverbSettings"},              // 30
    {1, 2, "FORK", "CSplit", ""},                              // 31
    {2, 1, "AVERAGE", "CAverage", ""},                         // 32
    {2, 1, "ADD", "CAdd", ""},                                 // 33
    {2, 1, "DIFFERENCE", "CDifference", ""},                   // 34
    {2, 1, "", "", ""},                                        // 35
    {2, 1, "AMP_MOD", "CAmpMod", ""},                          // 36
    {0, 0, "", "", ""},                                        // 37
    {0, 0, "", "", ""},                                        // 38
    {0, 0, "", "", ""},                                        // 39
    {2, 2, "BALANCE", "CBalance", "CSingleSetting"},           // 40
    {2, 2, "SWAP", "CSwap", ""},                               // 41
    {2, 2, "VST", "CVst", "CVstSettings"},                     // 42
}};

}  // namespace

const CompTypeInfo& GetCompTypeInfo(int code) {
  const auto signedCode = static_cast<std::int8_t>(code);
  if (signedCode < kFirstCompType || signedCode > kLastCompType) return kNoType;
  return kTypes[static_cast<std::size_t>(signedCode - kFirstCompType)];
}

int NumInputs(int code) { return GetCompTypeInfo(code).inputs; }
int NumOutputs(int code) { return GetCompTypeInfo(code).outputs; }
bool HasComponentClass(int code) { return !GetCompTypeInfo(code).componentClass.empty(); }

}  // namespace tarvex
