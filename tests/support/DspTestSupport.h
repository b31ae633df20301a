#pragma once
// Helpers of the signal-component tests: test signals, a Goertzel amplitude measurement, and
// running sox on raw 32-bit float files in a temporary folder.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace tarvex::test {

constexpr double kPi = 3.14159265358979323846;

// Amplitude of the sinusoid of frequency f (Hz) in x[first, first + count), by the Goertzel
// recurrence; exact for a whole number of periods.
double GoertzelAmplitude(const std::vector<float>& x, std::size_t first, std::size_t count,
                         double f, double rate);

// Runs a mono signal through frame(const float* in, float* out), one sample per call.
template <typename F>
std::vector<float> RunMono(const std::vector<float>& in, F&& frame) {
  std::vector<float> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) frame(&in[i], &out[i]);
  return out;
}

// A square wave of amplitude a (a steady level with both signs), halfPeriod frames per sign.
std::vector<float> SquareWave(float a, std::size_t frames, std::size_t halfPeriod);

// Interleaved stereo (or mono) white noise in [-amplitude, amplitude), from a fixed seed.
std::vector<float> Noise(std::size_t frames, int channels, float amplitude, std::uint32_t seed);

void WriteRawFloats(const std::filesystem::path& path, const std::vector<float>& samples);
std::vector<float> ReadRawFloats(const std::filesystem::path& path);

// Runs sox on raw 32-bit float files of the given rate and channel count: sox in out <effects>.
// Returns sox's exit status (0 = success).
int RunSox(const std::filesystem::path& in, const std::filesystem::path& out, int rate,
           int channels, const std::string& effects);

}  // namespace tarvex::test
