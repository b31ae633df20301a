#include "dsp/CDelayKernel.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "chart/FrameLoop.h"
#include "dsp/SampleMath.h"

namespace tarvex {

CDelayKernel::CDelayKernel(const CDelaySettings& settings, int channels)
    : m_Settings(settings), m_Channels(std::clamp(channels, 1, kMaxChannels)) {}

std::uint32_t CDelayKernel::LengthFor(int rate) const {
  return TruncClamp<std::uint32_t>(static_cast<double>(rate) * m_Settings.m_MaxDelay + 1.0, 1u,
                                   kMaxLength);
}

void CDelayKernel::SetDelay(double frames) {
  m_DelaySamples = TruncClamp<std::uint32_t>(frames + 0.499999999999, 0u, m_Length - 1);
}

void CDelayKernel::AllocateLines() {
  for (int c = 0; c < m_Channels; ++c)
    m_pLine[c] = std::make_unique<float[]>(m_Length);  // zero-filled
  m_Capacity = m_Length;
}

void CDelayKernel::SetSampleRate(int rate, bool applyingAll) {
  m_WriteIndex = 0;
  m_Length = LengthFor(rate);
  SetDelay(static_cast<double>(rate) * m_Settings.m_Delay);
  for (auto& line : m_pLine) line.reset();
  m_Capacity = 0;
  if (rate != 0 && !applyingAll) AllocateLines();
}

void CDelayKernel::SettingsChanged(int rate, bool applyingAll) {
  const std::uint32_t length = LengthFor(rate);
  if (applyingAll || m_Capacity == 0 || length <= m_Capacity) {
    m_Length = length;
    if (m_WriteIndex >= m_Length) m_WriteIndex %= m_Length;
  }
  // The product is held as a float before rounding, as a slider's value would be.
  SetDelay(static_cast<float>(static_cast<float>(rate) * m_Settings.m_Delay));
  if (rate != 0 && applyingAll) AllocateLines();
}

void CDelayKernel::Process(const float* in, float* out) {
  const std::uint32_t w = m_WriteIndex;
  const std::uint32_t d = m_DelaySamples;
  const std::uint32_t r = w >= d ? w - d : w + m_Length - d;
  for (int c = 0; c < m_Channels; ++c) {
    float* line = m_pLine[c].get();
    if (line == nullptr) {
      out[c] = 0.0f;
      continue;
    }
    line[w] = in[c];
    out[c] = line[r];
  }
  m_WriteIndex = w + 1 == m_Length ? 0 : w + 1;
}

CReverbKernel::CReverbKernel(const CReverbSettings& settings, int channels)
    : m_Settings(settings), m_Channels(std::clamp(channels, 1, kMaxChannels)) {}

void CReverbKernel::SetSpacing(int rate) {
  // Eight spacings must stay inside the ring: a longer spacing is clamped to the longest echo the
  // ring can hold instead of reading a wrapped-round position.
  const std::uint32_t longest = m_Length > 0 ? (m_Length - 1) / (kTaps - 1) : 0;
  m_TapSpacing = TruncClamp<std::uint32_t>(
      static_cast<double>(rate) * m_Settings.m_Delay * 0.001 + 0.499999, 0u, longest);
}

void CReverbKernel::SetSampleRate(int rate) {
  m_WriteIndex = 0;
  const std::int64_t product = static_cast<std::int64_t>(rate) * 4500;
  m_Length = TruncClamp<std::uint32_t>(static_cast<double>(product) * 0.001 + 1.0);
  m_pLine.reset();
  if (rate != 0 && m_Length != 0)
    m_pLine = std::make_unique<double[]>(std::size_t{m_Length} * m_Channels + kLinePad);  // zero-filled
  SetSpacing(rate);
}

void CReverbKernel::SettingsChanged(int rate) { SetSpacing(rate); }

void CReverbKernel::Process(const float* in, float* out) {
  double* line = m_pLine.get();
  if (line == nullptr) {
    // No rate, no ring: silence.
    for (int c = 0; c < m_Channels; ++c) out[c] = 0.0f;
    return;
  }
  const std::uint32_t w = m_WriteIndex;
  const std::size_t channels = static_cast<std::size_t>(m_Channels);
  for (std::size_t c = 0; c < channels; ++c) line[w * channels + c] = in[c];
  const float* levels = m_Settings.m_Levels;
  const std::uint32_t spacing = m_TapSpacing;
  const std::uint32_t back = m_Length - spacing;
  float acc0 = 0.0f;
  float acc1 = 0.0f;
  std::uint32_t r = w;  // tap k reads k spacings back, wrapped into the ring
  for (int k = 0; k < kTaps; ++k) {
    const double level = static_cast<double>(levels[k]);
    // A tap at level 0 adds exactly nothing to a finite sum.
    if (level != 0.0) {
      const double* frame = line + r * channels;
      acc0 = static_cast<float>(frame[0] * level * 0.01 + acc0);
      if (channels == 2) acc1 = static_cast<float>(frame[1] * level * 0.01 + acc1);
    }
    r = r >= spacing ? r - spacing : r + back;
  }
  out[0] = acc0;
  if (channels == 2) out[1] = acc1;
  m_WriteIndex = w + 1 == m_Length ? 0 : w + 1;
}

namespace {

// The first channel of n interleaved frames into left, the second (when right is not null) into
// right: copies of the bits, four frames at a time.
void Deinterleave(const float* frames, float* left, float* right, std::uint32_t n) {
  std::uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    const __m128 a = _mm_loadu_ps(frames + 2 * i);
    const __m128 b = _mm_loadu_ps(frames + 2 * i + 4);
    _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    if (right != nullptr) _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
#endif
  for (; i < n; ++i) {
    left[i] = frames[2 * i];
    if (right != nullptr) right[i] = frames[2 * i + 1];
  }
}

// n frames from the two runs (the second value 0 when right is null, as a one-channel frame call
// leaves it), four at a time.
void Interleave(const float* left, const float* right, float* frames, std::uint32_t n) {
  std::uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = right != nullptr ? _mm_loadu_ps(right + i) : _mm_setzero_ps();
    _mm_storeu_ps(frames + 2 * i, _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(frames + 2 * i + 4, _mm_unpackhi_ps(l, r));
  }
#endif
  for (; i < n; ++i) {
    frames[2 * i] = left[i];
    frames[2 * i + 1] = right != nullptr ? right[i] : 0.0f;
  }
}

}  // namespace

void CDelayKernel::ProcessFrames(const float* input, float* output, int frames, float* out) {
  if (frames <= 0 || m_pLine[0] == nullptr || (m_Channels == 2 && m_pLine[1] == nullptr)) {
    LoopFrames(out, input, output, frames, [this](const float* in, float* o) { Process(in, o); });
    return;
  }
  // A chunk of n frames writes ring places w..w+n-1 and reads w-d..w-d+n-1 (mod the length). With
  // n + d at most the length, a place read either holds what the chunk wrote there in the frame
  // the read lies d frames after, or is one the chunk does not write: the chunk's frames may go
  // into the ring first and all be read after, as the frame walk would read them one by one.
  const std::uint32_t length = m_Length;
  const std::uint32_t d = m_DelaySamples;
  const std::uint32_t chunk = length - d;  // d < length: at least one frame
  float* left = m_pLine[0].get();
  float* right = m_Channels == 2 ? m_pLine[1].get() : nullptr;
  for (int done = 0; done < frames;) {
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(frames - done), chunk);
    const float* in = input + 2 * static_cast<std::size_t>(done);
    float* o = output + 2 * static_cast<std::size_t>(done);
    const std::uint32_t w = m_WriteIndex;
    const std::uint32_t r = w >= d ? w - d : w + length - d;
    // Each run is at most two contiguous segments of the ring (it wraps once). Every frame goes in
    // before any comes out: output may be the input.
    const std::uint32_t writeFirst = std::min(n, length - w);
    const std::uint32_t readFirst = std::min(n, length - r);
    Deinterleave(in, left + w, right != nullptr ? right + w : nullptr, writeFirst);
    Deinterleave(in + 2 * writeFirst, left, right, n - writeFirst);
    Interleave(left + r, right != nullptr ? right + r : nullptr, o, readFirst);
    Interleave(left, right, o + 2 * readFirst, n - readFirst);
    const std::uint32_t next = w + n;
    m_WriteIndex = next >= length ? next - length : next;
    done += static_cast<int>(n);
  }
  out[0] = output[2 * frames - 2];
  out[1] = output[2 * frames - 1];
}

namespace {

using Tap = CReverbKernel::Tap;
constexpr std::size_t kLinePad = CReverbKernel::kLinePad;

// A tap's group values from value e on (count of them valid): straight from the ring where those
// lie on one side of the ring's seam, else gathered into gathered (zeros after count). A group
// read straight may run up to kGroup - count values on, into the next ring places or the pad past
// the ring's end; those sums are never stored.
template <std::size_t kGroup>
[[gnu::always_inline]] inline const double* GroupValues(const Tap& tap, const double* line, std::size_t e,
                                                       std::size_t count, double* gathered) {
  static_assert(kGroup <= kLinePad);
  if (e + count <= tap.split) return tap.run + e;
  if (e >= tap.split) return line + (e - tap.split);
  for (std::size_t j = 0; j < kGroup; ++j) {
    const std::size_t v = e + j;
    gathered[j] = j >= count ? 0.0 : v < tap.split ? tap.run[v] : line[v - tap.split];
  }
  return gathered;
}

// The summings below go through the values group by group, a group's sums kept in registers over
// every tap (independent sums enough that the chain add -> float -> double of one sum waits less
// than the processor's units take for the others): sum := float((ring x level) x 0.01 + sum) in
// doubles, tap after tap, as the frame call adds them. The file is built without contracting a
// multiply and an add into one rounding: the roundings stay the frame call's on every target.

// Two doubles per instruction (every x86-64 processor), or one value at a time elsewhere.
void SumTapsPlain(const Tap* taps, int tapCount, const double* line, std::size_t values, float* sums) {
  constexpr std::size_t kGroup = 16;
  alignas(16) double gathered[kGroup];
  alignas(16) float group[kGroup];
  for (std::size_t e = 0; e < values; e += kGroup) {
    const std::size_t count = std::min(kGroup, values - e);
#if defined(__SSE2__)
    const __m128d hundredth = _mm_set1_pd(0.01);
    __m128d acc[kGroup / 2] = {};
    for (int t = 0; t < tapCount; ++t) {
      const double* x = GroupValues<kGroup>(taps[t], line, e, count, gathered);
      const __m128d level = _mm_set1_pd(taps[t].level);
      for (std::size_t j = 0; j < kGroup / 2; ++j) {
        const __m128d product = _mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(x + 2 * j), level), hundredth);
        acc[j] = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(product, acc[j])));
      }
    }
    for (std::size_t j = 0; j < kGroup / 4; ++j)
      _mm_store_ps(group + 4 * j, _mm_movelh_ps(_mm_cvtpd_ps(acc[2 * j]), _mm_cvtpd_ps(acc[2 * j + 1])));
#else
    std::fill_n(group, kGroup, 0.0f);
    for (int t = 0; t < tapCount; ++t) {
      const double* x = GroupValues<kGroup>(taps[t], line, e, count, gathered);
      for (std::size_t j = 0; j < kGroup; ++j)
        group[j] = static_cast<float>(x[j] * taps[t].level * 0.01 + group[j]);
    }
#endif
    std::memcpy(sums + e, group, count * sizeof(float));
  }
}

#if defined(__x86_64__)
// Four doubles per instruction.
[[gnu::target("avx2")]] void SumTapsAvx2(const Tap* taps, int tapCount, const double* line, std::size_t values,
                                         float* sums) {
  constexpr std::size_t kGroup = 48;
  alignas(32) double gathered[kGroup];
  alignas(32) float group[kGroup];
  const __m256d hundredth = _mm256_set1_pd(0.01);
  for (std::size_t e = 0; e < values; e += kGroup) {
    const std::size_t count = std::min(kGroup, values - e);
    __m256d acc[kGroup / 4] = {};
    for (int t = 0; t < tapCount; ++t) {
      const double* x = GroupValues<kGroup>(taps[t], line, e, count, gathered);
      const __m256d level = _mm256_set1_pd(taps[t].level);
      for (std::size_t j = 0; j < kGroup / 4; ++j) {
        const __m256d product = _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(x + 4 * j), level), hundredth);
        acc[j] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(product, acc[j])));
      }
    }
    for (std::size_t j = 0; j < kGroup / 4; ++j) _mm_store_ps(group + 4 * j, _mm256_cvtpd_ps(acc[j]));
    std::memcpy(sums + e, group, count * sizeof(float));
  }
}

// sum + (ring x level) x 0.01 for eight values, eight doubles per instruction. This target has
// fused multiply-adds: the operations name their rounding, which no build contracts into one.
// (Every lane is written: masks of all eight lanes.)
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512d AddTapAvx512(const double* x, __m512d level,
                                                                          __m512d sum) {
  constexpr __mmask8 kAll = 0xff;
  constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  const __m512d product = _mm512_maskz_mul_round_pd(
      kAll, _mm512_maskz_mul_round_pd(kAll, _mm512_loadu_pd(x), level, kNearest), _mm512_set1_pd(0.01), kNearest);
  return _mm512_maskz_add_round_pd(kAll, product, sum, kNearest);
}

// One group of up to 8 x kVectors values. The last tap's sums go out as floats without being
// widened again.
template <std::size_t kVectors>
[[gnu::target("avx512f"), gnu::always_inline]] inline void SumGroupAvx512(const Tap* taps, int tapCount,
                                                                          const double* line, std::size_t e,
                                                                          std::size_t count, float* sums) {
  constexpr std::size_t kGroup = 8 * kVectors;
  constexpr __mmask8 kAll = 0xff;
  alignas(64) double gathered[kGroup];
  alignas(64) float group[kGroup];
  __m512d acc[kVectors] = {};
  for (int t = 0; t + 1 < tapCount; ++t) {
    const double* x = GroupValues<kGroup>(taps[t], line, e, count, gathered);
    const __m512d level = _mm512_set1_pd(taps[t].level);
    for (std::size_t j = 0; j < kVectors; ++j)
      acc[j] = _mm512_maskz_cvtps_pd(kAll, _mm512_maskz_cvtpd_ps(kAll, AddTapAvx512(x + 8 * j, level, acc[j])));
  }
  float* to = count == kGroup ? sums + e : group;
  if (tapCount > 0) {
    const Tap& last = taps[tapCount - 1];
    const double* x = GroupValues<kGroup>(last, line, e, count, gathered);
    const __m512d level = _mm512_set1_pd(last.level);
    for (std::size_t j = 0; j < kVectors; ++j)
      _mm256_storeu_ps(to + 8 * j, _mm512_maskz_cvtpd_ps(kAll, AddTapAvx512(x + 8 * j, level, acc[j])));
  } else {
    std::fill_n(to, kGroup, 0.0f);
  }
  if (to == group) std::memcpy(sums + e, group, count * sizeof(float));
}

// Whole groups of 128 values (sixteen sums in flight), the rest in groups of 64.
[[gnu::target("avx512f")]] void SumTapsAvx512(const Tap* taps, int tapCount, const double* line, std::size_t values,
                                              float* sums) {
  std::size_t e = 0;
  for (; e + 128 <= values; e += 128) SumGroupAvx512<16>(taps, tapCount, line, e, 128, sums);
  for (; e < values; e += 64) SumGroupAvx512<8>(taps, tapCount, line, e, std::min<std::size_t>(64, values - e), sums);
}
#endif

bool Always() { return true; }

#if defined(__x86_64__)
bool HasAvx2() {
  __builtin_cpu_init();  // idempotent; a kernel may be made before the library's own initialisation
  return __builtin_cpu_supports("avx2") != 0;
}
bool HasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0;
}
#endif

void WidenPlain(const float* from, double* to, std::size_t n) { std::copy_n(from, n, to); }

#if defined(__x86_64__)
// Eight samples per instruction, a whole cache line of the ring per store (a mask of all eight
// lanes, as above).
[[gnu::target("avx512f")]] void WidenAvx512(const float* from, double* to, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) _mm512_storeu_pd(to + i, _mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(from + i)));
  for (; i < n; ++i) to[i] = from[i];
}
#endif

// Widest first.
constexpr CReverbKernel::Summing kSummings[] = {
#if defined(__x86_64__)
    {"avx512", &HasAvx512, &SumTapsAvx512},
    {"avx2", &HasAvx2, &SumTapsAvx2},
#endif
    {"plain", &Always, &SumTapsPlain},
};

}  // namespace

std::span<const CReverbKernel::Summing> CReverbKernel::Summings() { return kSummings; }

CReverbKernel::SumTaps CReverbKernel::WidestSumming() {
  for (const Summing& s : kSummings)
    if (s.runs()) return s.sum;
  return &SumTapsPlain;
}

CReverbKernel::Widen CReverbKernel::WidestWiden() {
#if defined(__x86_64__)
  if (HasAvx512()) return &WidenAvx512;
#endif
  return &WidenPlain;
}

void CReverbKernel::ProcessChunk(const float* input, float* output, int frames) {
  double* line = m_pLine.get();
  const std::size_t channels = static_cast<std::size_t>(m_Channels);
  const std::size_t n = static_cast<std::size_t>(frames);
  const std::uint32_t w = m_WriteIndex;
  // The chunk's frames into the ring, wrapping at its end.
  const std::size_t first = std::min<std::size_t>(n, m_Length - w);
  if (channels == 2) {
    m_Widen(input, line + 2 * std::size_t{w}, 2 * first);
    m_Widen(input + 2 * first, line, 2 * (n - first));
  } else {
    for (std::size_t i = 0; i < first; ++i) line[w + i] = input[2 * i];
    for (std::size_t i = first; i < n; ++i) line[i - first] = input[2 * i];
  }
  // Tap k reads k spacings back from each frame, in at most two runs (the ring wraps once); a tap
  // at level 0 is left out, as the frame call leaves it.
  Tap taps[kTaps];
  int tapCount = 0;
  const float* levels = m_Settings.m_Levels;
  for (int k = 0; k < kTaps; ++k) {
    const double level = static_cast<double>(levels[k]);
    if (level == 0.0) continue;
    // The spacing keeps eight inside the ring: k spacings back is less than its length.
    const std::uint32_t back = static_cast<std::uint32_t>(k) * m_TapSpacing;
    const std::size_t start = w >= back ? w - back : w + m_Length - back;
    taps[tapCount++] = {line + start * channels, std::min<std::size_t>(n, m_Length - start) * channels, level};
  }
  // Two channels: the sums are the output frames themselves (the input is in the ring already).
  float* sums = channels == 2 ? output : m_Sums;
  m_SumTaps(taps, tapCount, line, n * channels, sums);
  if (channels == 1)
    for (std::size_t i = 0; i < n; ++i) {
      output[2 * i] = m_Sums[i];
      output[2 * i + 1] = 0.0f;
    }
  const std::size_t next = w + n;  // n is at most the ring's length
  m_WriteIndex = static_cast<std::uint32_t>(next >= m_Length ? next - m_Length : next);
}

void CReverbKernel::ProcessFrames(const float* input, float* output, int frames, float* out) {
  if (m_pLine == nullptr || frames <= 0) {
    LoopFrames(out, input, output, frames, [this](const float* in, float* o) { Process(in, o); });
    return;
  }
  // A tap k spacings back reads a place the chunk writes (again) only when the chunk is longer
  // than the ring less those spacings: chunks stay shorter. The spacing keeps eight inside the ring.
  const std::uint32_t longest = (kTaps - 1) * m_TapSpacing;
  const int chunk = static_cast<int>(std::min<std::uint32_t>(kChunkFrames, m_Length - longest));
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, chunk);
    ProcessChunk(input + 2 * done, output + 2 * done, n);
    done += n;
  }
  out[0] = output[2 * frames - 2];
  out[1] = output[2 * frames - 1];
}

}  // namespace tarvex
