#pragma once
// LoopFrames: the block loop of a component whose frame kernel takes its input and output as
// arrays; it runs the kernel frame after frame as ProcessFrame would, without the per-frame virtual
// call and gradual-record check.

namespace tarvex {

// Runs kernel(in, out) for each frame of the block into out, the component's m_Out (its second
// value cleared first, as ProcessFrame does), and copies the two carried values to output; out
// ends holding the last frame's values. output may equal input: a frame is read before it is
// stored. Engine thread; allocates nothing.
template <typename Kernel>
inline void LoopFrames(float* out, const float* input, float* output, int frames, Kernel kernel) {
  for (int i = 0; i < frames; ++i) {
    out[1] = 0.0f;
    kernel(input + 2 * i, out);
    const float second = out[1];
    output[2 * i] = out[0];
    output[2 * i + 1] = second;
  }
}

}  // namespace tarvex
