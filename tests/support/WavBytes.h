#pragma once
// Test helpers for RIFF/WAVE files: a temporary folder, chunk and format builders, whole-file
// reads and writes, and sox as an independent encoder and decoder.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/TempFolder.h"

namespace tarvex::test {

using Bytes = std::vector<std::uint8_t>;

inline void PutLE(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint32_t GetLE(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint32_t{b.at(at + i)} << (8 * i);
  return v;
}

// One chunk; size overrides the size field (the body is written as given, with its pad byte).
struct Chunk {
  std::string id;
  Bytes body;
  std::optional<std::uint32_t> size = std::nullopt;
};

inline Bytes FmtBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t avg,
                     std::uint16_t align, std::uint16_t bits) {
  Bytes b;
  PutLE(b, tag, 2);
  PutLE(b, channels, 2);
  PutLE(b, rate, 4);
  PutLE(b, avg, 4);
  PutLE(b, align, 2);
  PutLE(b, bits, 2);
  return b;
}

inline Bytes PcmFmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  return FmtBody(1, channels, rate, align * rate, align, bits);
}

inline Bytes ChunkBytes(const Chunk& c) {
  Bytes b(c.id.begin(), c.id.end());
  PutLE(b, c.size.value_or(static_cast<std::uint32_t>(c.body.size())), 4);
  b.insert(b.end(), c.body.begin(), c.body.end());
  if (c.body.size() & 1) b.push_back(0);
  return b;
}

// A RIFF file of the given form type holding the chunks; riffSize overrides its size field.
inline Bytes Riff(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> riffSize = std::nullopt,
                  const std::string& form = "WAVE") {
  Bytes inner(form.begin(), form.end());
  for (const Chunk& c : chunks) {
    const Bytes cb = ChunkBytes(c);
    inner.insert(inner.end(), cb.begin(), cb.end());
  }
  return ChunkBytes({"RIFF", inner, riffSize.value_or(static_cast<std::uint32_t>(inner.size()))});
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Standard output of a shell command.
inline std::string RunOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Every sample of a file as sox decodes it, as signed 32-bit values, channels interleaved.
inline std::vector<std::int32_t> SoxDecode(const std::string& path) {
  const std::string raw = RunOutput("sox '" + path + "' -t s32 -e signed-integer -L - 2>/dev/null");
  std::vector<std::int32_t> samples(raw.size() / 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= std::uint32_t{static_cast<std::uint8_t>(raw[4 * i + k])} << (8 * k);
    samples[i] = static_cast<std::int32_t>(v);
  }
  return samples;
}

// Full-scale white noise from sox with a fixed seed, as plain PCM; true when sox succeeded.
inline bool SoxNoise(const std::string& path, int rate, int channels, int bits, int frames) {
  const std::string cmd = "sox -V1 -R -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                          " -n -b " + std::to_string(bits) + " -t wavpcm '" + path + "' synth " +
                          std::to_string(frames) + "s whitenoise";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace tarvex::test
