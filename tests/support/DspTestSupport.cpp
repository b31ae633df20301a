#include "support/DspTestSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tarvex::test {

double GoertzelAmplitude(const std::vector<float>& x, std::size_t first, std::size_t count,
                         double f, double rate) {
  const double w = 2.0 * kPi * f / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0;
  double s2 = 0.0;
  for (std::size_t i = first; i < first + count; ++i) {
    const double s0 = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double re = s1 - s2 * std::cos(w);
  const double im = s2 * std::sin(w);
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

std::vector<float> SquareWave(float a, std::size_t frames, std::size_t halfPeriod) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = (i / halfPeriod) % 2 == 0 ? a : -a;
  return v;
}

std::vector<float> Noise(std::size_t frames, int channels, float amplitude, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(frames * static_cast<std::size_t>(channels));
  for (float& s : v) s = dist(gen);
  return v;
}

void WriteRawFloats(const std::filesystem::path& path, const std::vector<float>& samples) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(samples.data()),
          static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

std::vector<float> ReadRawFloats(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<float> v;
  float s;
  while (f.read(reinterpret_cast<char*>(&s), sizeof s)) v.push_back(s);
  return v;
}

int RunSox(const std::filesystem::path& in, const std::filesystem::path& out, int rate,
           int channels, const std::string& effects) {
  const std::string fmt =
      " -t f32 -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " ";
  const std::string cmd = "sox -D -V1" + fmt + "'" + in.string() + "'" + fmt + "'" + out.string() +
                          "' " + effects;
  return std::system(cmd.c_str());
}

}  // namespace tarvex::test
