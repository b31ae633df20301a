#include "devices/StreamTiming.h"

namespace tarvex {

double m_FrameTimeMs = 0.0;
double m_MsPerSample = 1000.0 / 48000.0;

}  // namespace tarvex
