#pragma once
// Sleeps and the monotonic millisecond tick that the engine and the GUI time themselves with, and
// the heap's compaction.

#include <cstdint>

namespace tarvex {

// Milliseconds since an arbitrary fixed point (steady clock); never goes backwards. Any thread.
std::uint64_t GetTickCount64();

// The low 32 bits of GetTickCount64, for code that compares tick differences in 32 bits. Any thread.
std::uint32_t GetTickCount();

// Blocks the calling thread for at least ms milliseconds. Any thread, never the audio path.
void Sleep(std::uint32_t ms);

// Gives the heap's free memory back to the system (tens of milliseconds after a large free). Any
// thread but the engine's.
void CompactHeap();

}  // namespace tarvex
