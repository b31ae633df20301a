#include "dsp/CFft.h"

#include <cmath>
#include <numbers>

namespace tarvex {

namespace {

// Modified Bessel function of the first kind, order 0, by its power series.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
    const double f = x / (2.0 * k);
    term *= f * f;
    sum += term;
  }
  return sum;
}

// Kaiser's beta for a stop-band attenuation in dB.
double KaiserBeta(double attenuation) {
  if (attenuation > 50.0) return 0.1102 * (attenuation - 8.7);
  if (attenuation > 21.0) return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
  return 0.0;
}

}  // namespace

CFft::CFft(WindowType type, std::int32_t size) : m_WindowType(type) { SetSize(size); }

CFft::~CFft() { FreeBuffers(); }

void CFft::FreeBuffers() {
  m_pBufA.reset();
  m_pBufB.reset();
  m_pTrig.reset();
  m_pWindow.reset();
  m_pSquares.reset();
  m_pMagnitudes.reset();
  m_pBitReverse.reset();
  m_pSine = m_pCosine = nullptr;
}

void CFft::SetSize(std::int32_t size) {
  m_Size = size;
  FreeBuffers();
  const std::size_t n = static_cast<std::size_t>(size);
  m_pBufA = std::make_unique<double[]>(2 * n);
  m_pBufB = std::make_unique<double[]>(2 * n);
  m_pMagnitudes = std::make_unique<float[]>(n / 2 + 1);
  m_pSquares = std::make_unique<double[]>(n);
  BuildTrigTable();
  BuildBitReversal();
  SetWindow(m_WindowType);
}

void CFft::BuildTrigTable() {
  const std::int32_t n = m_Size, q = n / 4;
  m_pTrig = std::make_unique<double[]>(static_cast<std::size_t>(n + q));
  double* t = m_pTrig.get();
  const double delta = 2.0 * std::numbers::pi / n;
  t[0] = 0.0;
  for (std::int32_t k = 1; k <= q; ++k) t[k] = std::sin(k * delta);
  for (std::int32_t k = 0; k <= q - 2; ++k) t[q + 1 + k] = t[q - 1 - k];  // symmetry about pi/2
  for (std::int32_t k = 0; k < n / 2; ++k) t[n / 2 + k] = -t[k];
  for (std::int32_t k = 0; k < q; ++k) t[n + k] = t[k];
  m_pSine = t;
  m_pCosine = t + q;
}

void CFft::BuildBitReversal() {
  m_Stages = static_cast<std::int32_t>(std::log10(double(m_Size)) / std::log10(2.0) + 0.5);
  const std::int32_t bits = m_Stages + 1;
  const std::size_t count = 2 * static_cast<std::size_t>(m_Size);
  m_pBitReverse = std::make_unique<std::uint16_t[]>(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t r = 0;
    for (std::int32_t j = 0; j < bits; ++j)
      if (i & (std::size_t{1} << j)) r += std::uint32_t{1} << (bits - 1 - j);
    m_pBitReverse[i] = static_cast<std::uint16_t>(r);
  }
}

void CFft::SetWindow(WindowType type) {
  m_WindowType = type;
  const std::int32_t n = m_Size, half = n / 2;
  m_pWindow = std::make_unique<double[]>(static_cast<std::size_t>(n));
  double* w = m_pWindow.get();
  const double d = 6.28318 / (n - 1);
  double beta = 0.0;
  switch (type) {
    case WindowType::Kaiser50: beta = KaiserBeta(50.0); break;
    case WindowType::Kaiser70: beta = KaiserBeta(70.0); break;
    case WindowType::Kaiser90: beta = KaiserBeta(90.0); break;
    default: break;
  }
  const double i0Beta = BesselI0(beta);
  // The first half, from the centre outwards.
  for (std::int32_t k = 0; k < half; ++k) {
    double v = 1.0;
    switch (type) {
      case WindowType::Flat: v = 1.0; break;
      case WindowType::Hanning: v = 0.5 * m_pCosine[k] + 0.5; break;
      case WindowType::Hamming: v = 0.46 * m_pCosine[k] + 0.54; break;
      case WindowType::Blackman: v = 0.42 + 0.5 * std::cos(k * d) + 0.08 * std::cos(2 * k * d); break;
      case WindowType::Kaiser50:
      case WindowType::Kaiser70:
      case WindowType::Kaiser90: {
        const double r = double(k) / half;
        v = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        break;
      }
    }
    w[half - 1 - k] = v;
  }
  double sum = 0.0;
  for (std::int32_t k = 0; k < half; ++k) sum += w[k];
  m_WindowMean = sum / half;
  for (std::int32_t k = 0; k < half; ++k) w[k] /= m_WindowMean;
  for (std::int32_t k = 0; k < half; ++k) w[n - 1 - k] = w[k];
}

void CFft::LoadInput(const float* ring, std::int32_t length, std::int32_t first) {
  const std::int32_t n = m_Size;
  double* a = m_pBufA.get();
  std::fill(a, a + 2 * static_cast<std::size_t>(n), 0.0);
  // A non-negative start inside the ring, whatever the caller computed.
  std::int32_t idx = length > 0 ? ((first % length) + length) % length : 0;
  double level = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    const double x = ring[idx];
    a[m_pBitReverse[k]] = m_pWindow[k] * x;
    level += x * x;
    if (++idx >= length) idx = 0;
  }
  m_InputLevel = static_cast<float>(level / n);
}

const float* CFft::Compute() {
  const std::int32_t n = m_Size, half = n / 2;
  double* a = m_pBufA.get();
  double* b = m_pBufB.get();
  for (std::int32_t s = 0; s < m_Stages; ++s) {
    const std::int32_t shift = m_Stages - 1 - s;
    for (std::int32_t k = 0; k < half; ++k) {
      const std::int32_t t = (k >> shift) << shift;
      const double c = m_pCosine[t], d = m_pSine[t];
      const double x = a[4 * k + 2], y = a[4 * k + 3];
      const double tr = x * c + y * d, ti = y * c - x * d;
      const double ur = a[4 * k], ui = a[4 * k + 1];
      b[2 * k] = ur + tr;
      b[2 * k + 1] = ui + ti;
      b[2 * (k + half)] = ur - tr;
      b[2 * (k + half) + 1] = ui - ti;
    }
    if (s != m_Stages - 1) std::swap(a, b);
  }
  const double scale = 4.0 / (double(n) * double(n));
  for (std::int32_t k = 0; k <= half; ++k) {
    m_pSquares[k] = b[2 * k] * b[2 * k] + b[2 * k + 1] * b[2 * k + 1];
    m_pMagnitudes[k] = static_cast<float>(scale * m_pSquares[k]);
  }
  m_pMagnitudes[0] *= 0.5f;
  m_pMagnitudes[half] *= 0.5f;
  return m_pMagnitudes.get();
}

}  // namespace tarvex
