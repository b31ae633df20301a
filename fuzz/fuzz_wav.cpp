// Feeds arbitrary bytes to the WAV reader as a file: open, validate, read frames with and without
// loop, seek; and, when the reader accepts the file, to the writer as a file to append to, which
// backs it up and copies it block by block.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "devices/CReadFile.h"
#include "devices/CWriteFile.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvex-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern.data()));
  }();
  return folder;
}

void Store(const std::string& path, const std::uint8_t* data, std::size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvex;
  const std::string path = Folder() + "/in.wav";
  Store(path, data, size);
  {
    CReadFile r;
    r.Open(path);
    r.ValidateFormat();
    r.m_bLoop = (size & 1) != 0;
    float pair[2];
    for (int i = 0; i < 3000; ++i) r.ReadFrame(pair);
    r.Seek(static_cast<std::uint32_t>(size * 7 % 101));
    for (int i = 0; i < 300; ++i) r.ReadFrame(pair);
    std::uint8_t block[8] = {};
    for (int i = 0; i < 50; ++i) r.SkipBytes(block[0] % 7 + 1);
  }
  CReadFile probe;
  if (probe.Open(path).empty() && probe.ValidateFormat().empty()) {
    const auto rate = probe.m_Format.nSamplesPerSec;
    const auto bits = static_cast<std::uint8_t>(probe.m_Format.wBitsPerSample);
    const auto channels = static_cast<std::uint8_t>(probe.m_Format.nChannels);
    probe.Open("");
    CWriteFile w("", rate, bits, channels);
    w.Open(path, rate, bits, channels);
    if (w.CanAppend()) {
      w.SetAppend(true);
      w.WriteFrame(0.5f, -0.5f);
      for (int guard = 0; w.CopyRunning() && guard < 1000000; ++guard) w.RearrangeSlice();
      for (int i = 0; i < 10; ++i) w.WriteFrame(0.25f, -0.25f);
    }
  }
  std::remove(path.c_str());
  std::remove(CWriteFile::MakeBackupName(path).c_str());
  return 0;
}
