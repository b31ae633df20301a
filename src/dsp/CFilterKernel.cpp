#include "dsp/CFilterKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chart/FrameLoop.h"

namespace tarvex {

namespace {

// I0, the modified Bessel function of the first kind of order 0, by its power series.
double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 60; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// A Kaiser-windowed ideal low-pass with its cut-off at 1/32 of the rate, centred on the middle tap.
template <int L>
std::array<float, L> MakePrototype(double beta) {
  std::array<float, L> p{};
  constexpr int c = L / 2;
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < L; ++k) {
    const double d = k - c;
    const double x = d / 16.0;
    const double sinc = d == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
    const double r = d / c;
    const double window = BesselI0(beta * std::sqrt(1.0 - r * r)) / BesselI0(beta);
    p[static_cast<std::size_t>(k)] = static_cast<float>(sinc * window / 16.0);
  }
  return p;
}

const std::array<float, 33> kPrototype33 = MakePrototype<33>(2.5);
const std::array<float, 65> kPrototype65 = MakePrototype<65>(5.0);

// The dot product of a window and the coefficients in double. Four interleaved partial sums
// keep the adder busy; they differ from one running sum only in the last bits of the double,
// far below the float the output is stored as.
inline double Convolve(const float* w, const double* c, int len) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int k = 0;
  for (; k + 4 <= len; k += 4) {
    s0 += static_cast<double>(w[k]) * c[k];
    s1 += static_cast<double>(w[k + 1]) * c[k + 1];
    s2 += static_cast<double>(w[k + 2]) * c[k + 2];
    s3 += static_cast<double>(w[k + 3]) * c[k + 3];
  }
  for (; k < len; ++k) s0 += static_cast<double>(w[k]) * c[k];
  return (s0 + s1) + (s2 + s3);
}

bool IsValidLength(int length) {
  return length == CFilterKernel::kShortTaps || length == CFilterKernel::kMaxTaps;
}

}  // namespace

const float* CFilterKernel::Prototype(int length) {
  return length == kMaxTaps ? kPrototype65.data() : kPrototype33.data();
}

CFilterKernel::CFilterKernel(const CFilterSettings& settings, int channels)
    : m_Settings(settings), m_Channels(std::clamp(channels, 1, kMaxChannels)) {}

void CFilterKernel::SetSampleRate(int rate) {
  m_pCosTable.reset();
  m_TableRate = 0;
  if (rate <= 0) return;
  const int n = rate;
  auto table = std::make_unique<double[]>(static_cast<std::size_t>(n));
  double* t = table.get();
  const double e = 6.283185307179586 / n;
  double a = 0.0;
  double b = 1.0;
  t[0] = 1.0;
  auto fill = [&](int steps) {
    for (int i = 1; i <= steps; ++i) {
      a = a - e * b;
      b = b + e * a;
      t[i] = b;
    }
  };
  if (n % 2 == 1) {
    fill(n - 1);
  } else if (n % 4 == 2) {
    fill(n / 2 - 1);
    for (int i = 0; i < n / 2; ++i) t[n / 2 + i] = t[n / 2 - 1 - i];
  } else {
    fill(n / 4 - 1);
    for (int i = 0; i < n / 4; ++i) t[n / 4 + i] = -t[n / 4 - 1 - i];
    for (int i = 0; i < n / 2; ++i) t[n / 2 + i] = t[n / 2 - 1 - i];
  }
  m_pCosTable = std::move(table);
  m_TableRate = n;
  Design(rate);
}

void CFilterKernel::ClearHistories() {
  std::memset(m_History, 0, sizeof m_History);
  m_Pos = 0;
}

void CFilterKernel::SettingsChanged(const char* name, bool applyingAll, int rate) {
  // A damaged chart file may hold any length: only 33 and 65 are taken, and a single change to
  // another length is refused altogether (the histories go on).
  const bool valid = IsValidLength(m_Settings.m_FilterLength);
  const bool lengthChanged = std::strcmp(name, "Filter length") == 0;
  if (applyingAll || (lengthChanged && valid)) {
    if (valid) m_Length = m_Settings.m_FilterLength;
    ClearHistories();
  }
  const unsigned char* levels = m_Settings.m_BandLevels;
  m_CommonLevel = levels[0];
  for (int b = 1; b < CFilterSettings::kBands; ++b) {
    if (levels[b] != levels[0]) {
      m_CommonLevel = kLevelsDiffer;
      if (rate != 0) Design(rate);
      break;
    }
  }
}

void CFilterKernel::Design(int rate) {
  const int n = rate;
  // The table is built for one rate; a design for another waits for the table of that rate.
  if (m_pCosTable == nullptr || n != m_TableRate) return;
  const int len = m_Length;
  const int s = n / 16;
  std::fill_n(m_Coeffs, kMaxTaps, 0.0);
  for (int b = 0; b < CFilterSettings::kBands; ++b) {
    double w = 0.01 * m_Settings.m_BandLevels[b];
    if (b >= 1 && b <= 7) w *= 2.0;
    int j = 0;
    for (int k = 0; k < len; ++k) {
      m_Coeffs[k] += w * m_pCosTable[static_cast<std::size_t>(j)];
      j += b * s;
      if (j >= n) j -= n;
    }
  }
  const float* proto = Prototype(len);
  for (int k = 0; k < len; ++k) m_Coeffs[k] *= proto[k];
}

void CFilterKernel::Process(const float* in, float* out) {
  const int len = m_Length;
  const int pos = m_Pos;
  float x[kMaxChannels];
  for (int c = 0; c < m_Channels; ++c) {
    x[c] = in[c];
    m_History[c][pos] = x[c];
    m_History[c][pos + len] = x[c];
  }
  // The last len samples of each channel, oldest first.
  const float* w0 = m_History[0] + pos + 1;
  const float* w1 = m_History[1] + pos + 1;
  double y[kMaxChannels];
  if (m_CommonLevel != kLevelsDiffer) {
    for (int c = 0; c < m_Channels; ++c)
      y[c] = m_CommonLevel * static_cast<double>(m_History[c][pos + 1 + len / 2]) * 0.01;
  } else {
    for (int c = 0; c < m_Channels; ++c) y[c] = Convolve(c == 0 ? w0 : w1, m_Coeffs, len);
  }
  for (int c = 0; c < m_Channels; ++c) out[c] = static_cast<float>(y[c]);
  m_Pos = pos + 1 == len ? 0 : pos + 1;
}

void CBPFKernel::Process(const float* in, float* out) {
  const int pos = m_Pos;
  for (int c = 0; c < m_Channels; ++c) {
    m_History[c][pos] = in[c];
    m_History[c][pos + kTaps] = in[c];
    out[c] = static_cast<float>(Convolve(m_History[c] + pos + 1, m_Coeffs, kTaps));
  }
  m_Pos = pos + 1 == kTaps ? 0 : pos + 1;
}

#if defined(__SSE2__)
namespace {

// Convolve for both channels at once, lane c holding channel c: w holds (left, right) pairs, cs
// each coefficient in both lanes. The same four partial sums, added in the same order.
inline __m128d ConvolvePair(const double* w, const __m128d* cs, int len) {
  __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  int k = 0;
  for (; k + 4 <= len; k += 4) {
    s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_load_pd(w + 2 * k), cs[k]));
    s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_load_pd(w + 2 * k + 2), cs[k + 1]));
    s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_load_pd(w + 2 * k + 4), cs[k + 2]));
    s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_load_pd(w + 2 * k + 6), cs[k + 3]));
  }
  for (; k < len; ++k) s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_load_pd(w + 2 * k), cs[k]));
  return _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3));
}

// ConvolvePair for the frame at w and the next one (w + 2) together: each coefficient loaded
// once, and eight sums in flight instead of four.
inline void ConvolveTwoPairs(const double* w, const __m128d* cs, int len, __m128d& y0,
                             __m128d& y1) {
  __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  __m128d b0 = a0, b1 = a0, b2 = a0, b3 = a0;
  int k = 0;
  for (; k + 4 <= len; k += 4) {
    const double* p = w + 2 * k;
    a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_load_pd(p), cs[k]));
    b0 = _mm_add_pd(b0, _mm_mul_pd(_mm_load_pd(p + 2), cs[k]));
    a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_load_pd(p + 2), cs[k + 1]));
    b1 = _mm_add_pd(b1, _mm_mul_pd(_mm_load_pd(p + 4), cs[k + 1]));
    a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_load_pd(p + 4), cs[k + 2]));
    b2 = _mm_add_pd(b2, _mm_mul_pd(_mm_load_pd(p + 6), cs[k + 2]));
    a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_load_pd(p + 6), cs[k + 3]));
    b3 = _mm_add_pd(b3, _mm_mul_pd(_mm_load_pd(p + 8), cs[k + 3]));
  }
  for (; k < len; ++k) {
    a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_load_pd(w + 2 * k), cs[k]));
    b0 = _mm_add_pd(b0, _mm_mul_pd(_mm_load_pd(w + 2 * k + 2), cs[k]));
  }
  y0 = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
  y1 = _mm_add_pd(_mm_add_pd(b0, b1), _mm_add_pd(b2, b3));
}

}  // namespace

void CFilterKernel::ConvolveChunk(const float* input, float* output, int frames) {
  const int len = m_Length;
  const int pos = m_Pos;
  const bool stereo = m_Channels == 2;
  double* w = m_Window;
  for (int k = 0; k < len - 1; ++k) {
    w[2 * k] = m_History[0][pos + 1 + k];
    w[2 * k + 1] = m_History[1][pos + 1 + k];
  }
  double* fresh = w + 2 * (len - 1);
  for (int i = 0; i < frames; ++i) {
    fresh[2 * i] = input[2 * i];
    fresh[2 * i + 1] = stereo ? input[2 * i + 1] : 0.0;
  }
  __m128d cs[kMaxTaps];
  for (int k = 0; k < len; ++k) cs[k] = _mm_set1_pd(m_Coeffs[k]);
  // Mono keeps the second value of each frame 0.
  const __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, 0, stereo ? -1 : 0, -1));
  int i = 0;
  for (; i + 2 <= frames; i += 2) {
    __m128d y0, y1;
    ConvolveTwoPairs(w + 2 * i, cs, len, y0, y1);
    const __m128 y = _mm_and_ps(_mm_movelh_ps(_mm_cvtpd_ps(y0), _mm_cvtpd_ps(y1)),
                                _mm_movelh_ps(keep, keep));
    _mm_storeu_ps(output + 2 * i, y);
  }
  if (i < frames) {
    const __m128 y = _mm_and_ps(_mm_cvtpd_ps(ConvolvePair(w + 2 * i, cs, len)), keep);
    _mm_storel_pi(reinterpret_cast<__m64*>(output + 2 * i), y);
  }
  // The histories as frame after frame would leave them: the last samples at their ring places.
  for (int i = frames > len ? frames - len : 0; i < frames; ++i) {
    const int p = (pos + i) % len;
    for (int c = 0; c < m_Channels; ++c) {
      const float x = static_cast<float>(fresh[2 * i + c]);
      m_History[c][p] = x;
      m_History[c][p + len] = x;
    }
  }
  m_Pos = (pos + frames) % len;
}
#endif

void CFilterKernel::ProcessFrames(const float* input, float* output, int frames, float* out) {
#if defined(__SSE2__)
  if (m_CommonLevel == kLevelsDiffer && frames > 0) {
    for (int done = 0; done < frames; done += kChunkFrames)
      ConvolveChunk(input + 2 * done, output + 2 * done, std::min(frames - done, kChunkFrames));
    out[0] = output[2 * frames - 2];
    out[1] = output[2 * frames - 1];
    return;
  }
#endif
  LoopFrames(out, input, output, frames, [this](const float* in, float* o) { Process(in, o); });
}

}  // namespace tarvex
