#pragma once
// What the chart-file fuzz targets share: a text coding that never looks at the file system,
// and the check that whatever a reader accepts is written back into bytes that read again and
// settle after one more pass.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "chart/CChartFileWriter.h"
#include "chart/CTextCoding.h"

namespace tarvex::fuzz {

inline CTextCoding Coding() {
  CTextCoding coding("/opt/tarvex");
  coding.m_bFindPaths = false;  // no file-system lookups: the result depends on the bytes alone
  return coding;
}

// The end of a rewrite: the writer never fails on what a reader accepted.
inline bool TakeOutput(const CChartFileWriter& w, std::vector<std::uint8_t>& output) {
  if (w.Failed()) std::abort();
  output = w.Bytes();
  return true;
}

// rewrite: reads its input and writes what it read; false when the input is refused. The
// writer's own output is never refused, and written a second and a third time it must give the
// same bytes.
inline int CheckRewrite(const std::uint8_t* data, std::size_t size,
                        bool (*rewrite)(std::span<const std::uint8_t>, std::vector<std::uint8_t>&)) {
  std::vector<std::uint8_t> once;
  if (!rewrite(std::span(data, size), once)) return 0;
  std::vector<std::uint8_t> twice;
  std::vector<std::uint8_t> thrice;
  if (!rewrite(once, twice) || !rewrite(twice, thrice)) std::abort();
  if (twice != thrice) std::abort();
  return 0;
}

}  // namespace tarvex::fuzz
