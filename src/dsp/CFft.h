#pragma once
// Windowed radix-2 transform of a block read from a sample ring into the one-sided squared
// magnitude spectrum that the spectrum graph draws.

#include <cstdint>
#include <memory>

#include "dsp/GraphTypes.h"

namespace tarvex {

class CFft {
 public:
  static constexpr std::int32_t kMinSize = 32;
  static constexpr std::int32_t kMaxSize = 32768;

  // size: a power of two from 32 to 32768.
  CFft(WindowType type, std::int32_t size);
  ~CFft();
  CFft(const CFft&) = delete;
  CFft& operator=(const CFft&) = delete;

  // Rebuilds every table for a new size (allocates).
  void SetSize(std::int32_t size);
  void FreeBuffers();
  // Rebuilds the window (mean 1) for the current size. Kaiser types get a Kaiser window.
  void SetWindow(WindowType type);
  // Windows N samples from ring[first] on (wrapping at length) into bit-reversed order and
  // computes the input level (mean square of the raw samples). Allocates nothing.
  void LoadInput(const float* ring, std::int32_t length, std::int32_t first);
  // The N/2 + 1 squared magnitudes, scaled so that a sine of amplitude a on a bin gives a^2.
  // Owned by this object and valid until the next call. Allocates nothing.
  const float* Compute();

  std::int32_t Size() const { return m_Size; }
  std::int32_t Stages() const { return m_Stages; }
  float InputLevel() const { return m_InputLevel; }
  WindowType GetWindowType() const { return m_WindowType; }
  const double* Window() const { return m_pWindow.get(); }
  double WindowMean() const { return m_WindowMean; }

 private:
  void BuildTrigTable();
  void BuildBitReversal();

  std::unique_ptr<double[]> m_pBufA;
  std::unique_ptr<double[]> m_pBufB;
  std::unique_ptr<double[]> m_pTrig;
  std::unique_ptr<double[]> m_pWindow;
  std::unique_ptr<double[]> m_pSquares;
  std::unique_ptr<float[]> m_pMagnitudes;
  std::unique_ptr<std::uint16_t[]> m_pBitReverse;
  WindowType m_WindowType;
  std::int32_t m_Size = 0;
  std::int32_t m_Stages = 0;
  double m_WindowMean = 0.0;
  const double* m_pSine = nullptr;
  const double* m_pCosine = nullptr;
  float m_InputLevel = 0.0f;
};

}  // namespace tarvex
