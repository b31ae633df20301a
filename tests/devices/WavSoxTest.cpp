// WAV files made by sox read by this program, and files written here read back by sox: sox is
// the independent encoder and decoder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/CReadFile.h"
#include "devices/CWriteFile.h"
#include "support/WavBytes.h"

namespace tarvex {
namespace {

using test::Bytes;
using test::TempDir;

struct Format {
  int bits;
  int channels;
  std::uint32_t rate;
  int frames;
};

std::string Describe(const Format& f) {
  return std::to_string(f.bits) + " bits, " + std::to_string(f.channels) + " ch, " + std::to_string(f.rate) +
         " Hz, " + std::to_string(f.frames) + " frames";
}

// Full-scale noise from sox (fixed seed) as plain PCM.
std::string SoxNoise(const TempDir& dir, const Format& f, const std::string& name) {
  const std::string path = dir / name;
  EXPECT_TRUE(test::SoxNoise(path, static_cast<int>(f.rate), f.channels, f.bits, f.frames));
  return path;
}

// Every sample our reader yields, scaled to 32 bits like sox's output, channels interleaved.
std::vector<std::int32_t> OurDecode(const std::string& path, int channels, int frames) {
  CReadFile r;
  EXPECT_EQ(r.Open(path), "");
  EXPECT_EQ(r.ValidateFormat(), "");
  std::vector<std::int32_t> out;
  for (int i = 0; i < frames; ++i) {
    const float* frame = r.ReadFrame();
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int32_t>(std::ldexp(double(frame[c]), 31)));
  }
  return out;
}

// Splits a RIFF file into its sub-chunks and puts extra chunks around "fmt " and "data".
Bytes WithExtraChunks(const Bytes& file) {
  std::vector<test::Chunk> chunks;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = test::GetLE(file, at + 4, 4);
    chunks.push_back({std::string(file.begin() + at, file.begin() + at + 4),
                      Bytes(file.begin() + at + 8, file.begin() + at + 8 + size)});
    at += 8 + size + (size & 1);
  }
  std::vector<test::Chunk> out = {{"LIST", Bytes{'I', 'N', 'F', 'O', 'x'}}};  // odd: a pad byte follows
  for (const test::Chunk& c : chunks) {
    if (c.id == "data") out.push_back({"junk", Bytes(7, 0xAA)});
    out.push_back(c);
  }
  out.push_back({"cue ", Bytes(4, 0x55)});
  return test::Riff(out);
}

const Format kFormats[] = {
    {8, 1, 8000, 1001},   {8, 2, 11025, 20011}, {16, 1, 1, 7},        {16, 2, 44100, 20011},
    {16, 1, 100000, 999}, {24, 1, 48000, 6001}, {24, 2, 96000, 10007}, {24, 2, 22050, 1},
};

// Every sample is sox's, bit for bit, the last one of the data included, also with chunks
// before, between and after "fmt " and "data".
TEST(WavSox, SoxFilesReadSampleBySample) {
  TempDir dir;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(Describe(f));
    const std::string path = SoxNoise(dir, f, "sox.wav");
    std::vector<std::int32_t> expected = test::SoxDecode(path);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(f.frames * f.channels));
    EXPECT_EQ(OurDecode(path, f.channels, f.frames), expected);

    const std::string extra = dir / "extra.wav";
    test::WriteBytes(extra, WithExtraChunks(test::ReadBytes(path)));
    EXPECT_EQ(OurDecode(extra, f.channels, f.frames), expected);
  }
  // sox's default for 24 bits is the extensible format, which is refused.
  const std::string ext = dir / "ext.wav";
  ASSERT_EQ(std::system(("sox -V1 -R -r 8000 -c 2 -n -b 24 '" + ext + "' synth 10s whitenoise").c_str()), 0);
  CReadFile r;
  ASSERT_EQ(r.Open(ext), "");
  EXPECT_EQ(r.ValidateFormat(), "File does not have PCM format.");
}

// Our files in sox: soxi agrees on the format and length, and every sample is the clipped input
// to within one step of the depth (mono: the mean of left and right).
TEST(WavSox, WrittenFilesReadBackBySox) {
  TempDir dir;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(Describe(f));
    const std::string path = dir / ("ours" + std::to_string(&f - kFormats) + ".wav");
    std::vector<double> expected;
    {
      CWriteFile w(path, f.rate, static_cast<std::uint8_t>(f.bits), static_cast<std::uint8_t>(f.channels));
      std::uint32_t seed = 12345;
      auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 2.4f - 1.2f;  // beyond full scale too
      };
      for (int i = 0; i < f.frames; ++i) {
        const float l = next(), r = next();
        w.WriteFrame(l, r);
        auto clip = [](double x) { return std::min(std::max(x, -1.0), 1.0); };
        if (f.channels == 1) expected.push_back(clip((l + r) * 0.5f));
        else expected.insert(expected.end(), {clip(l), clip(r)});
      }
    }
    const std::string info = test::RunOutput("soxi -r '" + path + "'; soxi -c '" + path + "'; soxi -b '" + path +
                                             "'; soxi -s '" + path + "'");
    EXPECT_EQ(info, std::to_string(f.rate) + "\n" + std::to_string(f.channels) + "\n" + std::to_string(f.bits) +
                        "\n" + std::to_string(f.frames) + "\n");
    const std::vector<std::int32_t> got = test::SoxDecode(path);
    ASSERT_EQ(got.size(), expected.size());
    const double step = std::ldexp(1.0, 1 - f.bits);
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(std::ldexp(double(got[i]), -31), expected[i], step) << i;
  }
}

// A file read frame by frame and written at the same format is copied bit-exactly, to its last
// sample.
TEST(WavSox, ReadThenWriteCopiesBitExactly) {
  TempDir dir;
  for (const Format& f : kFormats) {
    SCOPED_TRACE(Describe(f));
    const std::string in = SoxNoise(dir, f, "in.wav");
    const std::string out = dir / ("out" + std::to_string(&f - kFormats) + ".wav");
    {
      CReadFile r;
      ASSERT_EQ(r.Open(in), "");
      CWriteFile w(out, f.rate, static_cast<std::uint8_t>(f.bits), static_cast<std::uint8_t>(f.channels));
      for (int i = 0; i < f.frames; ++i) {
        const float* frame = r.ReadFrame();
        w.WriteFrame(frame[0], frame[1]);
      }
    }
    const std::vector<std::int32_t> expected = test::SoxDecode(in);
    const std::vector<std::int32_t> got = test::SoxDecode(out);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;
  }
}

}  // namespace
}  // namespace tarvex
