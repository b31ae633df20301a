#pragma once
// The engine's stream timing values that the plug-in holders read: the tick-count time of the
// block being processed (set by the engine at each block start) and the length of one frame.

namespace tarvex {

// Tick-count milliseconds of the current block's first frame. Engine thread (or the driver's
// thread that runs the engine).
extern double m_FrameTimeMs;
extern double m_MsPerSample;

}  // namespace tarvex
