#pragma once
// AppendAddEchoForkSeries: the changes that build the mixing series of the timed-history charts.

#include <memory>
#include <vector>

#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"
#include "chart/CSettings.h"
#include "chart/CompType.h"

namespace tarvex::test {

// Appends series 2 of a sub-group: add -> echo (defaults(kEcho)) -> fork -> the write-file of
// writer, then links series 0's output to the add's first input.
template <typename Defaults>
void AppendAddEchoForkSeries(std::vector<std::unique_ptr<CChange>>& changes, Defaults defaults,
                             std::unique_ptr<CSettings> writer) {
  auto insert = [&](CompType type, std::unique_ptr<CSettings> settings, int index) {
    changes.push_back(std::make_unique<CInsOrDel>(type, std::move(settings),
                                                  CLocation(0, 0, 2, index), false, 0, 1, false, 0));
  };
  insert(kAdd, nullptr, 0);
  insert(kEcho, defaults(kEcho), 1);
  insert(kFork, nullptr, 2);
  insert(kWriteFile, std::move(writer), 3);
  const CLocation out0(0, 0, 0, 2, 0), in0(0, 0, 2, 0, 0);
  changes.push_back(std::make_unique<CModifyConnection>(&out0, &in0, false, nullptr, 0, 0, 0));
}

}  // namespace tarvex::test
