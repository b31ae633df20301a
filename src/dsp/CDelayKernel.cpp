#include "dsp/CDelayKernel.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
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
    m_pLine = std::make_unique<float[]>(std::size_t{m_Length} * m_Channels);  // zero-filled
  SetSpacing(rate);
}

void CReverbKernel::SettingsChanged(int rate) { SetSpacing(rate); }

void CReverbKernel::Process(const float* in, float* out) {
  float* line = m_pLine.get();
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
      const float* frame = line + r * channels;
      acc0 = static_cast<float>(frame[0] * level * 0.01 + acc0);
      if (channels == 2) acc1 = static_cast<float>(frame[1] * level * 0.01 + acc1);
    }
    r = r >= spacing ? r - spacing : r + back;
  }
  out[0] = acc0;
  if (channels == 2) out[1] = acc1;
  m_WriteIndex = w + 1 == m_Length ? 0 : w + 1;
}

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
  const std::size_t channels = static_cast<std::size_t>(m_Channels);
  for (int done = 0; done < frames;) {
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(frames - done), chunk);
    const float* in = input + 2 * static_cast<std::size_t>(done);
    float* o = output + 2 * static_cast<std::size_t>(done);
    const std::uint32_t w = m_WriteIndex;
    const std::uint32_t r = w >= d ? w - d : w + length - d;
    // Each run is at most two contiguous segments of the ring (it wraps once).
    const std::uint32_t writeFirst = std::min(n, length - w);
    const std::uint32_t readFirst = std::min(n, length - r);
    for (std::size_t c = 0; c < channels; ++c) {
      float* line = m_pLine[c].get();
      for (std::uint32_t i = 0; i < writeFirst; ++i) line[w + i] = in[2 * i + c];
      for (std::uint32_t i = writeFirst; i < n; ++i) line[i - writeFirst] = in[2 * i + c];
    }
    // Read after every channel's write: output may be the input.
    for (std::size_t c = 0; c < channels; ++c) {
      const float* line = m_pLine[c].get();
      for (std::uint32_t i = 0; i < readFirst; ++i) o[2 * i + c] = line[r + i];
      for (std::uint32_t i = readFirst; i < n; ++i) o[2 * i + c] = line[i - readFirst];
    }
    // A one-channel delay leaves the frame's second value as the frame call does: cleared.
    if (channels == 1)
      for (std::uint32_t i = 0; i < n; ++i) o[2 * i + 1] = 0.0f;
    const std::uint32_t next = w + n;
    m_WriteIndex = next >= length ? next - length : next;
    done += static_cast<int>(n);
  }
  out[0] = output[2 * frames - 2];
  out[1] = output[2 * frames - 1];
}

namespace {

// sums[e] = float(ring[e] * level * 0.01 + sums[e]) over n values, as the frame call adds a tap.
void AddTap(float* sums, const float* ring, double level, std::size_t n) {
  std::size_t e = 0;
#if defined(__SSE2__)
  const __m128d l = _mm_set1_pd(level);
  const __m128d hundredth = _mm_set1_pd(0.01);
  for (; e + 4 <= n; e += 4) {
    const __m128 x = _mm_loadu_ps(ring + e);
    const __m128 a = _mm_loadu_ps(sums + e);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(x), l), hundredth),
                                  _mm_cvtps_pd(a));
    const __m128d hi =
        _mm_add_pd(_mm_mul_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), l), hundredth),
                   _mm_cvtps_pd(_mm_movehl_ps(a, a)));
    _mm_storeu_ps(sums + e, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }
#endif
  for (; e < n; ++e) sums[e] = static_cast<float>(ring[e] * level * 0.01 + sums[e]);
}

}  // namespace

void CReverbKernel::ProcessChunk(const float* input, float* output, int frames) {
  float* line = m_pLine.get();
  const std::size_t channels = static_cast<std::size_t>(m_Channels);
  const std::size_t n = static_cast<std::size_t>(frames);
  const std::uint32_t w = m_WriteIndex;
  // The chunk's frames into the ring, wrapping at its end.
  for (std::size_t i = 0, p = w; i < n; ++i, p = p + 1 == m_Length ? 0 : p + 1)
    for (std::size_t c = 0; c < channels; ++c) line[p * channels + c] = input[2 * i + c];
  std::fill_n(m_Sums, n * channels, 0.0f);
  const float* levels = m_Settings.m_Levels;
  for (int k = 0; k < kTaps; ++k) {
    const double level = static_cast<double>(levels[k]);
    if (level == 0.0) continue;
    // Tap k reads k spacings back from each frame, in at most two runs (the ring wraps once).
    const std::uint64_t back = static_cast<std::uint64_t>(k) * m_TapSpacing % m_Length;
    const std::size_t start = w >= back ? w - back : w + m_Length - back;
    const std::size_t first = std::min<std::size_t>(n, m_Length - start);
    AddTap(m_Sums, line + start * channels, level, first * channels);
    AddTap(m_Sums + first * channels, line, level, (n - first) * channels);
  }
  for (std::size_t i = 0; i < n; ++i) {
    output[2 * i] = m_Sums[i * channels];
    output[2 * i + 1] = channels == 2 ? m_Sums[2 * i + 1] : 0.0f;
  }
  m_WriteIndex = static_cast<std::uint32_t>((w + n) % m_Length);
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
